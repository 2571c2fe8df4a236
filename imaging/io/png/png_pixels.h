#pragma once
// Row kernels between libpng's interleaved samples and the image library's
// separate colour rows (blue, green, red) and 8-bit mask rows.

#include <cstdint>

#include "imaging/core/types.h"

namespace snaphook {

class TIEBitmap;
class TIEMask;

namespace png {

void InvertBytes(uint8_t* bytes, int count);

// Blue, green, red from `bgr` and alpha from `alpha` into `bgra`.
void JoinBgra(const uint8_t* bgr, const uint8_t* alpha, uint8_t* bgra, int width);
void SplitBgra(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, int width);

// Blends every pixel of an ieplRGB24 picture onto `background` by the mask's
// alpha: (colour * alpha + background * (255 - alpha)) / 255, rounded.
void Composite(TIEBitmap& bitmap, const TIEMask& alpha, TIEColorTriple background);

}  // namespace png
}  // namespace snaphook
