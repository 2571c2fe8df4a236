#pragma once
// TImage: a component that holds one picture as a toolkit TBitmap. Whoever
// changes the picture's pixels calls Changed(), which fires OnChange, the way
// a picture's change notification reaches its image control.

#include <memory>

#include "platform/gdi/bitmap.h"
#include "platform/toolkit/component.h"

namespace snaphook::toolkit {

class TImage : public TComponent {
public:
  explicit TImage(TComponent* owner = nullptr);
  ~TImage() override;

  gdi::TBitmap& Bitmap() { return *bitmap_; }
  void Changed();

  TNotifyEvent OnChange;

private:
  std::unique_ptr<gdi::TBitmap> bitmap_;
};

}  // namespace snaphook::toolkit
