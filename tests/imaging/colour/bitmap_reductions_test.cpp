// Reductions of 24-bit toolkit bitmaps: to n colours, to black and white, and
// gray regions, with their progress reports.

#include <gtest/gtest.h>

#include <vector>

#include "imaging/colour/colour_operations.h"
#include "imaging/colour/ordered_dither.h"
#include "platform/gdi/bitmap.h"

namespace snaphook {
namespace {

// Sets the 24-bit format before the size, so every row holds packed TIEColorTriple values, then
// fills each pixel from colour.
void FillBitmap(gdi::TBitmap& bitmap, int width, int height, TIEColorTriple (*colour)(int x, int y)) {
  bitmap.SetPixelFormat(gdi::pf24bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<TIEColorTriple*>(bitmap.ScanLine(y));
    for (int x = 0; x < width; ++x) row[x] = colour(x, y);
  }
}

// Reads one pixel; only meaningful for 24-bit bitmaps such as those FillBitmap makes.
TIEColorTriple PixelOf(gdi::TBitmap& bitmap, int x, int y) {
  return reinterpret_cast<TIEColorTriple*>(bitmap.ScanLine(y))[x];
}

// Records every percent that a progress event reports. The handler captures this, so the log must
// outlive every call to it.
struct ProgressLog {
  std::vector<int> percents;
  TIEProgressEvent Handler() {
    return [this](toolkit::TObject*, int percent) { percents.push_back(percent); };
  }
};

// Four colours in a pattern that shifts two places per row, so every row of six pixels holds all
// four.
TIEColorTriple FourColours(int x, int y) {
  static const TIEColorTriple colours[] = {CreateRGB(250, 10, 10), CreateRGB(10, 250, 10),
                                           CreateRGB(10, 10, 250), CreateRGB(130, 130, 130)};
  return colours[(x + 2 * y) % 4];
}

// With room for 16 colours and only four in the picture, each pixel keeps its colour with the low
// three bits of every channel cleared, and the bitmap stays 24-bit. Progress comes once per row:
// for three rows, 100/3.5, 200/3.5 and 300/3.5 truncate to 28, 57 and 85.
TEST(ReduceColors, PixelsTakeTheirPaletteColourAndProgressCountsRows) {
  gdi::TBitmap bitmap;
  FillBitmap(bitmap, 6, 3, FourColours);
  TIEColorTriple palette[16];
  ProgressLog log;
  ReduceColors(bitmap, 16, palette, nullptr, log.Handler());
  EXPECT_EQ(bitmap.PixelFormat(), gdi::pf24bit);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) {
      const TIEColorTriple c = FourColours(x, y);
      const TIEColorTriple reduced = CreateRGB(c.r & 0xF8, c.g & 0xF8, c.b & 0xF8);
      EXPECT_EQ(PixelOf(bitmap, x, y), reduced) << x << "," << y;
    }
  }
  // Trunc(rows x 100 / 3.5).
  EXPECT_EQ(log.percents, (std::vector<int>{28, 57, 85}));
}

// A count of 0 changes no pixel. A bitmap that is not 24-bit keeps its format and its index bytes.
TEST(ReduceColors, LeavesOtherFormatsAndEmptyPalettesAlone) {
  gdi::TBitmap bitmap;
  FillBitmap(bitmap, 4, 2, FourColours);
  ReduceColors(bitmap, 0);
  EXPECT_EQ(PixelOf(bitmap, 0, 0), FourColours(0, 0));
  gdi::TBitmap paletted;
  paletted.SetPixelFormat(gdi::pf8bit);
  paletted.SetSize(4, 2);
  paletted.ScanLine(0)[0] = 77;
  ReduceColors(paletted, 2);
  EXPECT_EQ(paletted.PixelFormat(), gdi::pf8bit);
  EXPECT_EQ(paletted.ScanLine(0)[0], 77);
}

// A 16 by 16 ramp holds every gray level once. With 256 colours, each level survives unchanged and
// the palette receives gray 200 at index 200.
TEST(ReduceColors, GrayBitmapAtTwoHundredFiftySixColoursIsUnchanged) {
  gdi::TBitmap bitmap;
  FillBitmap(bitmap, 16, 16, [](int x, int y) {
    const auto v = static_cast<uint8_t>(16 * y + x);
    return CreateRGB(v, v, v);
  });
  std::vector<TIEColorTriple> palette(256);
  ReduceColors(bitmap, 256, palette.data());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const auto v = static_cast<uint8_t>(16 * y + x);
      ASSERT_EQ(PixelOf(bitmap, x, y), CreateRGB(v, v, v));
    }
  }
  EXPECT_EQ(palette[200], CreateRGB(200, 200, 200));
}

// Gray 128 (dither level 128 div 4 = 32) whitens the cells below 32; white
// stays white everywhere and black stays black.
TEST(ReduceToBlackWhite, DithersIntoAOneBitBlackAndWhiteBitmap) {
  gdi::TBitmap bitmap;
  FillBitmap(bitmap, 20, 10, [](int x, int) {
    // Columns 0 to 15 are gray 128, columns 16 and 17 white, and columns 18 and 19 black.
    const uint8_t v = x < 16 ? 128 : (x < 18 ? 255 : 0);
    return CreateRGB(v, v, v);
  });
  ProgressLog log;
  ReduceToBlackWhite(bitmap, log.Handler());
  ASSERT_EQ(bitmap.PixelFormat(), gdi::pf1bit);
  EXPECT_TRUE(bitmap.Monochrome());
  EXPECT_EQ(bitmap.Width(), 20);
  EXPECT_EQ(bitmap.Height(), 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      // Bit 1 is white: gray cells where the 8 by 8 dither matrix holds less than 32, plus every
      // white cell.
      const bool expected = x < 16 ? kOrderedDither[x % 8][y % 8] < 32 : x < 18;
      ASSERT_EQ(bitmap.PixelValue(x, y), expected ? 1u : 0u) << x << "," << y;
    }
  }
  // One report per row, Trunc(row x 100 / 10.5), so ten rows end at 1000 / 10.5 = 95.2, truncated
  // to 95.
  ASSERT_EQ(log.percents.size(), 10u);
  EXPECT_EQ(log.percents.front(), 9);  // Trunc(100 / 10.5)
  EXPECT_EQ(log.percents.back(), 95);
}

// The rectangle is clipped to the bitmap, and its right and bottom edges are left out, so (-2, 1,
// 99, 4) covers all five columns of rows 1 to 3. Gray 146 is ColorGray of (10, 200, 30).
TEST(GrayRegion, GraysTheClippedRectangleOnly) {
  gdi::TBitmap bitmap;
  FillBitmap(bitmap, 5, 4, [](int, int) { return CreateRGB(10, 200, 30); });
  ProgressLog log;
  // Three rows report 100/2.5 = 40 and 200/2.5 = 80, then 300/2.5 = 120, which is held at 100.
  GrayRegion(bitmap, -2, 1, 99, 4, nullptr, log.Handler());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(PixelOf(bitmap, x, y), y >= 1 ? CreateRGB(146, 146, 146) : CreateRGB(10, 200, 30)) << x << "," << y;
    }
  }
  // Trunc(done x 100 / (3 - 1 + 0.5)), never above 100.
  EXPECT_EQ(log.percents, (std::vector<int>{40, 80, 100}));

  gdi::TBitmap partial;
  FillBitmap(partial, 5, 4, [](int, int) { return CreateRGB(10, 200, 30); });
  // (1, 1, 3, 2) grays only columns 1 and 2 of row 1, which shows that both far edges are
  // excluded.
  GrayRegion(partial, 1, 1, 3, 2);
  EXPECT_EQ(PixelOf(partial, 0, 1), CreateRGB(10, 200, 30));
  EXPECT_EQ(PixelOf(partial, 1, 1), CreateRGB(146, 146, 146));
  EXPECT_EQ(PixelOf(partial, 2, 1), CreateRGB(146, 146, 146));
  EXPECT_EQ(PixelOf(partial, 3, 1), CreateRGB(10, 200, 30));
  EXPECT_EQ(PixelOf(partial, 1, 2), CreateRGB(10, 200, 30));
}

}  // namespace
}  // namespace snaphook
