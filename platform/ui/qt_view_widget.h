#pragma once
// TQtViewWidget: a Qt widget that hosts an image view. It owns two scroll
// bars along its right and bottom edges, shows the pixels the view presents,
// and forwards resize, paint, mouse, wheel, key, focus, timer and scroll-bar
// events to the view in the platform's terms.

#include <QImage>
#include <QWidget>

#include "platform/ui/window_host.h"

class QScrollBar;
class QTimer;

namespace snaphook::ui {

// The Qt shape shown for one of the view's cursor ids (cursors.h).
Qt::CursorShape CursorShapeOf(int cursor_id);
// The platform's virtual-key code of a Qt key, 0 when the view has no use for it.
int VirtualKeyOf(int qt_key);

class TQtViewWidget : public QWidget, public TWindowHost {
public:
  explicit TQtViewWidget(QWidget* parent = nullptr);
  ~TQtViewWidget() override;

  QScrollBar* HorizontalBar() const { return bars_[sbHorizontal]; }
  QScrollBar* VerticalBar() const { return bars_[sbVertical]; }
  // What is on screen: the presented pixels of the client area.
  const QImage& ScreenImage() const { return screen_; }

  void SetClient(TWindowClient* client) override { client_ = client; }
  int Width() const override { return width(); }
  int Height() const override { return height(); }
  int ClientWidth() const override;
  int ClientHeight() const override;
  void SetScrollRange(TScrollBarKind bar, int min, int max, bool redraw) override;
  void SetScrollPage(TScrollBarKind bar, int page, bool redraw) override;
  void SetScrollPosition(TScrollBarKind bar, int position, bool redraw) override;
  int ScrollPosition(TScrollBarKind bar) const override;
  void ShowScrollBar(TScrollBarKind bar, bool show) override;
  bool ScrollBarVisible(TScrollBarKind bar) const override;
  void Invalidate() override;
  void Present(const gdi::TBitmap& buffer, const gdi::TRect& rect) override;
  void SetTimer(bool enabled, int interval_ms) override;
  bool TimerEnabled() const override;
  void SetCursor(int cursor_id) override;
  int ScreenCursor() const override { return screen_cursor_; }
  void SetScreenCursor(int cursor_id) override;
  void SetCapture() override { capture_ = true; }
  void ReleaseCapture() override { capture_ = false; }
  bool HasCapture() const override;
  bool CanFocus() const override { return isEnabled() && isVisible(); }
  void SetFocus() override { setFocus(Qt::MouseFocusReason); }
  bool KeyDown(int key) const override;
  void PointerPosition(int& x, int& y) const override;
  void ScreenToClient(int& x, int& y) const override;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  void LayoutBars();
  void BarAction(TScrollBarKind bar, int action);
  void BarReleased(TScrollBarKind bar);
  int BarExtent() const;

  TWindowClient* client_ = nullptr;
  QScrollBar* bars_[2] = {nullptr, nullptr};
  // The platform's maximum of each bar (Qt's maximum excludes the page).
  int range_max_[2] = {100, 100};
  int page_[2] = {0, 0};
  bool shown_[2] = {false, false};
  QTimer* timer_ = nullptr;
  QImage screen_;
  bool painting_ = false;
  bool client_paint_due_ = true;
  int screen_cursor_ = kDefaultCursor;
  bool capture_ = false;
};

}  // namespace snaphook::ui
