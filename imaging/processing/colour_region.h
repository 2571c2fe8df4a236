#pragma once
// Colour-region selection, the magic wand's three routines. A pixel is
// similar to the seed (x, y) when none of its blue, green and red bytes
// differs from the seed's by more than `tolerance`; the region is the
// 4-connected set of similar pixels that holds the seed.
//
// All three work on 24-bit bitmaps only and do nothing (an empty outline, an
// untouched mask) for any other format, a seed outside the picture or a
// negative tolerance. Work memory is sized in 64 bits and allocated checked:
// when it cannot be had, nothing is selected. Masks are only ever added to
// (SetPixel, which widens their box), never cleared here.

#include <vector>

#include "imaging/storage/iemask.h"

namespace snaphook {

namespace gdi {
class TBitmap;
}

// The outline of the region around (x, y) as one polygon whose vertices lie
// on pixel corners (so x runs 0..width); filled even-odd it covers the region
// and its holes. With `expand` the region first grows by one pixel on every
// side, within its own box. Each corner where the outline turns appears
// twice. Empty when nothing is selected.
std::vector<TIEMaskPoint> TraceSimilarRegion(const gdi::TBitmap& bitmap, int x, int y,
                                             int tolerance, bool expand);

// Sets the region's pixels in `mask`; with `expand`, every pixel of each
// region pixel's 3 x 3 neighbourhood that lies inside the picture.
void SelectSimilarRegion(const gdi::TBitmap& bitmap, int x, int y, TIEMask& mask, int tolerance,
                         bool expand);

// Sets every pixel of the picture that is similar to the seed, connected or not.
void SelectSimilarColours(const gdi::TBitmap& bitmap, int x, int y, TIEMask& mask, int tolerance);

}  // namespace snaphook
