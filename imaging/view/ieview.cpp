/*
 * Holds the process-wide screen resolution plus the base view's paint lock, resolution and
 * bitmap-change handlers. The screen DPI lives in relaxed atomics that any thread may read or set,
 * and each new view copies it as its own starting resolution. Handlers are registered under a
 * handle and called with their data, the view and the kind of change, both from NotifyBitmapChange
 * and from the destructor.
 */
#include "imaging/view/ieview.h"

#include <algorithm>
#include <atomic>

namespace snaphook {

namespace {
std::atomic<int> screen_dpi_x{96};
std::atomic<int> screen_dpi_y{96};
}  // namespace

int ScreenDpiX() { return screen_dpi_x.load(std::memory_order_relaxed); }
int ScreenDpiY() { return screen_dpi_y.load(std::memory_order_relaxed); }

void SetScreenDpi(int dpi_x, int dpi_y) {
  if (dpi_x > 0) screen_dpi_x.store(dpi_x, std::memory_order_relaxed);
  if (dpi_y > 0) screen_dpi_y.store(dpi_y, std::memory_order_relaxed);
}

TIEView::TIEView(toolkit::TComponent* owner)
    : toolkit::TComponent(owner), dpi_x_(ScreenDpiX()), dpi_y_(ScreenDpiY()) {}

TIEView::~TIEView() { CallHandlers(iebcViewDestroyed); }

// An unmatched call stays at 0 and still runs Update: a count of 0 gives 0 plus an Update.
int TIEView::EndPaintLock() {
  paint_lock_count_ = std::max(0, paint_lock_count_ - 1);
  if (paint_lock_count_ == 0) Update();
  return paint_lock_count_;
}

int TIEView::EndPaintLockQuiet() {
  paint_lock_count_ = std::max(0, paint_lock_count_ - 1);
  return paint_lock_count_;
}

void TIEView::SetDpiX(int dpi) {
  if (dpi != 0) dpi_x_ = dpi;
}

void TIEView::SetDpiY(int dpi) {
  if (dpi != 0) dpi_y_ = dpi;
}

void TIEView::SetDpi(int dpi_x, int dpi_y) {
  SetDpiX(dpi_x);
  SetDpiY(dpi_y);
}

void TIEView::ImageChange() {
  if (OnImageChange) OnImageChange(this);
}

int TIEView::AddBitmapChangeHandler(TIEBitmapChangeHandler handler, void* data) {
  // Handles count up from 0 and are not handed out again, so a stale handle removes nothing.
  const int handle = next_handle_++;
  handlers_.push_back({handle, std::move(handler), data});
  return handle;
}

void TIEView::RemoveBitmapChangeHandler(int handle) {
  if (handle < 0) return;
  std::erase_if(handlers_, [handle](const HandlerEntry& e) { return e.handle == handle; });
}

void TIEView::NotifyBitmapChange() { CallHandlers(iebcNewDisplayBitmap); }

void TIEView::CallHandlers(TIEBitmapChange change) {
  // A handler may unregister itself (or others) while being called.
  const std::vector<HandlerEntry> snapshot = handlers_;
  for (const HandlerEntry& entry : snapshot) {
    // Each entry of the snapshot is checked against the live list before its call. A handler
    // removed earlier in the same round is skipped, and one added during the round is first called
    // on the next round.
    const bool still_registered = std::any_of(handlers_.begin(), handlers_.end(),
                                              [&](const HandlerEntry& e) { return e.handle == entry.handle; });
    if (still_registered && entry.handler) entry.handler(entry.data, this, change);
  }
}

}  // namespace snaphook
