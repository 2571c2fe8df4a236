#pragma once
// Row length and bit access helpers shared by all image code. Rows follow the
// device-independent-bitmap rules: padded to 4 bytes, 1-bit pixels with the
// leftmost pixel in the most significant bit.

#include <cstdint>

namespace snaphook {

// ((width * bits_per_pixel + 31) div 32) * 4, computed in 64 bits so that no
// width can wrap it around; callers that store it in 32 bits check first.
constexpr int64_t IERowBytes(int64_t width, int64_t bits_per_pixel) {
  return ((width * bits_per_pixel + 31) / 32) * 4;
}

// Bit masks of 1-bit rows, indexed by x mod 8.
inline constexpr uint8_t kIEBitMask[8] = {128, 64, 32, 16, 8, 4, 2, 1};

inline bool IEGetBit(const uint8_t* row, int x) { return (row[x >> 3] & kIEBitMask[x & 7]) != 0; }

inline void IESetBit(uint8_t* row, int x, bool value) {
  if (value) {
    row[x >> 3] |= kIEBitMask[x & 7];
  } else {
    row[x >> 3] &= static_cast<uint8_t>(~kIEBitMask[x & 7]);
  }
}

}  // namespace snaphook
