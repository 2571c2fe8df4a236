/*
 * Draws into a TBitmap pixel by pixel under a clip of three layers: a rectangle intersected with
 * the bitmap, a list of excluded rectangles, and an optional region of rectangles. Visible tests a
 * point against all three, caching the region as sorted, merged runs for the last row asked about;
 * PlotValue uses it and then combines the new value with the destination according to the copy
 * mode. StretchDIBits maps each visible destination pixel back to a pixel of a 1- or 24-bit
 * source, copying bytes directly for plain 24-bit copies.
 */
#include "platform/gdi/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace snaphook::gdi {

TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  // Rectangles that do not overlap give the default rectangle instead of one with crossed edges.
  if (r.IsEmpty()) return {};
  return r;
}

TRect TCanvas::ClipRect() const {
  const TRect whole{0, 0, bitmap_.Width(), bitmap_.Height()};
  // The clip never reaches beyond the bitmap, so pixel writes past its edges are never attempted.
  return has_clip_ ? IntersectRect(whole, clip_) : whole;
}

void TCanvas::SetClipRect(const TRect& rect) {
  has_clip_ = true;
  clip_ = rect;
}

void TCanvas::ResetClip() {
  has_clip_ = false;
  // Exclusions go too, but a clip region stays until ClearClipRegion.
  excluded_.clear();
}

void TCanvas::ExcludeClipRect(const TRect& rect) {
  if (!rect.IsEmpty()) excluded_.push_back(rect);
}

void TCanvas::SetClipRegion(std::vector<TRect> rects) {
  has_region_ = true;
  region_ = std::move(rects);
  // The cached runs belong to the old region and must be rebuilt.
  region_row_valid_ = false;
}

void TCanvas::ClearClipRegion() {
  has_region_ = false;
  region_.clear();
  region_row_valid_ = false;
}

const std::vector<std::pair<int, int>>& TCanvas::RegionRuns(int y) const {
  // Drawing visits a row at a time, so the runs of the last row asked about are reused until y
  // changes.
  if (region_row_valid_ && region_row_ == y) return region_runs_;
  region_runs_.clear();
  for (const TRect& r : region_) {
    if (y >= r.Top && y < r.Bottom && r.Left < r.Right) region_runs_.emplace_back(r.Left, r.Right);
  }
  // Sorting by left edge lets a single pass merge them; touching runs merge too. Example: (2,5),
  // (4,8), (10,12) become (2,8), (10,12).
  std::sort(region_runs_.begin(), region_runs_.end());
  // Overlapping rectangles (a union) become one run, so no pixel is
  // painted twice, which matters to XOR drawing.
  size_t out = 0;
  for (size_t i = 0; i < region_runs_.size(); ++i) {
    if (out > 0 && region_runs_[i].first <= region_runs_[out - 1].second) {
      region_runs_[out - 1].second = std::max(region_runs_[out - 1].second, region_runs_[i].second);
    } else {
      region_runs_[out++] = region_runs_[i];
    }
  }
  region_runs_.resize(out);
  region_row_ = y;
  region_row_valid_ = true;
  return region_runs_;
}

void TCanvas::RestoreClip(const TClipState& state) {
  has_clip_ = state.HasClip;
  clip_ = state.Clip;
  excluded_ = state.Excluded;
  has_region_ = state.HasRegion;
  region_ = state.Region;
  // The cache may describe the region being replaced.
  region_row_valid_ = false;
}

bool TCanvas::Visible(const TRect& clip, int x, int y) const {
  if (!clip.Contains(x, y)) return false;
  for (const TRect& r : excluded_) {
    if (r.Contains(x, y)) return false;
  }
  if (has_region_) {
    const std::vector<std::pair<int, int>>& runs = RegionRuns(y);
    // The first run whose right edge lies past x is the only one that can hold x. Example: with
    // runs (2,8), (10,12), x = 9 finds (10,12), which starts after 9, so the pixel is hidden.
    const auto run = std::upper_bound(runs.begin(), runs.end(), x,
                                      [](int v, const std::pair<int, int>& r) { return v < r.second; });
    return run != runs.end() && run->first <= x;
  }
  return true;
}

void TCanvas::PlotColor(int x, int y, toolkit::TColor color, TCopyMode mode) {
  PlotValue(ClipRect(), x, y, bitmap_.ColorToValue(color), mode);
}

toolkit::TColor TCanvas::Pixel(int x, int y) const {
  // Outside the bitmap the result is -1, whatever the clip.
  if (x < 0 || y < 0 || x >= bitmap_.Width() || y >= bitmap_.Height()) return -1;
  return bitmap_.ValueToColor(bitmap_.PixelValue(x, y));
}

void TCanvas::SetPixel(int x, int y, toolkit::TColor color) {
  PlotValue(ClipRect(), x, y, bitmap_.ColorToValue(color), cmSrcCopy);
}

void TCanvas::PlotValue(const TRect& clip, int x, int y, uint32_t value, TCopyMode mode) {
  if (!Visible(clip, x, y)) return;
  if (mode == cmSrcInvert) {
    // XOR works on the stored values, so drawing the same thing twice restores every format.
    value ^= bitmap_.PixelValue(x, y);
  } else if (mode != cmSrcCopy) {
    // Only 24 and 32-bit values combine bitwise as colours; the pattern is
    // the brush's colour.
    value = ApplyRop3(mode, bitmap_.ColorToValue(Brush.Color), value, bitmap_.PixelValue(x, y)) & 0xFFFFFF;
  }
  bitmap_.SetPixelValue(x, y, value);
}

uint32_t ApplyRop3(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t destination) {
  // Bits 16 to 23 of the raster operation select which of the eight pattern, source, destination
  // combinations contribute. Example: a code with only bit 2 set yields ~pattern & source &
  // ~destination.
  const uint32_t code = (rop >> 16) & 0xFF;
  uint32_t result = 0;
  for (uint32_t term = 0; term < 8; ++term) {
    if (((code >> term) & 1) == 0) continue;
    const uint32_t p = (term & 4) ? pattern : ~pattern;
    const uint32_t s = (term & 2) ? source : ~source;
    const uint32_t d = (term & 1) ? destination : ~destination;
    result |= p & s & d;
  }
  return result;
}

uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t destination) {
  // Binary operations are numbered from 1. Example: 13 gives table 12, bits 4 and 8, so the result
  // is pen & ~destination | pen & destination, the pen itself.
  const uint32_t table = static_cast<uint32_t>(rop2 - 1) & 0xF;
  uint32_t result = 0;
  if (table & 1) result |= ~pen & ~destination;
  if (table & 2) result |= ~pen & destination;
  if (table & 4) result |= pen & ~destination;
  if (table & 8) result |= pen & destination;
  return result;
}

namespace {

// The stored row shown on destination row j: the source rectangle's origin
// is its lower-left corner in a bottom-up block and its upper-left corner in
// a top-down one, as on the platform.
int64_t StoredSourceRow(const TDibSource& source, int ySrc, int hSrc, int hDst, int j) {
  // Scales the destination row to a source offset: hSrc 100, hDst 50, j = 10 gives k = 20;
  // bottom-up with ySrc 0, that is stored row 79.
  const int64_t k = static_cast<int64_t>(j) * hSrc / hDst;
  return source.Height > 0 ? static_cast<int64_t>(ySrc) + hSrc - 1 - k : ySrc + k;
}

}  // namespace

void TCanvas::StretchRowDirect(const TRect& clip, int xDst, int yDst, int wDst, int xSrc,
                               int wSrc, int source_width, const uint8_t* row) {
  // Rows outside the clip are skipped whole.
  if (yDst < clip.Top || yDst >= clip.Bottom) return;
  uint8_t* out = bitmap_.ScanLine(yDst);
  // The clip is turned into a range of destination columns; 64-bit arithmetic keeps far-off
  // origins from overflowing.
  const int first = static_cast<int>(std::clamp<int64_t>(int64_t{clip.Left} - xDst, 0, wDst));
  const int last = static_cast<int>(std::clamp<int64_t>(int64_t{clip.Right} - xDst, 0, wDst));
  for (int i = first; i < last; ++i) {
    const int64_t x = xSrc + static_cast<int64_t>(i) * wSrc / wDst;
    // Source columns outside the row leave the destination pixel unchanged.
    if (x < 0 || x >= source_width) continue;
    const uint8_t* p = row + 3 * x;
    uint8_t* d = out + 3 * (static_cast<int64_t>(xDst) + i);
    d[0] = p[0];
    d[1] = p[1];
    d[2] = p[2];
  }
}

int TCanvas::StretchDIBits(int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc,
                           int hSrc, const TDibSource& source, TCopyMode mode) {
  // Only 1- and 24-bit sources are drawn; anything else, or a missing block, returns 0 without
  // drawing.
  if (source.Bits == nullptr || (source.BitCount != 1 && source.BitCount != 24)) return 0;
  if (wDst <= 0 || hDst <= 0 || wSrc <= 0 || hSrc <= 0) return 0;
  // A negative height marks a top-down source; its row count is the magnitude.
  const int rows = std::abs(source.Height);
  const TRect clip = ClipRect();
  // The two colours of a 1-bit source, already in the destination's format.
  uint32_t index_values[2];
  for (int k = 0; k < 2; ++k) {
    const TPaletteEntry& e = source.Colors[k];
    index_values[k] = bitmap_.ColorToValue(toolkit::RGB(e.peRed, e.peGreen, e.peBlue));
  }
  // A 24-bit copy onto a 24-bit bitmap without exclusions writes the bytes
  // directly: the same pixels, without a colour conversion per pixel.
  const bool direct = mode == cmSrcCopy && source.BitCount == 24 &&
                      bitmap_.PixelFormat() == pf24bit && excluded_.empty() && !has_region_;
  // Only destination pixels inside the clip are visited, so a huge stretch
  // costs no more than the visible part.
  const int j_first = static_cast<int>(std::clamp<int64_t>(int64_t{clip.Top} - yDst, 0, hDst));
  const int j_last = static_cast<int>(std::clamp<int64_t>(int64_t{clip.Bottom} - yDst, 0, hDst));
  const int i_first = static_cast<int>(std::clamp<int64_t>(int64_t{clip.Left} - xDst, 0, wDst));
  const int i_last = static_cast<int>(std::clamp<int64_t>(int64_t{clip.Right} - xDst, 0, wDst));
  for (int j = j_first; j < j_last; ++j) {
    const int64_t y = StoredSourceRow(source, ySrc, hSrc, hDst, j);
    // Rows that map outside the source are skipped.
    if (y < 0 || y >= rows) continue;
    // Source rows use the same 4-byte padding as the bitmap.
    const uint8_t* row = source.Bits + y * DibRowBytes(source.Width, source.BitCount);
    if (direct) {
      StretchRowDirect(clip, xDst, yDst + j, wDst, xSrc, wSrc, source.Width, row);
      continue;
    }
    for (int i = i_first; i < i_last; ++i) {
      const int64_t x = xSrc + static_cast<int64_t>(i) * wSrc / wDst;
      if (x < 0 || x >= source.Width) continue;
      uint32_t value;
      if (source.BitCount == 1) {
        value = index_values[(row[x >> 3] >> (7 - (x & 7))) & 1];
      } else {
        const uint8_t* p = row + 3 * x;
        // Source bytes are blue, green, red, so they are reversed for RGB.
        value = bitmap_.ColorToValue(toolkit::RGB(p[2], p[1], p[0]));
      }
      PlotValue(clip, xDst + i, yDst + j, value, mode);
    }
  }
  // Successful calls return the source height.
  return hSrc;
}

}  // namespace snaphook::gdi
