// Drawing a TIEMask on a canvas (inverted fill, animated outline) and the
// masked copy between two toolkit bitmaps.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/core/checked_size.h"
#include "imaging/storage/iemask.h"
#include "imaging/storage/ierows.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {

namespace {

constexpr int kFixedShift = 14;  // outline scaling steps are 18.14 fixed point
// kFixedOne is 16384. Example: srcW 100 shown as dstW 400 gives a step of 0.25 * 16384 = 4096.
constexpr int64_t kFixedOne = int64_t{1} << kFixedShift;

// Rounds toward zero, also for negative values.
int64_t Trunc(double v) { return static_cast<int64_t>(std::trunc(v)); }

}  // namespace

void TIEMask::DrawFilled(gdi::TCanvas& canvas, int32_t xDst, int32_t yDst, int32_t wDst,
                         int32_t hDst, int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc) {
  if (bits_per_pixel_ != 1 || IsEmpty() || !pixels_) return;
  gdi::TDibSource source;
  source.Bits = pixels_.get();
  source.Width = width_;
  source.Height = height_;
  source.BitCount = 1;
  // Selected pixels XOR white (invert), unselected ones XOR black (unchanged).
  source.Colors[0] = {0, 0, 0, 0};
  source.Colors[1] = {255, 255, 255, 0};
  // Stored rows run bottom-up, so the source's lower edge is counted from the bottom row. Example:
  // height 100, ySrc 10, hSrc 20 gives 70.
  canvas.StretchDIBits(xDst, yDst, wDst, hDst, xSrc, height_ - hSrc - ySrc, wSrc, hSrc, source,
                       gdi::cmSrcInvert);
}

// Nearest-neighbour sample of the source rectangle into outline_, one bit per screen pixel,
// visiting only the screen rows and columns that cover the box. DrawOutline ensures every size
// divided by is positive.
void TIEMask::ScaleIntoOutline(int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH) {
  const int32_t dstW = outline_.width;
  const int32_t dstH = outline_.height;
  // Clears bits from the previous paint, since only the covered range is rewritten.
  std::fill(outline_.bits.begin(), outline_.bits.end(), 0);
  const int64_t xs = Trunc(double(srcW) / dstW * kFixedOne);
  const int64_t ys = Trunc(double(srcH) / dstH * kFixedOne);
  // Example: Y1 = 30, srcY = 10, dstH 400, srcH 100 gives screen row 80.
  const int64_t first_row = std::max<int64_t>(Trunc(double(int64_t{Y1} - srcY) * dstH / srcH), 0);
  const int64_t last_row =
      std::min<int64_t>(Trunc(double(dstH) / srcH * (int64_t{Y2} - srcY + 1)), dstH - 1);
  const int64_t first_col = std::max<int64_t>(Trunc(double(int64_t{X1} - srcX) * dstW / srcW), 0);
  const int64_t last_col =
      std::min<int64_t>(Trunc(double(dstW) / srcW * (int64_t{X2} - srcX + 1)), dstW - 1);
  for (int64_t r = first_row; r <= last_row; ++r) {
    uint8_t* row = outline_.Row(static_cast<int32_t>(r));
    // With ys 4096, row 81 samples srcY + 20. GetPixel returns 0 outside the mask, so such samples
    // stay unset.
    const int64_t y = srcY + ((ys * r) >> kFixedShift);
    for (int64_t c = first_col; c <= last_col; ++c) {
      const int64_t x = srcX + ((xs * c) >> kFixedShift);
      if (GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y))) IESetBit(row, static_cast<int>(c), true);
    }
  }
}

// Rebuilds the buffer only when the screen size changes, fills it by scaling, then paints each
// selected pixel that lies on the border.
void TIEMask::DrawOutline(gdi::TCanvas& canvas, int32_t xDst, int32_t yDst, toolkit::TColor a,
                          toolkit::TColor b, int32_t phase, int32_t srcX, int32_t srcY,
                          int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH) {
  if (bits_per_pixel_ != 1 || IsEmpty() || !pixels_) return;
  if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0) return;
  if (outline_.width != dstW || outline_.height != dstH) {
    // The CheckedRowBytes result is used without a check; a CheckedMul overflow is reported as out
    // of memory.
    const int64_t row_bytes = *CheckedRowBytes(dstW, 1);
    const auto bytes = CheckedMul(row_bytes, dstH);
    if (!bytes) throw toolkit::EOutOfMemory();
    outline_.bits.assign(static_cast<size_t>(*bytes), 0);
    outline_.width = dstW;
    outline_.height = dstH;
    outline_.row_bytes = static_cast<int32_t>(row_bytes);
  }
  ScaleIntoOutline(srcX, srcY, srcW, srcH);

  // A zoom beyond 16384x would make the steps 0; one step is the finest there is.
  const int64_t l = std::max<int64_t>(Trunc(double(srcW) / dstW * kFixedOne), 1);
  const int64_t m = std::max<int64_t>(Trunc(double(srcH) / dstH * kFixedOne), 1);
  // Maps the box onto the screen with the clamped steps by integer division and reaches one row or
  // column past its far edge. Example: Y1 = 30, srcY = 10, m = 4096 gives (20 * 16384) / 4096 =
  // 80.
  const int64_t i0 = std::max<int64_t>(((int64_t{Y1} - srcY) * kFixedOne) / m, 0);
  const int64_t i1 = std::min<int64_t>(((int64_t{Y2} - srcY + 1) * kFixedOne) / m + 1, dstH - 1);
  const int64_t j0 = std::max<int64_t>(((int64_t{X1} - srcX) * kFixedOne) / l, 0);
  const int64_t j1 = std::min<int64_t>(((int64_t{X2} - srcX + 1) * kFixedOne) / l + 1, dstW - 1);

  auto set = [&](int64_t j, int64_t i) { return IEGetBit(outline_.Row(static_cast<int32_t>(i)), static_cast<int>(j));
  };
  // A pixel next to an unselected one (within the buffer) is on the border.
  auto touches_unselected = [&](int64_t j, int64_t i) {
    // Neighbours outside the buffer are not looked at, so the buffer's own edge never counts as
    // unselected.
    for (int64_t y = std::max<int64_t>(i - 1, 0); y <= std::min<int64_t>(i + 1, dstH - 1); ++y) {
      for (int64_t x = std::max<int64_t>(j - 1, 0); x <= std::min<int64_t>(j + 1, dstW - 1); ++x) {
        if (!set(x, y)) return true;
      }
    }
    return false;
  };
  // At the buffer's first or last column or row, a pixel is border only when the box edge lies
  // within the shown area. A selection running past the view therefore draws no line at the view's
  // edge. Columns are tested before rows.
  auto on_border = [&](int64_t j, int64_t i) {
    if (j == 0) return X1 >= srcX;
    if (j == j1) return srcX + ((l * j1) >> kFixedShift) >= X2;
    if (i == 0) return Y1 >= srcY;
    if (i == i1) return srcY + (m * i1) / kFixedOne >= Y2;
    return touches_unselected(j, i);
  };

  // Colours are converted once, outside the pixel loop.
  const toolkit::TColor colour_a = toolkit::ColorToRGB(a);
  const toolkit::TColor colour_b = toolkit::ColorToRGB(b);
  for (int64_t i = i0; i <= i1; ++i) {
    for (int64_t j = j0; j <= j1; ++j) {
      if (!set(j, i) || !on_border(j, i)) continue;
      // Bit 2 of the sum alternates colours every four steps along a diagonal: sums 0..3 take a
      // and 4..7 take b. Changing phase by 1 shifts the dashes one step.
      const bool dash_b = ((j + xDst + yDst + phase + i) & 4) != 0;
      canvas.SetPixel(static_cast<int>(xDst + j), static_cast<int>(yDst + i),
                      dash_b ? colour_b : colour_a);
    }
  }
}

// ---------------------------------------------------------------------------

void TIEMask::CopyMasked(gdi::TBitmap& destination, const gdi::TBitmap& source,
                         bool source_relative, bool destination_relative) const {
  // An empty box (X1, Y1 at kEmptyBoxStart, X2, Y2 at 0) meets both tests and copies nothing.
  if (X2 < X1 && Y2 < Y1) return;
  if (!pixels_) return;
  const gdi::TPixelFormat sf = source.PixelFormat();
  const gdi::TPixelFormat df = destination.PixelFormat();
  const bool rgb = sf == gdi::pf24bit && df == gdi::pf24bit;
  const bool bilevel = sf == gdi::pf1bit && df == gdi::pf1bit;
  // Only 24-bit to 24-bit or 1-bit to 1-bit copies are made; mixed formats copy nothing.
  if (!rgb && !bilevel) return;
  // A relative bitmap's (0, 0) stands for the box corner (X1, Y1).
  const int64_t sx = source_relative ? X1 : 0, sy = source_relative ? Y1 : 0;
  const int64_t dx = destination_relative ? X1 : 0, dy = destination_relative ? Y1 : 0;
  auto inside = [](const gdi::TBitmap& bmp, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < bmp.Width() && y < bmp.Height();
  };
  for (int64_t y = std::max(Y1, 0); y <= std::min(Y2, height_ - 1); ++y) {
    // Uses x = 0 only to test the row against each bitmap's height.
    if (!inside(source, 0, y - sy) || !inside(destination, 0, y - dy)) continue;
    const uint8_t* mask_row = RowPointer(static_cast<int32_t>(y));
    const uint8_t* from = source.ScanLine(static_cast<int>(y - sy));
    uint8_t* to = destination.ScanLine(static_cast<int>(y - dy));
    for (int64_t x = std::max(X1, 0); x <= std::min(X2, width_ - 1); ++x) {
      const int64_t fx = x - sx, tx = x - dx;
      if (!inside(source, fx, 0) || !inside(destination, tx, 0)) continue;
      if (bits_per_pixel_ == 8 && rgb) {
        const int m = mask_row[x];
        for (int c = 0; c < 3; ++c) {
          const int d = to[3 * tx + c];
          const int s = from[3 * fx + c];
          // (m << 10) >> 18 weighs the difference by m / 256. Example: d = 0, s = 200, m = 255
          // gives 52224000 >> 18 = 199.
          to[3 * tx + c] = static_cast<uint8_t>(d + (((s - d) * (m << 10)) >> 18));
        }
        continue;
      }
      // With 1-bit bitmaps, an 8-bit mask selects wherever its weight is non-zero.
      const bool selected = bits_per_pixel_ == 1 ? IEGetBit(mask_row, static_cast<int>(x)) : mask_row[x] != 0;
      if (!selected) continue;
      if (rgb) {
        std::copy_n(from + 3 * fx, 3, to + 3 * tx);
      } else {
        IESetBit(to, static_cast<int>(tx), IEGetBit(from, static_cast<int>(fx)));
      }
    }
  }
}

}  // namespace snaphook
