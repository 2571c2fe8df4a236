#pragma once
// Row conversions between GIF indexes (one byte per pixel) and picture rows.
// Indexes beyond a colour table show black; nothing here range-checks the
// rows, which callers size from the picture.

#include <array>
#include <cstdint>

#include "imaging/io/gif/gif_format.h"

namespace snaphook {
class TIEMask;
}  // namespace snaphook

namespace snaphook::gif {

// A two-entry table of exactly black then white: the frame is bilevel.
bool IsBlackAndWhite(const ColorTable& table);

// Index to blue, green, red through a table of four-byte entries, so that a
// pixel is one four-byte store.
class PaletteLookup {
public:
  explicit PaletteLookup(const ColorTable& table);
  void ExpandRow(const uint8_t* indexes, uint8_t* row, int width) const;

private:
  std::array<std::array<uint8_t, 4>, kMaxColors> entries_{};
};

// Index 1 becomes a set bit (white), every other index a clear one; bits
// past the last pixel are 0.
void PackBilevelRow(const uint8_t* indexes, uint8_t* row, int width);
// A set bit becomes index 1, a clear one 0.
void SpreadBilevelRow(const uint8_t* row, uint8_t* indexes, int width);

// Sets mask value 0 wherever the index is `transparent`; the mask loses its
// Full flag when any pixel is.
void MarkTransparent(const uint8_t* indexes, int width, int height, uint8_t transparent, TIEMask& mask);

}  // namespace snaphook::gif
