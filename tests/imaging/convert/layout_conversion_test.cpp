// Pixel layout conversion: every pair of layouts in memory and in a mapped
// file, the two conversions of a toolkit-bitmap picture and the refusal of
// the others.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "imaging/colour/ordered_dither.h"
#include "imaging/convert/layout_conversion.h"
#include "imaging/io/quantize/iequantizer.h"
#include "imaging/storage/iebitmap.h"
#include "platform/gdi/bitmap.h"

namespace snaphook {
namespace {

constexpr TIEBitmapLocation kStorageLocations[] = {ieblMemory, ieblMappedFile};

// A picture in `location` with every pixel set by `pixel`(row, x) (threshold
// 0 keeps even small pictures in a mapped file).
std::unique_ptr<TIEBitmap> Picture(TIEBitmapLocation location, TIEPixelLayout layout, int width,
                                   int height, const std::function<void(uint8_t*, int, int)>& pixel) {
  auto bitmap = std::make_unique<TIEBitmap>(0);
  bitmap->SetLocation(location);
  bitmap->Allocate(width, height, layout);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap->RowPointer(y);
    std::fill_n(row, bitmap->RowBytes(), uint8_t{0});
    for (int x = 0; x < width; ++x) pixel(row, x, y);
  }
  return bitmap;
}

void SetRgb(uint8_t* row, int x, TIEColorTriple c) { reinterpret_cast<TIEColorTriple*>(row)[x] = c; }
int Gray16At(const uint8_t* row, int x) { return row[2 * x] | (row[2 * x + 1] << 8); }
bool BitAt(const uint8_t* row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

// One colour converted to every other layout: (red 10, green 200, blue 30)
// has gray 14650 div 100 = 146 and 16-bit gray 37624320 div 1000 = 37624;
// white gives 255 and 65280 (not 65535).
TEST(LayoutConversion, ColourToGrayUsesTheIntegerWeights) {
  const struct {
    TIEColorTriple colour;
    int gray8, gray16;
  } cases[] = {{CreateRGB(10, 200, 30), 146, 37624},
               {CreateRGB(255, 255, 255), 255, 65280},
               {CreateRGB(0, 0, 0), 0, 0}};
  for (TIEBitmapLocation location : kStorageLocations) {
    for (const auto& c : cases) {
      auto to8 = Picture(location, ieplRGB24, 3, 2, [&](uint8_t* r, int x, int) { SetRgb(r, x, c.colour); });
      auto to16 = Picture(location, ieplRGB24, 3, 2, [&](uint8_t* r, int x, int) { SetRgb(r, x, c.colour); });
      ASSERT_TRUE(SetPixelLayout(*to8, ieplGray8));
      ASSERT_TRUE(SetPixelLayout(*to16, ieplGray16));
      EXPECT_EQ(to8->PixelLayout(), ieplGray8);
      EXPECT_EQ(to16->RowBytes(), 8);
      EXPECT_EQ(to8->Location(), location);
      for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(to8->RowPointer(y)[2], c.gray8);
        EXPECT_EQ(Gray16At(to16->RowPointer(y), 2), c.gray16);
      }
    }
  }
}

// Gray 128 is dither level 32: white exactly where the matrix cell is below
// 32, half of every 8 x 8 block. The same holds from 16-bit gray 32768
// (level 32768 shr 10 = 32) and from a colour of gray 128.
TEST(LayoutConversion, HalfGrayDithersToHalfOfTheMatrix) {
  const int width = 19;
  const int height = 17;
  for (TIEBitmapLocation location : kStorageLocations) {
    std::unique_ptr<TIEBitmap> sources[] = {
        Picture(location, ieplGray8, width, height, [](uint8_t* r, int x, int) { r[x] = 128; }),
        Picture(location, ieplGray16, width, height,
                [](uint8_t* r, int x, int) { r[2 * x] = 0; r[2 * x + 1] = 128; }),
        Picture(location, ieplRGB24, width, height,
                [](uint8_t* r, int x, int) { SetRgb(r, x, CreateRGB(128, 128, 128)); }),
    };
    for (auto& picture : sources) {
      SCOPED_TRACE(int(picture->PixelLayout()));
      ASSERT_TRUE(SetPixelLayout(*picture, ieplBilevel));
      ASSERT_EQ(picture->RowBytes(), 4);
      int white = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const bool bit = BitAt(picture->RowPointer(y), x);
          ASSERT_EQ(bit, kOrderedDither[x % 8][y % 8] < 32) << x << "," << y;
          white += bit;
        }
      }
      EXPECT_GT(white, 0);
    }
  }
  // Over whole blocks exactly half.
  auto block = Picture(ieblMemory, ieplGray8, 8, 8, [](uint8_t* r, int x, int) { r[x] = 128; });
  ASSERT_TRUE(SetPixelLayout(*block, ieplBilevel));
  int white = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) white += BitAt(block->RowPointer(y), x);
  }
  EXPECT_EQ(white, 32);
}

// White stays white and black stays black through bilevel, so bilevel
// round trips through every other layout give the picture back.
TEST(LayoutConversion, BilevelRoundTripsThroughEveryLayout) {
  const auto checker = [](uint8_t* r, int x, int y) {
    if ((x + y) % 3 == 0) r[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  };
  for (TIEBitmapLocation location : kStorageLocations) {
    for (TIEPixelLayout via : {ieplPalette8, ieplGray8, ieplGray16, ieplRGB24}) {
      SCOPED_TRACE(int(via));
      auto picture = Picture(location, ieplBilevel, 21, 9, checker);
      ASSERT_TRUE(SetPixelLayout(*picture, via));
      ASSERT_TRUE(SetPixelLayout(*picture, ieplBilevel));
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 21; ++x) ASSERT_EQ(BitAt(picture->RowPointer(y), x), (x + y) % 3 == 0) << x << "," << y;
      }
    }
  }
}

TEST(LayoutConversion, BilevelToPaletteGivesTwoEntriesAndTheBitsAsIndexes) {
  auto picture = Picture(ieblMappedFile, ieplBilevel, 10, 3, [](uint8_t* r, int x, int y) {
    if (x == y) r[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  });
  ASSERT_TRUE(SetPixelLayout(*picture, ieplPalette8));
  EXPECT_EQ(picture->PaletteCount(), 256);
  EXPECT_EQ(picture->Palette()[0], CreateRGB(0, 0, 0));
  EXPECT_EQ(picture->Palette()[1], CreateRGB(255, 255, 255));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(picture->RowPointer(y)[x], x == y ? 1 : 0);
  }
}

// Gray pictures become a gray ramp with the level (16-bit: its high byte) as
// index; paletted pictures expand to their palette's colours and grays.
TEST(LayoutConversion, GrayAndPaletteConversions) {
  auto gray16 = Picture(ieblMemory, ieplGray16, 4, 1, [](uint8_t* r, int x, int) {
    r[2 * x] = 0xFF;
    r[2 * x + 1] = static_cast<uint8_t>(x * 60);
  });
  ASSERT_TRUE(SetPixelLayout(*gray16, ieplPalette8));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(gray16->RowPointer(0)[x], x * 60);
  EXPECT_EQ(gray16->Palette()[77], CreateRGB(77, 77, 77));

  auto gray8 = Picture(ieblMappedFile, ieplGray8, 4, 1, [](uint8_t* r, int x, int) { r[x] = static_cast<uint8_t>(x * 70 + 1); });
  ASSERT_TRUE(SetPixelLayout(*gray8, ieplGray16));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Gray16At(gray8->RowPointer(0), x), (x * 70 + 1) << 8);
  ASSERT_TRUE(SetPixelLayout(*gray8, ieplRGB24));
  ASSERT_TRUE(SetPixelLayout(*gray8, ieplGray8));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(gray8->RowPointer(0)[x], x * 70 + 1);

  const TIEColorTriple colours[] = {CreateRGB(10, 200, 30), CreateRGB(255, 255, 255)};
  for (TIEPixelLayout to : {ieplRGB24, ieplGray8, ieplGray16}) {
    auto indexed = Picture(ieblMemory, ieplPalette8, 2, 1, [](uint8_t* r, int x, int) { r[x] = static_cast<uint8_t>(5 + x); });
    indexed->Palette()[5] = colours[0];
    indexed->Palette()[6] = colours[1];
    ASSERT_TRUE(SetPixelLayout(*indexed, to));
    const uint8_t* row = indexed->RowPointer(0);
    if (to == ieplRGB24) {
      EXPECT_EQ(reinterpret_cast<const TIEColorTriple*>(row)[0], colours[0]);
      EXPECT_EQ(reinterpret_cast<const TIEColorTriple*>(row)[1], colours[1]);
    } else if (to == ieplGray8) {
      EXPECT_EQ(row[0], 146);
      EXPECT_EQ(row[1], 255);
    } else {
      EXPECT_EQ(Gray16At(row, 0), 37624);
      EXPECT_EQ(Gray16At(row, 1), 65280);
    }
    EXPECT_EQ(indexed->PaletteCount(), 0);
  }
}

// Colour to palette is the 256-colour quantizer over the picture: its
// palette and its index for every pixel.
TEST(LayoutConversion, ColourToPaletteUsesTheQuantizer) {
  const auto pattern = [](uint8_t* r, int x, int y) {
    SetRgb(r, x, CreateRGB(static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 13), static_cast<uint8_t>(x * y)));
  };
  auto reference = Picture(ieblMemory, ieplRGB24, 30, 20, pattern);
  std::vector<TIEColorTriple> palette(256);
  TIEQuantizer quantizer(*reference, palette.data(), 256);
  for (TIEBitmapLocation location : kStorageLocations) {
    auto picture = Picture(location, ieplRGB24, 30, 20, pattern);
    ASSERT_TRUE(SetPixelLayout(*picture, ieplPalette8));
    ASSERT_EQ(picture->PaletteCount(), 256);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), picture->Palette()));
    for (int y = 0; y < 20; ++y) {
      const auto* source = reinterpret_cast<const TIEColorTriple*>(reference->RowPointer(y));
      std::vector<uint8_t> expected(30);
      for (int x = 0; x < 30; ++x) expected[x] = static_cast<uint8_t>(quantizer.PaletteIndexOf(source[x]));
      const uint8_t* row = picture->RowPointer(y);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), row)) << y;
    }
  }
}

TEST(LayoutConversion, SameLayoutKeepsEverythingAndRealConversionsDropTheAlphaChannel) {
  auto picture = Picture(ieblMemory, ieplGray8, 5, 5, [](uint8_t* r, int x, int) { r[x] = static_cast<uint8_t>(x); });
  picture->AlphaChannel()->Fill(7);
  ASSERT_TRUE(SetPixelLayout(*picture, ieplGray8));
  ASSERT_TRUE(picture->HasAlphaChannel());
  EXPECT_EQ(picture->AlphaChannel()->RowPointer(4)[4], 7);
  ASSERT_TRUE(SetPixelLayout(*picture, ieplRGB24));
  EXPECT_FALSE(picture->HasAlphaChannel());
  EXPECT_EQ(picture->Width(), 5);
  EXPECT_EQ(picture->RowBytes(), 16);
}

TEST(LayoutConversion, EmptyLayoutGainsStorageWithoutConversion) {
  TIEBitmap picture;
  picture.Allocate(6, 4, ieplNone);
  ASSERT_TRUE(SetPixelLayout(picture, ieplRGB24));
  EXPECT_EQ(picture.PixelLayout(), ieplRGB24);
  EXPECT_EQ(picture.Width(), 6);
  EXPECT_EQ(picture.Height(), 4);
  EXPECT_EQ(picture.RowBytes(), 20);
  EXPECT_NE(picture.RowPointer(3), nullptr);
}

// A toolkit-bitmap picture converts between bilevel and colour (rebuilding
// the bitmap, which stays the caller's when attached) and refuses the rest.
TEST(LayoutConversion, ToolkitBitmapConvertsBetweenBilevelAndColourOnly) {
  gdi::TBitmap owned_by_caller;
  owned_by_caller.SetPixelFormat(gdi::pf24bit);
  owned_by_caller.SetSize(9, 9);
  for (int y = 0; y < 9; ++y) {
    uint8_t* p = owned_by_caller.ScanLine(y);
    for (int x = 0; x < 9; ++x, p += 3) {
      // Gray 128 everywhere but a white first column.
      p[0] = p[1] = p[2] = x == 0 ? 255 : 128;
    }
  }
  TIEBitmap picture;
  picture.AttachTBitmap(&owned_by_caller);
  ASSERT_EQ(picture.Location(), ieblTBitmap);
  ASSERT_TRUE(SetPixelLayout(picture, ieplBilevel));
  EXPECT_EQ(picture.PixelLayout(), ieplBilevel);
  EXPECT_EQ(picture.VclBitmap(), &owned_by_caller);
  EXPECT_EQ(owned_by_caller.PixelFormat(), gdi::pf1bit);
  EXPECT_EQ(picture.RowBytes(), 4);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      ASSERT_EQ(BitAt(picture.RowPointer(y), x), x == 0 || kOrderedDither[x % 8][y % 8] < 32) << x << "," << y;
    }
  }
  ASSERT_TRUE(SetPixelLayout(picture, ieplRGB24));
  EXPECT_EQ(owned_by_caller.PixelFormat(), gdi::pf24bit);
  EXPECT_EQ(picture.GetPixelRGB(0, 5), CreateRGB(255, 255, 255));
  // Gray 128 at (8, 0) met cell 0 (white), at (1, 0) cell 48 (black).
  EXPECT_EQ(picture.GetPixelRGB(8, 0), CreateRGB(255, 255, 255));
  EXPECT_EQ(picture.GetPixelRGB(1, 0), CreateRGB(0, 0, 0));

  for (TIEPixelLayout refused : {ieplPalette8, ieplGray8, ieplGray16}) {
    EXPECT_FALSE(SetPixelLayout(picture, refused));
    EXPECT_EQ(picture.PixelLayout(), ieplRGB24);
    EXPECT_EQ(owned_by_caller.PixelFormat(), gdi::pf24bit);
  }
}

}  // namespace
}  // namespace snaphook
