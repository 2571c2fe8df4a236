/*
 * Converts between GIF index rows and picture rows. Colour frames expand each index through a
 * palette to three bytes per pixel, and bilevel frames pack indexes eight to a byte with the first
 * pixel in the high bit. Transparency only clears mask values, so the caller must fill the mask
 * first.
 */
#include "imaging/io/gif/gif_pixels.h"

#include <cstring>

#include "imaging/storage/iemask.h"

namespace snaphook::gif {

bool IsBlackAndWhite(const ColorTable& table) {
  return table.bits == 0 && table.entries[0] == CreateRGB(0, 0, 0) && table.entries[1] == CreateRGB(255, 255, 255);
}

PaletteLookup::PaletteLookup(const ColorTable& table) {
  for (int i = 0; i < table.Count(); ++i) {
    const TIEColorTriple& c = table.entries[static_cast<size_t>(i)];
    entries_[static_cast<size_t>(i)] = {c.b, c.g, c.r, 0};
  }
}

void PaletteLookup::ExpandRow(const uint8_t* indexes, uint8_t* row, int width) const {
  if (width <= 0) return;
  // The fourth byte of each store lands on the next pixel's first, which
  // that pixel then overwrites; the last pixel is stored in three bytes.
  const int last = width - 1;
  // For width 3 the stores start at 0 and 3 with four bytes and at 6 with three, filling exactly 9
  // bytes, so the row needs no spare byte.
  for (int x = 0; x < last; ++x) std::memcpy(row + 3 * x, entries_[indexes[x]].data(), 4);
  std::memcpy(row + 3 * last, entries_[indexes[last]].data(), 3);
}

void PackBilevelRow(const uint8_t* indexes, uint8_t* row, int width) {
  for (int x = 0; x < width; x += 8) {
    uint8_t byte = 0;
    // For width 10 the second byte takes x 8 and 9 in its two high bits, and its other bits stay
    // 0.
    const int bits = width - x < 8 ? width - x : 8;
    for (int bit = 0; bit < bits; ++bit) {
      if (indexes[x + bit] == 1) byte = static_cast<uint8_t>(byte | (0x80 >> bit));
    }
    row[x / 8] = byte;
  }
}

void SpreadBilevelRow(const uint8_t* row, uint8_t* indexes, int width) {
  for (int x = 0; x < width; ++x) indexes[x] = (row[x / 8] >> (7 - x % 8)) & 1;
}

void MarkTransparent(const uint8_t* indexes, int width, int height, uint8_t transparent, TIEMask& mask) {
  bool any = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = indexes + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* target = mask.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      if (source[x] == transparent) {
        target[x] = 0;
        any = true;
      }
    }
  }
  if (any) mask.Full = false;
}

}  // namespace snaphook::gif
