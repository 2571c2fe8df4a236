/*
 * Simulates a window host in memory. Size, scroll bars, timer, keys, pointer, focus and cursors
 * are fields that tests set and read directly, and client callbacks run only from the methods a
 * test calls. Invalidate just raises a flag, which ProcessPaint turns into one WindowPaint
 * covering the whole client area. The client's Present calls copy 24-bit rows into the screen
 * bitmap, which is resized to the client size on each present.
 */
#include "platform/ui/headless_host.h"

#include <algorithm>
#include <cstring>

namespace snaphook::ui {

THeadlessWindowHost::THeadlessWindowHost(int width, int height, int border)
    : width_(width), height_(height), border_(border) {
  // Present copies 3 bytes per pixel, which matches this 24-bit format.
  screen_.SetPixelFormat(gdi::pf24bit);
}

THeadlessWindowHost::~THeadlessWindowHost() {
  if (client_ != nullptr) client_->WindowHostDestroyed();
}

void THeadlessWindowHost::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  if (client_ != nullptr) client_->WindowResized();
}

int THeadlessWindowHost::ClientWidth() const {
  // A shown vertical bar takes its thickness from the width. For example, width 105 with border 0
  // gives 88. std::max keeps very small controls at 0 instead of a negative width.
  const int bar = bars_[sbVertical].Visible ? kScrollBarSize : 0;
  return std::max(0, width_ - 2 * border_ - bar);
}

int THeadlessWindowHost::ClientHeight() const {
  const int bar = bars_[sbHorizontal].Visible ? kScrollBarSize : 0;
  return std::max(0, height_ - 2 * border_ - bar);
}

void THeadlessWindowHost::SetScrollRange(TScrollBarKind bar, int min, int max, bool) {
  Bar(bar).Min = min;
  Bar(bar).Max = max;
}

void THeadlessWindowHost::SetScrollPage(TScrollBarKind bar, int page, bool) {
  Bar(bar).Page = page;
}

// The platform keeps the position within min..max - page + 1.
void THeadlessWindowHost::SetScrollPosition(TScrollBarKind bar, int position, bool) {
  TScrollBarState& s = Bar(bar);
  // Page 0 counts as a page of 1. For example, Min 0, Max 100 and Page 10 give top 91, so position
  // 95 becomes 91. The outer max keeps top at or above Min when the page exceeds the range, which
  // std::clamp requires.
  const int top = std::max(s.Min, s.Max - std::max(s.Page - 1, 0));
  s.Position = std::clamp(position, s.Min, top);
}

void THeadlessWindowHost::ShowScrollBar(TScrollBarKind bar, bool show) {
  Bar(bar).Visible = show;
}

void THeadlessWindowHost::ProcessPaint() {
  if (!invalid_) return;
  // The flag is cleared before the callback, so an Invalidate made during the paint stays pending
  // for the next ProcessPaint.
  invalid_ = false;
  if (client_ != nullptr) client_->WindowPaint({0, 0, ClientWidth(), ClientHeight()});
}

void THeadlessWindowHost::Present(const gdi::TBitmap& buffer, const gdi::TRect& rect) {
  ++present_count_;
  // The screen follows any resize that happened since the last present before anything is copied
  // into it.
  if (screen_.Width() != ClientWidth() || screen_.Height() != ClientHeight()) {
    screen_.SetSize(ClientWidth(), ClientHeight());
  }
  // The rect is clipped to the area both bitmaps have, so each row copy stays inside both.
  const gdi::TRect area = gdi::IntersectRect(
      rect, {0, 0, std::min(buffer.Width(), screen_.Width()),
             std::min(buffer.Height(), screen_.Height())});
  for (int y = area.Top; y < area.Bottom; ++y) {
    std::memcpy(screen_.ScanLine(y) + 3 * area.Left, buffer.ScanLine(y) + 3 * area.Left,
                3 * static_cast<size_t>(area.Width()));
  }
}

void THeadlessWindowHost::SetTimer(bool enabled, int interval_ms) {
  timer_on_ = enabled;
  timer_interval_ = interval_ms;
}

bool THeadlessWindowHost::FireTimer() {
  if (!timer_on_ || client_ == nullptr) return false;
  client_->WindowTimer();
  return true;
}

void THeadlessWindowHost::SetKeyState(int key, bool down) {
  if (down) {
    keys_.insert(key);
  } else {
    keys_.erase(key);
  }
}

void THeadlessWindowHost::SetPointer(int x, int y) {
  pointer_x_ = x;
  pointer_y_ = y;
}

void THeadlessWindowHost::PointerPosition(int& x, int& y) const {
  x = pointer_x_;
  y = pointer_y_;
}

// The headless window sits at the screen's origin.
void THeadlessWindowHost::ScreenToClient(int& x, int& y) const {
  // Only the border is subtracted, because the window's top-left corner is taken as screen
  // position 0,0.
  x -= border_;
  y -= border_;
}

}  // namespace snaphook::ui
