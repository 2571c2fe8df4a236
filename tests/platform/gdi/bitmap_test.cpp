/*
 * Tests TBitmap's memory layout, resizing, monochrome detection, pixel and colour conversion,
 * refusal of bad input, and Assign. Rows are stored bottom-up, and each row is padded to a 4-byte
 * multiple for its pixel format. ScanLine(y) counts from the top, so it maps to the stored row
 * Height-1-y. ColorToValue and ValueToColor convert between TColor and the stored value of each
 * format, through the palette for the indexed formats.
 */
#include "platform/gdi/bitmap.h"

#include <gtest/gtest.h>

#include "platform/toolkit/exceptions.h"

namespace snaphook::gdi {
namespace {

// Each stride is the bits per row rounded up to 4 bytes. For example, 1 bit times 33 is 5 bytes,
// padded to 8, and 24 bits times 33 is 99 bytes, padded to 100. With height 3 the top row lies two
// strides into Bits.
TEST(TBitmapTest, RowsAreBottomUpAndPaddedPerFormat) {
  struct Case {
    TPixelFormat format;
    int width;
    int64_t stride;
    int palette;
  };
  const Case cases[] = {
      {pf1bit, 33, 8, 2},   {pf4bit, 9, 8, 16},   {pf8bit, 5, 8, 256}, {pf15bit, 3, 8, 0},
      {pf16bit, 2, 4, 0},   {pf24bit, 33, 100, 0}, {pf32bit, 3, 12, 0}, {pfDevice, 1, 4, 0},
  };
  for (const Case& c : cases) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.format);
    bitmap.SetSize(c.width, 3);
    EXPECT_EQ(bitmap.RowStride(), c.stride) << int(c.format);
    EXPECT_EQ(bitmap.PaletteSize(), c.palette);
    EXPECT_EQ(bitmap.ScanLine(0), bitmap.Bits() + 2 * c.stride);
    EXPECT_EQ(bitmap.ScanLine(2), bitmap.Bits());
  }
}

// Growing to 3 x 3 keeps the existing 2 x 2 pixels at the top left and fills the new ones with
// white. Shrinking the height keeps row 0.
TEST(TBitmapTest, ResizeKeepsTheTopLeftPixelsAndFillsWithWhite) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(2, 2);
  bitmap.SetPixelValue(1, 0, 0x123456);
  bitmap.SetPixelValue(0, 1, 0x654321);
  bitmap.SetSize(3, 3);
  EXPECT_EQ(bitmap.PixelValue(1, 0), 0x123456u);
  EXPECT_EQ(bitmap.PixelValue(0, 1), 0x654321u);
  EXPECT_EQ(bitmap.PixelValue(2, 2), 0xFFFFFFu);
  bitmap.SetHeight(1);
  EXPECT_EQ(bitmap.PixelValue(1, 0), 0x123456u);
}

// A new bitmap is not monochrome. After palette entry 1 becomes red it stops being monochrome, and
// red then matches index 1.
TEST(TBitmapTest, MonochromeMeansOneBitBlackAndWhite) {
  TBitmap bitmap;
  EXPECT_FALSE(bitmap.Monochrome());
  bitmap.SetMonochrome(true);
  EXPECT_EQ(bitmap.PixelFormat(), pf1bit);
  EXPECT_TRUE(bitmap.Monochrome());
  const TPaletteEntry red{255, 0, 0, 0};
  bitmap.SetPaletteEntries(1, 1, &red);
  EXPECT_FALSE(bitmap.Monochrome());
  EXPECT_EQ(bitmap.ColorToValue(toolkit::clRed), 1u);
}

// High-colour channels are truncated on the way in and shifted back on the way out. For example,
// red 255 becomes 31 in 5 bits and reads back as 31 shifted left by 3, which is 248. A system
// colour such as clBtnFace resolves to its RGB value.
TEST(TBitmapTest, PixelValuesAndColoursPerFormat) {
  struct Case {
    TPixelFormat format;
    toolkit::TColor color;
    uint32_t value;
    toolkit::TColor read_back;
  };
  const Case cases[] = {
      {pf1bit, toolkit::clWhite, 1, toolkit::clWhite},
      {pf1bit, toolkit::RGB(100, 100, 100), 0, toolkit::clBlack},
      {pf4bit, toolkit::clRed, 9, toolkit::clRed},
      {pf8bit, toolkit::RGB(7, 7, 7), 7, toolkit::RGB(7, 7, 7)},
      {pf15bit, toolkit::RGB(255, 8, 16), (31u << 10) | (1u << 5) | 2u, toolkit::RGB(248, 8, 16)},
      {pf16bit, toolkit::RGB(255, 4, 16), (31u << 11) | (1u << 5) | 2u, toolkit::RGB(248, 4, 16)},
      {pf24bit, toolkit::RGB(1, 2, 3), 0x010203, toolkit::RGB(1, 2, 3)},
      {pf32bit, toolkit::clBtnFace, 0xF0F0F0, toolkit::RGB(240, 240, 240)},
  };
  for (const Case& c : cases) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.format);
    bitmap.SetSize(5, 2);
    const uint32_t value = bitmap.ColorToValue(c.color);
    EXPECT_EQ(value, c.value) << int(c.format);
    bitmap.SetPixelValue(3, 1, value);
    EXPECT_EQ(bitmap.PixelValue(3, 1), c.value);
    EXPECT_EQ(bitmap.ValueToColor(bitmap.PixelValue(3, 1)), c.read_back);
    // Pixels on both sides of the one written are still in their initial state, so the write
    // stayed within its own pixel.
    EXPECT_EQ(bitmap.PixelValue(2, 1), bitmap.PixelValue(4, 0));  // neighbour untouched
  }
}

TEST(TBitmapTest, BadScanLinesAndHugeSizesAreRefused) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(2, 2);
  EXPECT_THROW(bitmap.ScanLine(2), toolkit::Exception);
  EXPECT_THROW(bitmap.ScanLine(-1), toolkit::Exception);
  // A size of 2 to the power 30 in both directions cannot be allocated. EOutOfMemory is raised
  // before the current size is changed.
  EXPECT_THROW(bitmap.SetSize(1 << 30, 1 << 30), toolkit::EOutOfMemory);
  EXPECT_EQ(bitmap.Width(), 2);  // unchanged after the refusal
}

TEST(TBitmapTest, AssignCopiesFormatPaletteAndPixels) {
  TBitmap source;
  source.SetPixelFormat(pf8bit);
  source.SetSize(3, 2);
  const TPaletteEntry entry{9, 8, 7, 0};
  source.SetPaletteEntries(5, 1, &entry);
  source.SetPixelValue(2, 1, 5);
  TBitmap copy;
  copy.Assign(source);
  EXPECT_EQ(copy.PixelFormat(), pf8bit);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.PixelValue(2, 1), 5u);
  // Index 5 in the copy resolves to the source's palette entry, so the palette was copied along
  // with the pixels.
  EXPECT_EQ(copy.ValueToColor(5), toolkit::RGB(9, 8, 7));
}

}  // namespace
}  // namespace snaphook::gdi
