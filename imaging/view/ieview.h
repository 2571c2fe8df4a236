#pragma once
// TIEView: the base of the image views. It owns nothing of the picture
// itself; it declares what attached components (the I/O component, the
// processing component) call on a view, keeps the view's resolution and the
// list of bitmap-change handlers those components register.
//
// ScreenDpiX / ScreenDpiY are the screen's logical pixels per inch, used by
// every codec as the resolution of a file that states none. There is no
// screen to ask here, so they are 96 until the UI layer sets them at start-up.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/toolkit/color.h"
#include "platform/toolkit/component.h"

namespace snaphook {

namespace gdi {
class TBitmap;
}
class TIEMask;

int ScreenDpiX();
int ScreenDpiY();
// Values of 0 or less are ignored.
void SetScreenDpi(int dpi_x, int dpi_y);

class TIEView;

// What a bitmap-change handler is told.
enum TIEBitmapChange : int32_t {
  iebcNewDisplayBitmap = 0,
  iebcViewDestroyed = 1,
};
using TIEBitmapChangeHandler =
    std::function<void(void* data, TIEView* view, TIEBitmapChange change)>;

class TIEView : public toolkit::TComponent {
public:
  explicit TIEView(toolkit::TComponent* owner = nullptr);
  // Every registered handler is called with iebcViewDestroyed.
  ~TIEView() override;

  virtual toolkit::TColor Background() const { return background_; }
  virtual void SetBackground(toolkit::TColor color) { background_ = color; }

  // The displayed picture; none in the base.
  virtual gdi::TBitmap* DisplayBitmap() { return nullptr; }

  // The alpha mask: AlphaMask creates it on first use; the others never do.
  virtual TIEMask* AlphaMask() = 0;
  // The view takes ownership of `mask` (null removes the current one).
  virtual void SetAlphaMask(TIEMask* mask) = 0;
  virtual bool HasAlphaMask() const = 0;
  virtual void RemoveAlphaMask() = 0;

  virtual void BeginPaintLock() { ++paint_lock_count_; }
  // Never below 0; EndPaintLock runs Update when the count reaches 0.
  virtual int EndPaintLock();
  virtual int EndPaintLockQuiet();
  int PaintLockCount() const { return paint_lock_count_; }

  int DpiX() const { return dpi_x_; }
  int DpiY() const { return dpi_y_; }
  // Zero values are ignored.
  virtual void SetDpiX(int dpi);
  virtual void SetDpiY(int dpi);
  virtual void SetDpi(int dpi_x, int dpi_y);

  // Recomputes the geometry and repaints (nothing in the base).
  virtual void Update() {}
  // Fires OnImageChange.
  virtual void ImageChange();

  // Returns the handler's handle; RemoveBitmapChangeHandler ignores negative
  // and unknown handles.
  int AddBitmapChangeHandler(TIEBitmapChangeHandler handler, void* data);
  void RemoveBitmapChangeHandler(int handle);
  // Tells every handler that the display bitmap was replaced.
  void NotifyBitmapChange();

  toolkit::TNotifyEvent OnImageChange;

private:
  struct HandlerEntry {
    int handle;
    TIEBitmapChangeHandler handler;
    void* data;
  };
  void CallHandlers(TIEBitmapChange change);

  toolkit::TColor background_ = toolkit::clBtnFace;
  int paint_lock_count_ = 0;
  int dpi_x_;
  int dpi_y_;
  std::vector<HandlerEntry> handlers_;
  int next_handle_ = 0;
};

}  // namespace snaphook
