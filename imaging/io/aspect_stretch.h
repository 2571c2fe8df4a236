#pragma once
// The scaling steps of the aspect correction: an unfiltered stretch that keeps
// the pixel layout, a filtered resample of true-colour pictures, and the same
// two for 8-bit masks. Targets come allocated at their new size.

namespace snaphook {

class TIEBitmap;
class TIEMask;

// Nearest neighbour; source and target share their pixel layout.
void StretchUnfiltered(TIEBitmap& source, TIEBitmap& target);
// Linear interpolation (box averages when shrinking); both ieplRGB24.
void ResampleFiltered(TIEBitmap& source, TIEBitmap& target);
// 8-bit masks: nearest neighbour, and filtered.
void StretchMaskUnfiltered(const TIEMask& source, TIEMask& target);
void ResampleMaskFiltered(const TIEMask& source, TIEMask& target);

}  // namespace snaphook
