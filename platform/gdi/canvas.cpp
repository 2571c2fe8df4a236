#include "platform/gdi/canvas.h"

#include <algorithm>
#include <cstdlib>

namespace snaphook::gdi {

TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  if (r.IsEmpty()) return {};
  return r;
}

TRect TCanvas::ClipRect() const {
  const TRect whole{0, 0, bitmap_.Width(), bitmap_.Height()};
  return has_clip_ ? IntersectRect(whole, clip_) : whole;
}

void TCanvas::SetClipRect(const TRect& rect) {
  has_clip_ = true;
  clip_ = rect;
}

void TCanvas::ResetClip() { has_clip_ = false; }

toolkit::TColor TCanvas::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= bitmap_.Width() || y >= bitmap_.Height()) return -1;
  return bitmap_.ValueToColor(bitmap_.PixelValue(x, y));
}

void TCanvas::SetPixel(int x, int y, toolkit::TColor color) {
  PlotValue(ClipRect(), x, y, bitmap_.ColorToValue(color), cmSrcCopy);
}

void TCanvas::PlotValue(const TRect& clip, int x, int y, uint32_t value, TCopyMode mode) {
  if (!clip.Contains(x, y)) return;
  if (mode == cmSrcInvert) value ^= bitmap_.PixelValue(x, y);
  bitmap_.SetPixelValue(x, y, value);
}

void TCanvas::FillRect(const TRect& rect) {
  if (Brush.Style == bsClear) return;
  const TRect clip = ClipRect();
  const TRect area = IntersectRect(rect, clip);
  if (area.IsEmpty()) return;
  // Hatched styles will choose the value per pixel from their pattern here.
  const uint32_t value = bitmap_.ColorToValue(Brush.Color);
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) PlotValue(clip, x, y, value, cmSrcCopy);
  }
}

namespace {

// The stored row shown on destination row j: the source rectangle's origin
// is its lower-left corner in a bottom-up block and its upper-left corner in
// a top-down one, as on the platform.
int64_t StoredSourceRow(const TDibSource& source, int ySrc, int hSrc, int hDst, int j) {
  const int64_t k = static_cast<int64_t>(j) * hSrc / hDst;
  return source.Height > 0 ? static_cast<int64_t>(ySrc) + hSrc - 1 - k : ySrc + k;
}

}  // namespace

int TCanvas::StretchDIBits(int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc,
                           int hSrc, const TDibSource& source, TCopyMode mode) {
  if (source.Bits == nullptr || (source.BitCount != 1 && source.BitCount != 24)) return 0;
  if (wDst <= 0 || hDst <= 0 || wSrc <= 0 || hSrc <= 0) return 0;
  const int rows = std::abs(source.Height);
  const TRect clip = ClipRect();
  // The two colours of a 1-bit source, already in the destination's format.
  uint32_t index_values[2];
  for (int k = 0; k < 2; ++k) {
    const TPaletteEntry& e = source.Colors[k];
    index_values[k] = bitmap_.ColorToValue(toolkit::RGB(e.peRed, e.peGreen, e.peBlue));
  }
  for (int j = 0; j < hDst; ++j) {
    const int64_t y = StoredSourceRow(source, ySrc, hSrc, hDst, j);
    if (y < 0 || y >= rows) continue;
    const uint8_t* row = source.Bits + y * DibRowBytes(source.Width, source.BitCount);
    for (int i = 0; i < wDst; ++i) {
      const int64_t x = xSrc + static_cast<int64_t>(i) * wSrc / wDst;
      if (x < 0 || x >= source.Width) continue;
      uint32_t value;
      if (source.BitCount == 1) {
        value = index_values[(row[x >> 3] >> (7 - (x & 7))) & 1];
      } else {
        const uint8_t* p = row + 3 * x;
        value = bitmap_.ColorToValue(toolkit::RGB(p[2], p[1], p[0]));
      }
      PlotValue(clip, xDst + i, yDst + j, value, mode);
    }
  }
  return hSrc;
}

}  // namespace snaphook::gdi
