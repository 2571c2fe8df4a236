// Heckbert's scan-line seed fill: a stack of spans (row, x1..x2, direction)
// whose neighbours on the next row in that direction are still to be
// examined. Each pixel is tested once per span that reaches it, and the marks
// take one bit per pixel, so a region that covers a whole photograph costs
// an eighth of a byte per pixel plus a stack that grows with the region's
// width, not with its area.
#include "imaging/processing/region_fill.h"

#include <algorithm>
#include <bit>
#include <new>

#include "imaging/core/checked_size.h"
#include "platform/gdi/bitmap.h"

namespace snaphook::region {

TBitRows::TBitRows(int64_t width, int64_t height)
    : width_(width), height_(height), stride_((width + 63) / 64) {
  const auto words = CheckedMul(stride_, height_, kMaxImageBytes / sizeof(uint64_t));
  if (!words) throw std::bad_alloc();
  words_.assign(static_cast<size_t>(*words), 0);
}

int64_t TBitRows::FirstSet(int64_t y, int64_t x) const {
  if (x >= width_) return -1;
  const uint64_t* row = Row(y);
  int64_t w = x >> 6;
  uint64_t bits = row[w] & (~uint64_t{0} << (x & 63));
  while (bits == 0) {
    if (++w >= stride_) return -1;
    bits = row[w];
  }
  return w * 64 + std::countr_zero(bits);
}

bool CanSeed(const gdi::TBitmap& bitmap, int x, int y, int tolerance) {
  return bitmap.PixelFormat() == gdi::pf24bit && tolerance >= 0 && x >= 0 && y >= 0 &&
         x < bitmap.Width() && y < bitmap.Height();
}

namespace {

struct Span {
  int32_t y;   // the row whose neighbours are examined
  int32_t x1;
  int32_t x2;
  int32_t dy;  // +1 or -1: the row to examine is y + dy
};

// The fill proper. Rows are read through ScanLine, so the bitmap's bottom-up
// storage does not matter.
class SeedFill {
public:
  SeedFill(const gdi::TBitmap& bitmap, int tolerance, TFilledRegion& out)
      : bitmap_(bitmap), tolerance_(tolerance), out_(out), width_(bitmap.Width()),
        height_(bitmap.Height()) {}

  void Run(int x, int y) {
    const uint8_t* s = bitmap_.ScanLine(y) + 3 * x;
    seed_[0] = s[0];
    seed_[1] = s[1];
    seed_[2] = s[2];
    out_.Box = {x, y, x, y};
    stack_.reserve(2 * static_cast<size_t>(width_));
    Push(y, x, x, 1);
    Push(y + 1, x, x, -1);
    while (!stack_.empty()) {
      const Span span = stack_.back();
      stack_.pop_back();
      ScanRow(span.y + span.dy, span.x1, span.x2, span.dy);
    }
  }

private:
  void Push(int y, int x1, int x2, int dy) {
    const int next = y + dy;
    if (next >= 0 && next < height_) stack_.push_back({y, x1, x2, dy});
  }

  bool Fillable(const uint8_t* row, const uint64_t* marks, int x) const {
    return ((marks[x >> 6] >> (x & 63)) & 1u) == 0 && Similar(row + 3 * x, seed_, tolerance_);
  }

  void Mark(uint64_t* marks, int x) { marks[x >> 6] |= uint64_t{1} << (x & 63); }

  void WidenBox(int left, int right, int y) {
    TRegionBox& b = out_.Box;
    b.MinX = std::min(b.MinX, left);
    b.MaxX = std::max(b.MaxX, right);
    b.MinY = std::min(b.MinY, y);
    b.MaxY = std::max(b.MaxY, y);
  }

  // Fills row y from the span x1..x2 of its neighbour row (y - dy) and
  // pushes what is left to examine, including the parts that leak past
  // x1..x2 back towards the neighbour row.
  void ScanRow(int y, int x1, int x2, int dy) {
    const uint8_t* row = bitmap_.ScanLine(y);
    uint64_t* marks = out_.Marks.Row(y);
    int x = x1;
    while (x >= 0 && Fillable(row, marks, x)) Mark(marks, x--);
    int left = x + 1;
    bool skip = x >= x1;
    if (!skip) {
      if (left < x1) Push(y, left, x1 - 1, -dy);
      x = x1 + 1;
    }
    do {
      if (!skip) {
        while (x < width_ && Fillable(row, marks, x)) Mark(marks, x++);
        WidenBox(left, x - 1, y);
        Push(y, left, x - 1, dy);
        if (x > x2 + 1) Push(y, x2 + 1, x - 1, -dy);
      }
      skip = false;
      for (++x; x <= x2 && !Fillable(row, marks, x); ++x) {
      }
      left = x;
    } while (x <= x2);
  }

  const gdi::TBitmap& bitmap_;
  const int tolerance_;
  TFilledRegion& out_;
  const int width_;
  const int height_;
  uint8_t seed_[3] = {0, 0, 0};
  std::vector<Span> stack_;
};

}  // namespace

std::optional<TFilledRegion> FillSimilarRegion(const gdi::TBitmap& bitmap, int x, int y,
                                               int tolerance) {
  if (!CanSeed(bitmap, x, y, tolerance)) return std::nullopt;
  try {
    TFilledRegion region{TBitRows(bitmap.Width(), bitmap.Height()), {}};
    SeedFill(bitmap, tolerance, region).Run(x, y);
    return region;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

TBitRows RegionInBox(const TFilledRegion& region, bool expand) {
  const TRegionBox& b = region.Box;
  TBitRows bits(b.Width(), b.Height());
  for (int y = b.MinY; y <= b.MaxY; ++y) {
    for (int64_t x = region.Marks.FirstSet(y, b.MinX); x >= 0 && x <= b.MaxX;
         x = region.Marks.FirstSet(y, x + 1)) {
      const int64_t bx = x - b.MinX;
      const int64_t by = y - b.MinY;
      if (!expand) {
        bits.Set(bx, by);
        continue;
      }
      for (int64_t ny = std::max<int64_t>(by - 1, 0); ny <= std::min<int64_t>(by + 1, b.Height() - 1); ++ny) {
        for (int64_t nx = std::max<int64_t>(bx - 1, 0); nx <= std::min<int64_t>(bx + 1, b.Width() - 1); ++nx) {
          bits.Set(nx, ny);
        }
      }
    }
  }
  return bits;
}

}  // namespace snaphook::region
