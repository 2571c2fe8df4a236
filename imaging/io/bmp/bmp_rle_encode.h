#pragma once
// Run-length encoding of one row of palette indexes for RLE8 (one index a
// byte) and RLE4 (one a nibble). Equal neighbours become runs of up to 255;
// everything else gathers in literals of up to 255 pixels, each padded to a
// whole number of 16-bit words; literals of one or two pixels are written as
// runs, which are shorter. The row ends with the end-of-line escape 0, 0.

#include <cstdint>
#include <span>
#include <vector>

namespace snaphook::bmp {

enum class RleKind : uint8_t { kRle8, kRle4 };

// Appends the row's codes to `out`. Indexes must fit the kind (0..15 for RLE4).
void AppendRleRow(std::span<const uint8_t> indexes, RleKind kind, std::vector<uint8_t>& out);

}  // namespace snaphook::bmp
