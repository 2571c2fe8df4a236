#pragma once
// Moving transparency between a TIEMask (what readers and writers exchange)
// and a TIEBitmap's alpha channel (what a caller-owned picture carries).

#include <memory>

namespace snaphook {

class TIEBitmap;
class TIEMask;

// Writes the mask's weights (1-bit masks as 0 / 255) into the bitmap's alpha
// channel, creating it; only the area both share is copied.
void CopyMaskToAlphaChannel(const TIEMask& mask, TIEBitmap& bitmap);
// An 8-bit mask of the bitmap's size holding its alpha channel (255 where it
// has none).
std::unique_ptr<TIEMask> MaskFromAlphaChannel(TIEBitmap& bitmap);

}  // namespace snaphook
