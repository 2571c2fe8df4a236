#pragma once
// Size arithmetic for pictures: every row length, image size and offset is
// computed in 64 bits and checked, so a hostile header can never make a
// size wrap around.

#include <cstdint>
#include <limits>
#include <optional>

namespace snaphook {

// Largest single picture buffer we agree to allocate or map (also guards the
// 64-bit products below against overflow).
inline constexpr uint64_t kMaxImageBytes = uint64_t{1} << 40;  // 1 TiB
// Largest width or height any reader accepts.
inline constexpr int64_t kMaxDimension = 1 << 20;

// ((width * bits + 31) / 32) * 4, or nullopt when it does not fit an int32.
constexpr std::optional<int64_t> CheckedRowBytes(int64_t width, int64_t bits_per_pixel) {
  if (width < 0 || bits_per_pixel < 0 || width > std::numeric_limits<int32_t>::max() ||
      bits_per_pixel > 64) {
    return std::nullopt;
  }
  const int64_t row = ((width * bits_per_pixel + 31) / 32) * 4;
  if (row > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return row;
}

// a * b, or nullopt on overflow or when either is negative or the product exceeds `limit`.
constexpr std::optional<uint64_t> CheckedMul(int64_t a, int64_t b, uint64_t limit = kMaxImageBytes) {
  if (a < 0 || b < 0) return std::nullopt;
  const auto ua = static_cast<uint64_t>(a);
  const auto ub = static_cast<uint64_t>(b);
  if (ua != 0 && ub > limit / ua) return std::nullopt;
  return ua * ub;
}

constexpr bool PlausibleDimensions(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension;
}

}  // namespace snaphook
