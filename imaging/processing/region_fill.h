#pragma once
// The scan-line seed fill behind the magic wand: the 4-connected set of
// pixels whose colour is within a tolerance of the seed's, marked in a bit
// map of the picture's size, with the box that holds it. Pure functions over
// 24-bit BGR rows; nothing here knows about masks or outlines.

#include <cstdint>
#include <optional>
#include <vector>

namespace snaphook {
namespace gdi {
class TBitmap;
}

namespace region {

// One bit per pixel, rows of whole 64-bit words; bit x % 64 of word x / 64.
class TBitRows {
public:
  TBitRows() = default;
  // Zero bits; raises std::bad_alloc (or std::length_error) when the size cannot be had.
  TBitRows(int64_t width, int64_t height);

  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }
  bool Get(int64_t x, int64_t y) const {
    return (words_[Index(x, y)] >> (x & 63)) & 1u;
  }
  // False outside the rows.
  bool GetOrFalse(int64_t x, int64_t y) const {
    return static_cast<uint64_t>(x) < static_cast<uint64_t>(width_) &&
           static_cast<uint64_t>(y) < static_cast<uint64_t>(height_) && Get(x, y);
  }
  void Set(int64_t x, int64_t y) { words_[Index(x, y)] |= uint64_t{1} << (x & 63); }
  const uint64_t* Row(int64_t y) const { return words_.data() + y * stride_; }
  uint64_t* Row(int64_t y) { return words_.data() + y * stride_; }
  int64_t Stride() const { return stride_; }
  // First set bit of row y at or after x, or -1.
  int64_t FirstSet(int64_t y, int64_t x = 0) const;
  uint64_t Bytes() const { return words_.size() * sizeof(uint64_t); }

private:
  size_t Index(int64_t x, int64_t y) const { return static_cast<size_t>(y * stride_ + (x >> 6)); }

  int64_t width_ = 0;
  int64_t height_ = 0;
  int64_t stride_ = 0;
  std::vector<uint64_t> words_;
};

struct TRegionBox {
  int MinX = 0;
  int MinY = 0;
  int MaxX = 0;
  int MaxY = 0;
  int Width() const { return MaxX - MinX + 1; }
  int Height() const { return MaxY - MinY + 1; }
};

struct TFilledRegion {
  TBitRows Marks;  // the picture's size; set = in the region
  TRegionBox Box;
};

// max(|dr|, |dg|, |db|) <= tolerance.
inline bool Similar(const uint8_t* pixel, const uint8_t seed[3], int tolerance) {
  const auto diff = [](int a, int b) { return a > b ? a - b : b - a; };
  const int d0 = diff(pixel[0], seed[0]);
  const int d1 = diff(pixel[1], seed[1]);
  const int d2 = diff(pixel[2], seed[2]);
  return d0 <= tolerance && d1 <= tolerance && d2 <= tolerance;
}

// True for a 24-bit bitmap with (x, y) inside it and a tolerance >= 0: the
// cases in which the wand selects anything.
bool CanSeed(const gdi::TBitmap& bitmap, int x, int y, int tolerance);

// The region around (x, y); nullopt when CanSeed fails or the work bit map
// cannot be allocated.
std::optional<TFilledRegion> FillSimilarRegion(const gdi::TBitmap& bitmap, int x, int y,
                                               int tolerance);

// The region's bits relative to its box (Box.Width() x Box.Height()); with
// `expand` every region pixel also sets its 3 x 3 neighbourhood, clipped to
// the box. Raises std::bad_alloc when the bits cannot be had.
TBitRows RegionInBox(const TFilledRegion& region, bool expand);

}  // namespace region
}  // namespace snaphook
