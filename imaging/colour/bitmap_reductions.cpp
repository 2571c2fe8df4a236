// Whole-picture reductions of 24-bit toolkit bitmaps.

#include <algorithm>
#include <vector>

#include "imaging/colour/colour_operations.h"
#include "imaging/colour/ordered_dither.h"
#include "imaging/io/quantize/iequantizer.h"
#include "platform/gdi/bitmap.h"

namespace snaphook {

namespace {

// Reports Trunc(done x 100 / total), kept inside 0..100.
void ReportProgress(const TIEProgressEvent& progress, toolkit::TObject* sender, double done,
                    double total) {
  if (!progress) return;
  // The clamp keeps odd totals inside 0..100: GrayRegion over a single row passes a total of 0.5,
  // so its one row gives 200, which is reported as 100.
  const double percent = std::clamp(done * 100 / total, 0.0, 100.0);
  progress(sender, static_cast<int>(percent));
}

}  // namespace

void ReduceColors(gdi::TBitmap& bitmap, int n, TIEColorTriple* palette, toolkit::TObject* sender,
                  const TIEProgressEvent& progress) {
  // Only 24-bit bitmaps are reduced; without a caller's palette, the n entries live in a local
  // buffer for the length of the call.
  if (bitmap.PixelFormat() != gdi::pf24bit || n < 1) return;
  std::vector<TIEColorTriple> own_palette;
  if (palette == nullptr) {
    own_palette.resize(static_cast<size_t>(n));
    palette = own_palette.data();
  }
  TIEQuantizer quantizer(bitmap, palette, n);
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  for (int y = 0; y < height; ++y) {
    auto* pixel = reinterpret_cast<TIEColorTriple*>(bitmap.ScanLine(y));
    // The quantizer picks an index from the palette it filled, and the pixel takes that entry's
    // colour.
    for (int x = 0; x < width; ++x, ++pixel) *pixel = palette[quantizer.PaletteIndexOf(*pixel)];
    // The total is height + 0.5, so the last row reports Trunc(100 x height / (height + 0.5)),
    // which is 95 for a height of 10.
    ReportProgress(progress, sender, y + 1, height + 0.5);
  }
}

void ReduceToBlackWhite(gdi::TBitmap& bitmap, const TIEProgressEvent& progress,
                        toolkit::TObject* sender) {
  if (bitmap.PixelFormat() != gdi::pf24bit) return;
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  gdi::TBitmap mono;
  mono.SetPixelFormat(gdi::pf1bit);
  mono.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = bitmap.ScanLine(y);
    uint8_t* out = mono.ScanLine(y);
    // Each output row starts cleared, so bits past the width stay 0 and only white pixels need a
    // bit set.
    std::fill_n(out, mono.RowStride(), uint8_t{0});
    for (int x = 0; x < width; ++x, in += 3) {
      // Rows hold blue, green, red; dividing the weight sum by 400 gives the 0..63 dither level,
      // and white gives 25500 / 400 = 63.
      const int level = GrayWeightSum(in[2], in[1], in[0]) / 400;
      if (DitheredWhite(level, x, y)) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    ReportProgress(progress, sender, y + 1, height + 0.5);
  }
  bitmap.Assign(mono);
}

void GrayRegion(gdi::TBitmap& bitmap, int x0, int y0, int x1, int y1, toolkit::TObject* sender,
                const TIEProgressEvent& progress) {
  if (bitmap.PixelFormat() != gdi::pf24bit) return;
  // After clipping, the rectangle may be empty, and then no row or column is touched.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, bitmap.Width());
  y1 = std::min(y1, bitmap.Height());
  for (int y = y0; y < y1; ++y) {
    uint8_t* p = bitmap.ScanLine(y) + 3 * static_cast<ptrdiff_t>(x0);
    for (int x = x0; x < x1; ++x, p += 3) {
      // The weight sum divided by 100 is at most 255, so the byte cannot overflow.
      const auto gray = static_cast<uint8_t>(GrayWeightSum(p[2], p[1], p[0]) / 100);
      p[0] = p[1] = p[2] = gray;
    }
    ReportProgress(progress, sender, y - y0 + 1, y1 - y0 - 1 + 0.5);
  }
}

}  // namespace snaphook
