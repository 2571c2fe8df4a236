#pragma once
// Bit-row helpers of the fax coders: rows hold one bit per pixel, most
// significant bit first, padded to whole bytes. A row is described by its
// changing elements: the positions where the colour differs from the pixel
// before (the first pixel counts as following a white one).

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace snaphook::ccitt {

inline size_t FaxRowBytes(int32_t width) { return (static_cast<size_t>(width) + 7) / 8; }

// Sets (value true) or clears bits [begin, end) of `row`.
inline void FillBits(uint8_t* row, int32_t begin, int32_t end, bool value) {
  if (begin >= end) return;
  const int32_t first_byte = begin >> 3;
  const int32_t last_byte = (end - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFFu >> (begin & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - ((end - 1) & 7)));
  if (first_byte == last_byte) {
    const uint8_t mask = head & tail;
    row[first_byte] = value ? row[first_byte] | mask : row[first_byte] & static_cast<uint8_t>(~mask);
    return;
  }
  row[first_byte] = value ? row[first_byte] | head : row[first_byte] & static_cast<uint8_t>(~head);
  if (last_byte > first_byte + 1)
    std::memset(row + first_byte + 1, value ? 0xFF : 0x00, static_cast<size_t>(last_byte - first_byte - 1));
  row[last_byte] = value ? row[last_byte] | tail : row[last_byte] & static_cast<uint8_t>(~tail);
}

// Paints a row from its changing elements: pixels before the first change
// have colour `first_set` (true: bit set), and every change flips it.
// Padding bits after `width` are cleared.
inline void PaintRow(uint8_t* row, int32_t width, const std::vector<int32_t>& changes, bool first_set) {
  const size_t bytes = FaxRowBytes(width);
  std::memset(row, first_set ? 0xFF : 0x00, bytes);
  for (size_t i = 0; i < changes.size(); i += 2) {
    const int32_t begin = changes[i];
    const int32_t end = i + 1 < changes.size() ? changes[i + 1] : width;
    FillBits(row, begin, end, !first_set);
  }
  if (width & 7) row[bytes - 1] &= static_cast<uint8_t>(0xFFu << (8 - (width & 7)));
}

// The first position at or after `from` (below `width`) whose bit is `set`;
// `width` when there is none. Whole bytes of the other value are skipped.
inline int32_t FindBit(const uint8_t* row, int32_t from, int32_t width, bool set) {
  if (from >= width) return width;
  const uint8_t skip = set ? 0x00 : 0xFF;
  int32_t byte = from >> 3;
  uint8_t bits = static_cast<uint8_t>((row[byte] ^ skip) & (0xFFu >> (from & 7)));
  const int32_t last_byte = (width - 1) >> 3;
  while (bits == 0) {
    if (++byte > last_byte) return width;
    bits = static_cast<uint8_t>(row[byte] ^ skip);
  }
  const int32_t position = (byte << 3) + std::countl_zero(bits);
  return position < width ? position : width;
}

// The changing elements of a row, reading the pixel before position 0 as
// not set.
inline void ChangesOf(const uint8_t* row, int32_t width, std::vector<int32_t>& changes) {
  changes.clear();
  bool wanted = true;
  for (int32_t x = FindBit(row, 0, width, wanted); x < width; x = FindBit(row, x, width, wanted)) {
    changes.push_back(x);
    wanted = !wanted;
  }
}

}  // namespace snaphook::ccitt
