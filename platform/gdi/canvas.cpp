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

bool TCanvas::Visible(int x, int y) const { return ClipRect().Contains(x, y); }

toolkit::TColor TCanvas::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= bitmap_.Width() || y >= bitmap_.Height()) return -1;
  return bitmap_.ValueToColor(bitmap_.PixelValue(x, y));
}

void TCanvas::SetPixel(int x, int y, toolkit::TColor color) {
  PlotValue(x, y, bitmap_.ColorToValue(color), cmSrcCopy);
}

void TCanvas::PlotValue(int x, int y, uint32_t value, TCopyMode mode) {
  if (!Visible(x, y)) return;
  if (mode == cmSrcInvert) value ^= bitmap_.PixelValue(x, y);
  bitmap_.SetPixelValue(x, y, value);
}

void TCanvas::FillRect(const TRect& rect) {
  if (Brush.Style == bsClear) return;
  const TRect area = IntersectRect(rect, ClipRect());
  if (area.IsEmpty()) return;
  // Hatched styles will choose the value per pixel from their pattern here.
  const uint32_t value = bitmap_.ColorToValue(Brush.Color);
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) PlotValue(x, y, value, cmSrcCopy);
  }
}

namespace {

// The colour of source pixel (x, y), y counted from the bottom row of the block.
toolkit::TColor SourceColor(const TDibSource& source, int x, int y_from_bottom) {
  const int rows = std::abs(source.Height);
  const int64_t stride = DibRowBytes(source.Width, source.BitCount);
  const int stored_row = source.Height > 0 ? y_from_bottom : rows - 1 - y_from_bottom;
  const uint8_t* row = source.Bits + stored_row * stride;
  if (source.BitCount == 1) {
    const TPaletteEntry& e = source.Colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
    return toolkit::RGB(e.peRed, e.peGreen, e.peBlue);
  }
  const uint8_t* p = row + 3 * x;
  return toolkit::RGB(p[2], p[1], p[0]);
}

}  // namespace

int TCanvas::StretchDIBits(int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc,
                           int hSrc, const TDibSource& source, TCopyMode mode) {
  if (source.Bits == nullptr || (source.BitCount != 1 && source.BitCount != 24)) return 0;
  if (wDst <= 0 || hDst <= 0 || wSrc <= 0 || hSrc <= 0) return 0;
  const int rows = std::abs(source.Height);
  for (int j = 0; j < hDst; ++j) {
    // Destination row j (from the top) shows source row ySrc + hSrc - 1 - ... from the bottom.
    const int64_t from_top = static_cast<int64_t>(j) * hSrc / hDst;
    const int64_t y = static_cast<int64_t>(ySrc) + hSrc - 1 - from_top;
    if (y < 0 || y >= rows) continue;
    for (int i = 0; i < wDst; ++i) {
      const int64_t x = xSrc + static_cast<int64_t>(i) * wSrc / wDst;
      if (x < 0 || x >= source.Width) continue;
      const toolkit::TColor color = SourceColor(source, static_cast<int>(x), static_cast<int>(y));
      PlotValue(xDst + i, yDst + j, bitmap_.ColorToValue(color), mode);
    }
  }
  return hSrc;
}

}  // namespace snaphook::gdi
