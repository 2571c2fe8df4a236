#pragma once
// One row of pixels from one layout to another. Conversions to ieplPalette8
// write indexes only; the palette (two entries, a gray ramp, or the
// quantizer's) is the caller's business, and from ieplRGB24 the indexes too.

#include <cstdint>

#include "imaging/core/types.h"

namespace snaphook {

struct RowContext {
  int width;
  // The source palette, for ieplPalette8 sources.
  const TIEColorTriple* palette;
};

// `y` is the row number, for the dither.
using RowConverter = void (*)(const RowContext& context, const uint8_t* in, uint8_t* out, int y);

// Null for pairs that need no row conversion (equal layouts, ieplNone, and
// ieplRGB24 to ieplPalette8).
RowConverter RowConverterFor(TIEPixelLayout from, TIEPixelLayout to);

// 16-bit gray from colour: white gives 65280.
constexpr uint16_t Gray16Of(int red, int green, int blue) {
  return static_cast<uint16_t>((212 * (red << 8) + 713 * (green << 8) + 75 * (blue << 8)) / 1000);
}

}  // namespace snaphook
