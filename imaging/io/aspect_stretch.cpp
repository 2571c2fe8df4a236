/*
 * Resizes a TIEBitmap or TIEMask into another one whose size is already set, by nearest neighbour
 * or bilinear sampling. Each picture becomes a Plane, holding its size, bits per pixel and a
 * function that returns a row pointer, so bitmaps and masks share the same loops. Source rows are
 * copied into a buffer before use. Empty sizes or differing depths leave the target untouched, and
 * the filtered forms run only on RGB24 bitmaps or 8-bit masks.
 */
#include "imaging/io/aspect_stretch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"

namespace snaphook {

namespace {

using RowOf = std::function<uint8_t*(int y)>;

struct Plane {
  int width;
  int height;
  int bits;  // 1, 8, 16 or 24
  RowOf row;
};

Plane PlaneOf(TIEBitmap& bitmap) {
  return {bitmap.Width(), bitmap.Height(), bitmap.BitsPerPixel(),
          [&bitmap](int y) { return bitmap.RowPointer(y); }};
}

Plane PlaneOf(const TIEMask& mask) {
  return {mask.Width(), mask.Height(), mask.BitsPerPixel(),
          [&mask](int y) { return const_cast<uint8_t*>(mask.RowPointer(y)); }};
}

int SourceIndex(int target_index, int source_extent, int target_extent) {
  // Computed as floor(t·s/T) in 64 bits to avoid overflow. For example, target index 4 of 5 over a
  // source of 3 gives 12/5 = 2. Because t < T, the result is always below s.
  return static_cast<int>(int64_t{target_index} * source_extent / target_extent);
}

void NearestRows(const Plane& source, const Plane& target) {
  if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return;
  if (source.bits != target.bits) return;
  const int bytes = source.bits / 8;
  std::vector<uint8_t> source_row;
  for (int y = 0; y < target.height; ++y) {
    const uint8_t* from = source.row(SourceIndex(y, source.height, target.height));
    // Copy the row: a mapped-file picture's row pointer lasts only until the next call.
    source_row.assign(from, from + (int64_t{source.width} * source.bits + 7) / 8);
    uint8_t* to = target.row(y);
    for (int x = 0; x < target.width; ++x) {
      const int sx = SourceIndex(x, source.width, target.width);
      if (source.bits == 1) {
        // For sx = 10 the code reads byte 1 with mask 0x20. Bit x of the target is then set or
        // cleared, and the other bits in that byte are kept.
        const bool white = (source_row[sx >> 3] & (0x80 >> (sx & 7))) != 0;
        const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
        to[x >> 3] = static_cast<uint8_t>(white ? (to[x >> 3] | bit) : (to[x >> 3] & ~bit));
      } else {
        std::memcpy(to + int64_t{x} * bytes, source_row.data() + int64_t{sx} * bytes, static_cast<size_t>(bytes));
      }
    }
  }
}

// Bilinear sampling of `channels` interleaved 8-bit channels.
void LinearRows(const Plane& source, const Plane& target, int channels) {
  if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return;
  const auto position = [](int t, int s_extent, int t_extent) {
    // This maps pixel centres onto each other. With source 4 and target 8, t = 0 gives −0.25,
    // clamped to 0; t = 3 gives 1.25, so y0 = 1 and the weight is 0.25.
    const double p = (t + 0.5) * s_extent / t_extent - 0.5;
    return p < 0 ? 0.0 : p;
  };
  std::vector<uint8_t> upper, lower;
  for (int y = 0; y < target.height; ++y) {
    const double py = position(y, source.height, target.height);
    const int y0 = std::min(static_cast<int>(py), source.height - 1);
    // At the last row or column, the second sample repeats the edge pixel.
    const int y1 = std::min(y0 + 1, source.height - 1);
    const double fy = py - y0;
    const uint8_t* r0 = source.row(y0);
    // Both neighbouring rows are copied before reading, because each row pointer may last only
    // until the next row call.
    upper.assign(r0, r0 + int64_t{source.width} * channels);
    const uint8_t* r1 = source.row(y1);
    lower.assign(r1, r1 + int64_t{source.width} * channels);
    uint8_t* to = target.row(y);
    for (int x = 0; x < target.width; ++x) {
      const double px = position(x, source.width, target.width);
      const int x0 = std::min(static_cast<int>(px), source.width - 1);
      const int x1 = std::min(x0 + 1, source.width - 1);
      const double fx = px - x0;
      for (int c = 0; c < channels; ++c) {
        const double top = upper[x0 * channels + c] * (1 - fx) + upper[x1 * channels + c] * fx;
        const double bottom = lower[x0 * channels + c] * (1 - fx) + lower[x1 * channels + c] * fx;
        // Adding 0.5 rounds to the nearest value. Each result is a weighted mix of bytes, so it
        // stays within 0..255.
        to[int64_t{x} * channels + c] = static_cast<uint8_t>(top * (1 - fy) + bottom * fy + 0.5);
      }
    }
  }
}

}  // namespace

void StretchUnfiltered(TIEBitmap& source, TIEBitmap& target) { NearestRows(PlaneOf(source), PlaneOf(target)); }

void ResampleFiltered(TIEBitmap& source, TIEBitmap& target) {
  // Any other layout leaves the target as it was.
  if (source.PixelLayout() != ieplRGB24 || target.PixelLayout() != ieplRGB24) return;
  LinearRows(PlaneOf(source), PlaneOf(target), 3);
}

void StretchMaskUnfiltered(const TIEMask& source, TIEMask& target) {
  NearestRows(PlaneOf(source), PlaneOf(target));
}

void ResampleMaskFiltered(const TIEMask& source, TIEMask& target) {
  // Only 8-bit masks are blended; any other depth leaves the target as it was.
  if (source.BitsPerPixel() != 8 || target.BitsPerPixel() != 8) return;
  LinearRows(PlaneOf(source), PlaneOf(target), 1);
}

}  // namespace snaphook
