#pragma once
// Row conversions between libjpeg's sample layouts and TIEBitmap's blue,
// green, red rows. CMYK is stored inverted, as Adobe applications write it
// (255 = no ink), so red = C * K / 255 and so on, in integer arithmetic.

#include <cstdint>
#include <memory>

namespace snaphook {

class TIEBitmap;

namespace jpeg {

void InvertedCmykToBgr(const uint8_t* cmyk, uint8_t* bgr, int width);
// The inverse that InvertedCmykToBgr undoes exactly: K = max(red, green, blue)
// (1 for black, so nothing divides by zero), C = red * 255 / K and so on.
void BgrToInvertedCmyk(const uint8_t* bgr, uint8_t* cmyk, int width);
void GrayToBgr(const uint8_t* gray, uint8_t* bgr, int width);
void RgbToBgr(const uint8_t* rgb, uint8_t* bgr, int width);

// A ieplRGB24 copy of a picture in any other layout (1 bit: 1 = white;
// palette entries; 16-bit grey by its high byte). The source is not changed.
std::unique_ptr<TIEBitmap> CopyAsRgb24(TIEBitmap& source);

}  // namespace jpeg
}  // namespace snaphook
