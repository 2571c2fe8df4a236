/*
 * Gives each image its own bitmap and fires OnChange from Changed() only when one is set.
 */
#include "platform/toolkit/image.h"

namespace snaphook::toolkit {

TImage::TImage(TComponent* owner) : TComponent(owner), bitmap_(std::make_unique<gdi::TBitmap>()) {}

TImage::~TImage() = default;

void TImage::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace snaphook::toolkit
