/*
 * Row helpers for 8-bit pixel data: inverting bytes, joining a 3-byte pixel row and an alpha row
 * into 4-byte pixels and splitting them back, and blending an RGB24 bitmap onto a solid background
 * through a same-sized 8-bit mask.
 */
#include "imaging/io/png/png_pixels.h"

#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"

namespace snaphook::png {

void InvertBytes(uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void JoinBgra(const uint8_t* bgr, const uint8_t* alpha, uint8_t* bgra, int width) {
  for (int x = 0; x < width; ++x) {
    bgra[4 * x] = bgr[3 * x];
    bgra[4 * x + 1] = bgr[3 * x + 1];
    bgra[4 * x + 2] = bgr[3 * x + 2];
    bgra[4 * x + 3] = alpha[x];
  }
}

void SplitBgra(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, int width) {
  for (int x = 0; x < width; ++x) {
    bgr[3 * x] = bgra[4 * x];
    bgr[3 * x + 1] = bgra[4 * x + 1];
    bgr[3 * x + 2] = bgra[4 * x + 2];
    alpha[x] = bgra[4 * x + 3];
  }
}

namespace {

// Rounded weighted mean; colour 200, behind 0, alpha 128 gives (25600 + 127) / 255 = 100.
uint8_t Blend(unsigned colour, unsigned behind, unsigned alpha) {
  return static_cast<uint8_t>((colour * alpha + behind * (255 - alpha) + 127) / 255);
}

}  // namespace

void Composite(TIEBitmap& bitmap, const TIEMask& alpha, TIEColorTriple background) {
  // A bitmap not in ieplRGB24, or a mask of another size or depth, leaves the bitmap unchanged.
  if (bitmap.PixelLayout() != ieplRGB24 || alpha.Width() != bitmap.Width() || alpha.Height() != bitmap.Height() ||
      alpha.BitsPerPixel() != 8) {
    return;
  }
  // Blue, green, red order makes index c line up with the byte order of each pixel in the row.
  const uint8_t behind[3] = {background.b, background.g, background.r};
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    const uint8_t* weights = alpha.RowPointer(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      // Full weight would give the byte back unchanged, since (c*255+127)/255 is c.
      if (weights[x] == 255) continue;
      for (int c = 0; c < 3; ++c) row[3 * x + c] = Blend(row[3 * x + c], behind[c], weights[x]);
    }
  }
}

}  // namespace snaphook::png
