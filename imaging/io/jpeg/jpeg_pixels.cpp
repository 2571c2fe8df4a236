/*
 * Row converters between libjpeg's sample orders and blue, green, red rows, plus CopyAsRgb24.
 * CopyAsRgb24 widens a picture of any layout row by row into a new RGB24 bitmap through ExpandRow.
 * Each converter handles width pixels and writes 3 bytes per pixel, so the caller must supply rows
 * of that size.
 */
#include "imaging/io/jpeg/jpeg_pixels.h"

#include <algorithm>

#include "imaging/storage/iebitmap.h"

namespace snaphook::jpeg {

void InvertedCmykToBgr(const uint8_t* cmyk, uint8_t* bgr, int width) {
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = cmyk[3];
    // For example, C=200, M=100, Y=50 and K=128 give red = 200 * 128 / 255 = 100, green = 50 and
    // blue = 25, with each result truncated.
    bgr[0] = static_cast<uint8_t>(cmyk[2] * k / 255);
    bgr[1] = static_cast<uint8_t>(cmyk[1] * k / 255);
    bgr[2] = static_cast<uint8_t>(cmyk[0] * k / 255);
  }
}

void BgrToInvertedCmyk(const uint8_t* bgr, uint8_t* cmyk, int width) {
  for (int x = 0; x < width; ++x, bgr += 3, cmyk += 4) {
    const unsigned blue = bgr[0], green = bgr[1], red = bgr[2];
    // For example, red 10, green 200 and blue 0 give K = 200, C = 2550 / 200 = 12, M = 255 and Y =
    // 0.
    const unsigned k = std::max({red, green, blue, 1u});
    cmyk[0] = static_cast<uint8_t>(red * 255 / k);
    cmyk[1] = static_cast<uint8_t>(green * 255 / k);
    cmyk[2] = static_cast<uint8_t>(blue * 255 / k);
    cmyk[3] = static_cast<uint8_t>(k);
  }
}

void GrayToBgr(const uint8_t* gray, uint8_t* bgr, int width) {
  for (int x = 0; x < width; ++x, bgr += 3) bgr[0] = bgr[1] = bgr[2] = gray[x];
}

void RgbToBgr(const uint8_t* rgb, uint8_t* bgr, int width) {
  for (int x = 0; x < width; ++x, rgb += 3, bgr += 3) {
    bgr[0] = rgb[2];
    bgr[1] = rgb[1];
    bgr[2] = rgb[0];
  }
}

namespace {

void PutTriple(uint8_t* bgr, const TIEColorTriple& colour) {
  bgr[0] = colour.b;
  bgr[1] = colour.g;
  bgr[2] = colour.r;
}

void ExpandRow(const TIEBitmap& source, const uint8_t* in, uint8_t* out) {
  const int width = source.Width();
  switch (source.PixelLayout()) {
    case ieplBilevel:
      for (int x = 0; x < width; ++x) {
        // Pixel 0 is the top bit of byte 0. For example, x = 10 reads byte 1 with mask 0x20.
        const bool white = (in[x >> 3] & (0x80 >> (x & 7))) != 0;
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = white ? 255 : 0;
      }
      break;
    case ieplPalette8:
      for (int x = 0; x < width; ++x) PutTriple(out + 3 * x, source.Palette()[in[x]]);
      break;
    case ieplGray8:
      GrayToBgr(in, out, width);
      break;
    case ieplGray16:
      // Only the second byte of each two-byte sample is kept.
      for (int x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[2 * x + 1];
      break;
    default:
      // Every other layout is copied as-is, three bytes per pixel.
      std::copy_n(in, 3 * width, out);
      break;
  }
}

}  // namespace

std::unique_ptr<TIEBitmap> CopyAsRgb24(TIEBitmap& source) {
  auto copy = std::make_unique<TIEBitmap>();
  // A picture without a layout has no pixels to copy: the copy stays empty.
  if (source.PixelLayout() == ieplNone) return copy;
  copy->Allocate(source.Width(), source.Height(), ieplRGB24);
  for (int y = 0; y < source.Height(); ++y) {
    ExpandRow(source, source.RowPointer(y), copy->RowPointer(y));
  }
  return copy;
}

}  // namespace snaphook::jpeg
