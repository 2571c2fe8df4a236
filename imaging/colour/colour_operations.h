#pragma once
// Colour helpers that the codecs call while reading and writing: two-colour
// pictures to bilevel, bilevel inversion, nearest palette entries, red/blue
// swaps, toolkit colours against triples, and whole-picture reductions of
// 24-bit toolkit bitmaps (to n colours, to black and white, to gray). None
// keeps state.

#include <cstdint>
#include <memory>

#include "imaging/core/types.h"
#include "platform/toolkit/color.h"
#include "platform/toolkit/component.h"

namespace snaphook {

namespace gdi {
class TBitmap;
}  // namespace gdi
class TIEBitmap;

// A picture of exactly two colours as a new bilevel picture with bit 0 for
// colour 0 and bit 1 for colour 1, colour 0 never the lighter one. Null for
// one colour, or three and more.
std::unique_ptr<TIEBitmap> ReduceToTwoColours(TIEBitmap& image, TIEColorTriple& colour0,
                                              TIEColorTriple& colour1);

// Complements every bit of a bilevel picture (padding included); other
// layouts are left alone.
void InvertBilevel(TIEBitmap& image);

// The first entry nearest to `rgb` (0xRRGGBB) by the sum of absolute
// differences; 0 when `count` <= 0.
int NearestPaletteIndex(const TIEColorTriple* palette, int count, int32_t rgb);

void SwapRedBlue(TIEColorTriple* entries, int count);

// A system colour is resolved to its RGB value first.
TIEColorTriple ColorToTriple(toolkit::TColor colour);
toolkit::TColor TripleToColor(TIEColorTriple triple);
int ColorGray(toolkit::TColor colour);
constexpr bool SameColor(const TIEColorTriple& a, const TIEColorTriple& b) { return a == b; }

// Replaces every pixel of a 24-bit bitmap by its colour in a palette of at
// most n colours (written to `palette` when given, which holds n entries).
// Other pixel formats, and n below 1, leave the bitmap as it is.
void ReduceColors(gdi::TBitmap& bitmap, int n, TIEColorTriple* palette = nullptr,
                  toolkit::TObject* sender = nullptr, const TIEProgressEvent& progress = nullptr);

// Dithers a 24-bit bitmap to a 1-bit black and white one, in place.
void ReduceToBlackWhite(gdi::TBitmap& bitmap, const TIEProgressEvent& progress = nullptr,
                        toolkit::TObject* sender = nullptr);

// Grays columns x0 .. x1 - 1 of rows y0 .. y1 - 1 of a 24-bit bitmap; the
// rectangle is clipped to the bitmap.
void GrayRegion(gdi::TBitmap& bitmap, int x0, int y0, int x1, int y1,
                toolkit::TObject* sender = nullptr, const TIEProgressEvent& progress = nullptr);

}  // namespace snaphook
