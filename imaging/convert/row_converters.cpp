/*
 * Converters that turn one row of one pixel layout into a row of another, looked up in a
 * [from][to] table that RowConverterFor guards against layouts past ieplRGB24. Each reads width
 * pixels from the source row and writes the target row. RowContext supplies the width and the
 * source palette, and the row index matters only to conversions into bilevel, where it picks the
 * dither column. Bilevel rows are packed most significant bit first, 16-bit gray takes two bytes
 * with the low byte first, and colour rows take three bytes per pixel.
 */
#include "imaging/convert/row_converters.h"

#include <algorithm>

#include "imaging/colour/ordered_dither.h"

namespace snaphook {

namespace {

// Pixel readers: the colour, gray level or dither level of pixel x of a row.
bool BitAt(const uint8_t* in, int x) { return (in[x >> 3] & (0x80 >> (x & 7))) != 0; }

TIEColorTriple PaletteColour(const RowContext& c, const uint8_t* in, int x) {
  // When a row is read without a palette, every index gives black.
  return c.palette ? c.palette[in[x]] : TIEColorTriple{};
}
TIEColorTriple RgbColour(const uint8_t* in, int x) {
  return TIEColorTriple{in[3 * x], in[3 * x + 1], in[3 * x + 2]};
}
// Two bytes per pixel with the low byte first, the order PutGray16 writes.
int Gray16At(const uint8_t* in, int x) { return in[2 * x] | (in[2 * x + 1] << 8); }
// Truncating division keeps the result in 0..255, so white gives 25500 / 100 = 255.
uint8_t Gray8Of(const TIEColorTriple& c) { return static_cast<uint8_t>(GrayWeightSum(c.r, c.g, c.b) / 100); }

// Writers.
void PutGray16(uint8_t* out, int x, int v) {
  out[2 * x] = static_cast<uint8_t>(v);
  out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
}
void PutRgb(uint8_t* out, int x, const TIEColorTriple& c) {
  out[3 * x] = c.b;
  out[3 * x + 1] = c.g;
  out[3 * x + 2] = c.r;
}
TIEColorTriple GrayTriple(int v) {
  const auto g = static_cast<uint8_t>(v);
  return TIEColorTriple{g, g, g};
}

// Bilevel rows are built a byte at a time from the dither level (0..63) of
// each pixel; bits past the width stay 0.
template <typename Level>
void DitherRow(const RowContext& c, uint8_t* out, int y, Level level) {
  // (width + 7) / 8 bytes are cleared: a width of 10 clears 2 bytes, pixel 10 lands in byte 1
  // under mask 0x20, and bits 10..15 stay 0.
  std::fill_n(out, (c.width + 7) / 8, uint8_t{0});
  for (int x = 0; x < c.width; ++x) {
    if (DitheredWhite(level(x), x, y)) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

// From bilevel.
void BilevelToIndex(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  // Indices 0 and 1 match the black and white entries that ConvertRows puts in the target palette.
  for (int x = 0; x < c.width; ++x) out[x] = BitAt(in, x) ? 1 : 0;
}
void BilevelToGray8(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) out[x] = BitAt(in, x) ? 255 : 0;
}
void BilevelToGray16(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) PutGray16(out, x, BitAt(in, x) ? 65535 : 0);
}
void BilevelToRgb(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) PutRgb(out, x, GrayTriple(BitAt(in, x) ? 255 : 0));
}

// From palette.
void PaletteToBilevel(const RowContext& c, const uint8_t* in, uint8_t* out, int y) {
  DitherRow(c, out, y, [&](int x) { return Gray8Of(PaletteColour(c, in, x)) >> 2; });
}
void PaletteToGray8(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) out[x] = Gray8Of(PaletteColour(c, in, x));
}
void PaletteToGray16(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) {
    const TIEColorTriple p = PaletteColour(c, in, x);
    PutGray16(out, x, Gray16Of(p.r, p.g, p.b));
  }
}
void PaletteToRgb(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) PutRgb(out, x, PaletteColour(c, in, x));
}

// From 8-bit gray.
void Gray8ToBilevel(const RowContext& c, const uint8_t* in, uint8_t* out, int y) {
  DitherRow(c, out, y, [&](int x) { return in[x] >> 2; });
}
void Gray8ToIndex(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  // The gray level becomes the index, which matches the ramp palette that ConvertRows writes.
  std::copy_n(in, c.width, out);
}
void Gray8ToGray16(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  // Shifting by 8 maps 255 to 65280, not 65535; Gray16ToGray8 shifts back, so a gray 8 row
  // survives the round trip exactly.
  for (int x = 0; x < c.width; ++x) PutGray16(out, x, in[x] << 8);
}
void Gray8ToRgb(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) PutRgb(out, x, GrayTriple(in[x]));
}

// From 16-bit gray.
void Gray16ToBilevel(const RowContext& c, const uint8_t* in, uint8_t* out, int y) {
  // The top 6 of the 16 bits give the 0..63 dither level: 65535 >> 10 = 63.
  DitherRow(c, out, y, [&](int x) { return Gray16At(in, x) >> 10; });
}
void Gray16ToGray8(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) out[x] = static_cast<uint8_t>(Gray16At(in, x) >> 8);
}
void Gray16ToRgb(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) PutRgb(out, x, GrayTriple(Gray16At(in, x) >> 8));
}

// From colour.
void RgbToBilevel(const RowContext& c, const uint8_t* in, uint8_t* out, int y) {
  DitherRow(c, out, y, [&](int x) { return Gray8Of(RgbColour(in, x)) >> 2; });
}
void RgbToGray8(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) out[x] = Gray8Of(RgbColour(in, x));
}
void RgbToGray16(const RowContext& c, const uint8_t* in, uint8_t* out, int) {
  for (int x = 0; x < c.width; ++x) {
    const TIEColorTriple p = RgbColour(in, x);
    PutGray16(out, x, Gray16Of(p.r, p.g, p.b));
  }
}

// Indexed by [from][to]; 16-bit gray to palette keeps the high byte as index.
constexpr RowConverter kConverters[6][6] = {
    /* none */ {},
    /* bilevel */ {nullptr, nullptr, BilevelToIndex, BilevelToGray8, BilevelToGray16, BilevelToRgb},
    /* palette */ {nullptr, PaletteToBilevel, nullptr, PaletteToGray8, PaletteToGray16, PaletteToRgb},
    /* gray 8 */ {nullptr, Gray8ToBilevel, Gray8ToIndex, nullptr, Gray8ToGray16, Gray8ToRgb},
    /* gray 16 */ {nullptr, Gray16ToBilevel, Gray16ToGray8, Gray16ToGray8, nullptr, Gray16ToRgb},
    /* RGB */ {nullptr, RgbToBilevel, nullptr, RgbToGray8, RgbToGray16, nullptr},
};

}  // namespace

RowConverter RowConverterFor(TIEPixelLayout from, TIEPixelLayout to) {
  // Layouts past ieplRGB24 have no row in the table. Within it, the diagonal, the row for ieplNone
  // and colour to palette are null, so callers must check the result for null.
  if (from > ieplRGB24 || to > ieplRGB24) return nullptr;
  return kConverters[from][to];
}

}  // namespace snaphook
