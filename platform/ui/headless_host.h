#pragma once
// A window host without a screen: sizes, scroll bars, cursors, timer and
// keys are plain state that tests set and read; presented pixels land in a
// "screen" bitmap of the client size. Paints run when the test asks
// (PaintPending / ProcessPaint), as a message loop would run them.

#include <set>

#include "platform/ui/window_host.h"

namespace snaphook::ui {

struct TScrollBarState {
  bool Visible = false;
  int Min = 0;
  int Max = 100;
  int Page = 0;
  int Position = 0;
};

class THeadlessWindowHost : public TWindowHost {
public:
  // The platform's scroll-bar thickness.
  static constexpr int kScrollBarSize = 17;

  THeadlessWindowHost(int width = 105, int height = 105, int border = 0);
  ~THeadlessWindowHost() override;
  THeadlessWindowHost(const THeadlessWindowHost&) = delete;
  THeadlessWindowHost& operator=(const THeadlessWindowHost&) = delete;

  // Resizes the control and tells the client.
  void SetSize(int width, int height);
  const gdi::TBitmap& Screen() const { return screen_; }
  const TScrollBarState& ScrollBar(TScrollBarKind bar) const { return bars_[bar]; }
  bool PaintPending() const { return invalid_; }
  void ProcessPaint();
  int Cursor() const { return cursor_; }
  void SetKeyState(int key, bool down);
  void SetPointer(int x, int y);
  void SetFocusable(bool focusable) { focusable_ = focusable; }
  bool Focused() const { return focused_; }
  int PresentCount() const { return present_count_; }
  // Runs the timer's callback once when the timer is on.
  bool FireTimer();

  void SetClient(TWindowClient* client) override { client_ = client; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int ClientWidth() const override;
  int ClientHeight() const override;
  void SetScrollRange(TScrollBarKind bar, int min, int max, bool redraw) override;
  void SetScrollPage(TScrollBarKind bar, int page, bool redraw) override;
  void SetScrollPosition(TScrollBarKind bar, int position, bool redraw) override;
  int ScrollPosition(TScrollBarKind bar) const override { return bars_[bar].Position; }
  void ShowScrollBar(TScrollBarKind bar, bool show) override;
  bool ScrollBarVisible(TScrollBarKind bar) const override { return bars_[bar].Visible; }
  void Invalidate() override { invalid_ = true; }
  void Present(const gdi::TBitmap& buffer, const gdi::TRect& rect) override;
  void SetTimer(bool enabled, int interval_ms) override;
  bool TimerEnabled() const override { return timer_on_; }
  int TimerInterval() const { return timer_interval_; }
  void SetCursor(int cursor_id) override { cursor_ = cursor_id; }
  int ScreenCursor() const override { return screen_cursor_; }
  void SetScreenCursor(int cursor_id) override { screen_cursor_ = cursor_id; }
  void SetCapture() override { capture_ = true; }
  void ReleaseCapture() override { capture_ = false; }
  bool HasCapture() const override { return capture_; }
  bool CanFocus() const override { return focusable_; }
  void SetFocus() override { focused_ = focusable_; }
  bool KeyDown(int key) const override { return keys_.count(key) != 0; }
  void PointerPosition(int& x, int& y) const override;
  void ScreenToClient(int& x, int& y) const override;

private:
  TScrollBarState& Bar(TScrollBarKind bar) { return bars_[bar]; }

  TWindowClient* client_ = nullptr;
  int width_;
  int height_;
  int border_;
  TScrollBarState bars_[2];
  gdi::TBitmap screen_;
  bool invalid_ = false;
  int present_count_ = 0;
  bool timer_on_ = false;
  int timer_interval_ = 0;
  int cursor_ = kDefaultCursor;
  int screen_cursor_ = kDefaultCursor;
  bool capture_ = false;
  bool focusable_ = true;
  bool focused_ = false;
  std::set<int> keys_;
  int pointer_x_ = 0;
  int pointer_y_ = 0;
};

}  // namespace snaphook::ui
