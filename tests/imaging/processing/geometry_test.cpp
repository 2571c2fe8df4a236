// Mirroring, quarter turns and rectangle copies against a per-pixel
// reference, for widths around a byte boundary and both layouts, with the
// picture as its own destination as well.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "imaging/processing/geometry.h"
#include "imaging/storage/ierows.h"
#include "platform/gdi/bitmap.h"

namespace snaphook {
namespace {

// A picture as a grid of values: RGB24 pixels as 0xRRGGBB, bilevel as 0/1.
struct Grid {
  // The picture's size, kept beside the pixels so that a quarter turn, which swaps width and
  // height, compares unequal even when the pixel values line up.
  int width = 0;
  int height = 0;
  // Pixels are stored row by row, so (x, y) is entry y * width + x; in a 3-wide grid, (2, 1) is
  // entry 5.
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  // The defaulted equality compares width, height and every pixel.
  bool operator==(const Grid&) const = default;
};

// In the bilevel pattern, column 0 is always set and other pixels follow a diagonal rule; for
// example, (5, 0) gives 35 % 5 == 0, which is 1. For RGB, x and y feed different shifts, so
// mirrored or turned positions usually hold different values, and the final mask keeps the value
// within 24 bits.
uint32_t PatternPixel(TIEPixelLayout layout, int x, int y) {
  if (layout == ieplBilevel) return ((x * 7 + y * 3) % 5 == 0 || x == 0) ? 1 : 0;
  return static_cast<uint32_t>((x * 37 + 5) << 16 | (y * 53 + 11) << 8 | ((x * y) & 0xFF)) & 0xFFFFFF;
}

void Fill(TIEBitmap& bitmap, int width, int height, TIEPixelLayout layout) {
  bitmap.Allocate(width, height, layout);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      const uint32_t value = PatternPixel(layout, x, y);
      if (layout == ieplBilevel) {
        IESetBit(row, x, value != 0);
      } else {
        // The low byte goes first. GridOf reads the three bytes back in the same order, so a
        // filled picture's grid equals PatternPixel exactly.
        row[3 * x] = value & 0xFF;
        row[3 * x + 1] = (value >> 8) & 0xFF;
        row[3 * x + 2] = value >> 16;
      }
    }
  }
}

Grid GridOf(TIEBitmap& bitmap) {
  Grid grid{bitmap.Width(), bitmap.Height(), {}};
  for (int y = 0; y < grid.height; ++y) {
    const uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < grid.width; ++x) {
      // Any layout other than bilevel is read as three bytes per pixel, which holds only for the
      // RGB24 pictures these tests build.
      grid.pixels.push_back(bitmap.PixelLayout() == ieplBilevel
                                ? (IEGetBit(row, x) ? 1u : 0u)
                                : static_cast<uint32_t>(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16));
    }
  }
  return grid;
}

// The expected picture: size, and for each destination pixel its source.
Grid Expected(int width, int height, const std::function<uint32_t(int, int)>& pixel) {
  // Values are pushed in row order, matching Grid::At.
  Grid grid{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) grid.pixels.push_back(pixel(x, y));
  return grid;
}

// apply changes the bitmap in place. expected maps the grid taken before apply to the grid it must
// leave.
struct Case {
  const char* name;
  std::function<void(TIEBitmap&)> apply;
  std::function<Grid(const Grid&)> expected;
};

std::vector<Case> Cases() {
  // pixel gives, for each destination (x, y), the source value it must hold. same_size keeps the
  // dimensions, and turned swaps them for quarter turns.
  auto same_size = [](auto pixel) {
    return [pixel](const Grid& s) { return Expected(s.width, s.height, [&](int x, int y) { return pixel(s, x, y); }); };
  };
  auto turned = [](auto pixel) {
    return [pixel](const Grid& s) { return Expected(s.height, s.width, [&](int x, int y) { return pixel(s, x, y); }); };
  };
  // For a 3 x 2 source, left puts source (2, 0), the top-right pixel, at destination (0, 0). right
  // puts source (0, 1), the bottom-left pixel, there instead.
  auto left = turned([](const Grid& s, int x, int y) { return s.At(s.width - 1 - y, x); });
  auto right = turned([](const Grid& s, int x, int y) { return s.At(y, s.height - 1 - x); });
  auto half = same_size([](const Grid& s, int x, int y) { return s.At(s.width - 1 - x, s.height - 1 - y); });
  auto identity = same_size([](const Grid& s, int x, int y) { return s.At(x, y); });
  // Every angle here is a multiple of 90 and maps to one of four results: 270 behaves as -90
  // (right), -270 and 450 as 90 (left), and 360 as no change.
  auto rotate = [](double angle) { return [angle](TIEBitmap& b) { EXPECT_TRUE(Rotate(b, false, 0, angle)); }; };
  return {
      {"mirror", [](TIEBitmap& b) { Flip(b, kFlipLeftRight); },
       same_size([](const Grid& s, int x, int y) { return s.At(s.width - 1 - x, y); })},
      {"upside down", [](TIEBitmap& b) { Flip(b, kFlipUpsideDown); },
       same_size([](const Grid& s, int x, int y) { return s.At(x, s.height - 1 - y); })},
      {"mirror twice", [](TIEBitmap& b) { Flip(b, kFlipLeftRight); Flip(b, kFlipLeftRight); }, identity},
      {"upside down twice", [](TIEBitmap& b) { Flip(b, kFlipUpsideDown); Flip(b, kFlipUpsideDown); }, identity},
      {"rotate 90", rotate(90), left},
      {"rotate -90", rotate(-90), right},
      {"rotate 270", rotate(270), right},
      {"rotate -270", rotate(-270), left},
      {"rotate 450", rotate(450), left},
      {"rotate 180", rotate(180), half},
      {"rotate -180", rotate(-180), half},
      {"rotate 360", rotate(360), identity},
      {"quarter left onto itself", [](TIEBitmap& b) { RotateQuarterLeft(b, b); }, left},
      {"quarter right onto itself", [](TIEBitmap& b) { RotateQuarterRight(b, b); }, right},
      {"quarter left", [](TIEBitmap& b) { TIEBitmap d; RotateQuarterLeft(b, d); d.TransferTo(b); }, left},
      {"quarter right", [](TIEBitmap& b) { TIEBitmap d; RotateQuarterRight(b, d); d.TransferTo(b); }, right},
  };
}

// Widths 1 and 33 and heights 1 and 40 add single-column, single-row and multi-byte bilevel rows
// to the byte-boundary widths.
TEST(Geometry, EveryOperationMatchesThePerPixelReference) {
  for (const TIEPixelLayout layout : {ieplRGB24, ieplBilevel}) {
    for (const int width : {1, 7, 8, 9, 10, 33}) {
      for (const int height : {1, 3, 40}) {
        for (const Case& test : Cases()) {
          // A small memory threshold puts the larger pictures in a mapped file.
          TIEBitmap bitmap(1024);
          Fill(bitmap, width, height, layout);
          // This is taken before apply because every operation changes the bitmap in place, and
          // the expected grid is derived from it.
          const Grid before = GridOf(bitmap);
          test.apply(bitmap);
          // No operation may change the pixel layout, including a turn onto itself.
          EXPECT_EQ(bitmap.PixelLayout(), layout);
          EXPECT_TRUE(GridOf(bitmap) == test.expected(before))
              << test.name << ", " << width << " x " << height << (layout == ieplBilevel ? " bilevel" : " RGB24");
        }
      }
    }
  }
}

TEST(Geometry, ThreeByTwoTurnsAsDescribed) {
  TIEBitmap bitmap;
  Fill(bitmap, 3, 2, ieplRGB24);
  const Grid source = GridOf(bitmap);
  ASSERT_TRUE(Rotate(bitmap, false, 0, 90));
  Grid turned = GridOf(bitmap);
  EXPECT_EQ(turned.width, 2);
  EXPECT_EQ(turned.height, 3);
  EXPECT_EQ(turned.At(0, 0), source.At(2, 0));  // top-right to top-left
  Fill(bitmap, 3, 2, ieplRGB24);
  ASSERT_TRUE(Rotate(bitmap, false, 0, -90));
  EXPECT_EQ(GridOf(bitmap).At(0, 0), source.At(0, 1));  // bottom-left to top-left
}

TEST(Geometry, OtherAnglesAndLayoutsAreRefusedUnchanged) {
  TIEBitmap bitmap;
  Fill(bitmap, 5, 4, ieplRGB24);
  const Grid before = GridOf(bitmap);
  // Each refusal is checked against the picture's original grid, so a refused call must leave no
  // partial change behind.
  for (const double angle : {45.0, 89.5, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -45.5}) {
    EXPECT_FALSE(Rotate(bitmap, true, 0xFFFFFF, angle)) << angle;
    EXPECT_TRUE(GridOf(bitmap) == before);
  }
  // Huge angles are reduced modulo 360 first (1e300 is a multiple of it).
  EXPECT_TRUE(Rotate(bitmap, false, 0, 1e300));
  EXPECT_TRUE(GridOf(bitmap) == before);
  // Gray8 is outside both supported layouts. Rotate refuses it, and Flip leaves its width and its
  // first byte, 9, as they were.
  TIEBitmap grey;
  grey.Allocate(4, 3, ieplGray8);
  grey.RowPointer(0)[0] = 9;
  EXPECT_FALSE(Rotate(grey, false, 0, 90));
  Flip(grey, kFlipLeftRight);
  EXPECT_EQ(grey.Width(), 4);
  EXPECT_EQ(grey.RowPointer(0)[0], 9);
}

// Rectangle copies of 24-bit and 1-bit toolkit bitmaps, with the rectangle
// given as (x0, y1, x1, y0), cut to the source, and onto the source itself.
TEST(Geometry, CopyTBitmapRectCopiesTheRectangle) {
  for (const gdi::TPixelFormat format : {gdi::pf24bit, gdi::pf1bit}) {
    gdi::TBitmap source;
    source.SetPixelFormat(format);
    source.SetSize(21, 9);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 21; ++x)
        source.SetPixelValue(x, y, format == gdi::pf1bit ? (x + y) % 3 == 0 : static_cast<uint32_t>(x * 1000 + y));
    // The first four fields are the arguments in call order; the last four are the expected cut
    // rectangle within the source.
    struct Rect {
      int x0, y1, x1, y0, left, top, width, height;
    };
    // For {3, 7, 17, 2}: left is 3, top is 2, width is 17 - 3 = 14 and height is 7 - 2 = 5. An
    // all-zero or oversized rectangle gives the whole 21 x 9 picture. When x1 is not past x0, the
    // width is 0.
    for (const Rect r : {Rect{3, 7, 17, 2, 3, 2, 14, 5}, Rect{0, 0, 0, 0, 0, 0, 21, 9},
                         Rect{-4, 100, 30, -1, 0, 0, 21, 9}, Rect{9, 4, 9, 1, 9, 1, 0, 3},
                         Rect{12, 3, 5, 0, 12, 0, 0, 3}}) {
      for (const bool onto_itself : {false, true}) {
        gdi::TBitmap copy;
        copy.Assign(source);
        gdi::TBitmap other;
        // When onto_itself is set, copy is both source and destination. The comparison still uses
        // the untouched source.
        gdi::TBitmap& dest = onto_itself ? copy : other;
        CopyTBitmapRect(copy, dest, r.x0, r.y1, r.x1, r.y0);
        ASSERT_EQ(dest.PixelFormat(), format);
        const int width = std::max(r.width, 0);
        ASSERT_EQ(dest.Width(), width) << r.x0 << "," << r.y0;
        // A zero-width result has its height compared with itself, so neither the height nor any
        // pixel is checked; the loop below also stops at once.
        ASSERT_EQ(dest.Height(), width ? r.height : dest.Height());
        for (int y = 0; y < dest.Height() && width; ++y)
          for (int x = 0; x < width; ++x)
            ASSERT_EQ(dest.PixelValue(x, y), source.PixelValue(r.left + x, r.top + y)) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace snaphook
