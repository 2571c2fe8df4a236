// The quantizer over the library's pictures: TIEBitmap in every storage
// location and layout, and toolkit bitmaps with the gray-ramp shortcut.

#include <gtest/gtest.h>

#include <vector>

#include "imaging/io/quantize/iequantizer.h"
#include "imaging/storage/iebitmap.h"
#include "platform/gdi/bitmap.h"

namespace snaphook {
namespace {

// Each component wraps modulo 256 through the cast, so the pattern repeats rather than saturating.
// For example, x = 10 and y = 3 give a first component of 370 + 15 = 385, stored as 129.
TIEColorTriple PatternColour(int x, int y) {
  return CreateRGB(static_cast<uint8_t>(x * 37 + y * 5), static_cast<uint8_t>(y * 23 + x),
                   static_cast<uint8_t>((x ^ y) * 11));
}

// A 41 x 29 RGB24 picture in `location` (threshold 0 keeps even this small
// picture in a mapped file).
std::unique_ptr<TIEBitmap> PatternPicture(TIEBitmapLocation location) {
  auto bitmap = std::make_unique<TIEBitmap>(0);
  bitmap->SetLocation(location);
  bitmap->Allocate(41, 29, ieplRGB24);
  for (int y = 0; y < 29; ++y) {
    // Rows are written as arrays of TIEColorTriple, which relies on ieplRGB24 rows holding packed
    // blue, green, red triples.
    auto* row = reinterpret_cast<TIEColorTriple*>(bitmap->RowPointer(y));
    for (int x = 0; x < 41; ++x) row[x] = PatternColour(x, y);
  }
  return bitmap;
}

// A reference quantizer built from a tightly packed buffer of the same pixels fixes the expected
// palette and indices. Each storage location must reproduce both, entry for entry and pixel for
// pixel. The test runs with 40 colours and with 256, so both engines are covered.
TEST(QuantizerPictures, EveryLocationGivesThePaletteOfThePlainPixels) {
  std::vector<TIEColorTriple> plain;
  for (int y = 0; y < 29; ++y) {
    for (int x = 0; x < 41; ++x) plain.push_back(PatternColour(x, y));
  }
  for (int colours : {40, 256}) {
    // The stride of 41 x 3 = 123 bytes has no row padding, matching the vector's packing.
    BgrPixelBuffer source(reinterpret_cast<const uint8_t*>(plain.data()), 41, 29, 41 * 3);
    std::vector<TIEColorTriple> expected(colours);
    TIEQuantizer reference(source, expected.data(), colours);
    for (TIEBitmapLocation location : {ieblMemory, ieblMappedFile, ieblTBitmap}) {
      SCOPED_TRACE(testing::Message() << colours << " colours, location " << int(location));
      auto picture = PatternPicture(location);
      // If the bitmap had landed elsewhere, the comparison would not exercise the requested
      // storage.
      ASSERT_EQ(picture->Location(), location);
      std::vector<TIEColorTriple> palette(colours);
      TIEQuantizer quantizer(*picture, palette.data(), colours);
      EXPECT_EQ(palette, expected);
      for (const TIEColorTriple& c : plain) {
        ASSERT_EQ(quantizer.PaletteIndexOf(c), reference.PaletteIndexOf(c));
      }
    }
  }
}

// Pictures that do not hold triples are read as the colours they show.
TEST(QuantizerPictures, OtherLayoutsAreReadAsTheirColours) {
  // Each Gray16 pixel is two bytes: the low byte is 0x7F and the high byte is 40 or 200. The
  // expected greys of 40 and 200 show that the high byte is the one that counts.
  TIEBitmap gray;
  gray.Allocate(8, 2, ieplGray16);
  for (int y = 0; y < 2; ++y) {
    uint8_t* row = gray.RowPointer(y);
    for (int x = 0; x < 8; ++x) {
      row[2 * x] = 0x7F;
      row[2 * x + 1] = y == 0 ? 40 : 200;
    }
  }
  TIEColorTriple palette[4];
  TIEQuantizer quantizer(gray, palette, 4);
  ASSERT_EQ(quantizer.ColorCount(), 2);
  // Only two distinct greys exist, so two of the four entries are used, darker first.
  EXPECT_EQ(palette[0], CreateRGB(40, 40, 40));
  EXPECT_EQ(palette[1], CreateRGB(200, 200, 200));

  TIEBitmap indexed;
  indexed.Allocate(3, 1, ieplPalette8);
  // Only entries 7 and 9 are set, and the pixels use only those.
  indexed.Palette()[7] = CreateRGB(255, 0, 0);
  indexed.Palette()[9] = CreateRGB(0, 0, 255);
  uint8_t* row = indexed.RowPointer(0);
  row[0] = 7;
  row[1] = 9;
  row[2] = 7;
  TIEQuantizer colours(indexed, palette, 4);
  ASSERT_EQ(colours.ColorCount(), 2);
  // The expected 248 is 255 with its lowest three bits cleared, while the zero components stay
  // zero.
  EXPECT_EQ(palette[colours.PaletteIndexOf(CreateRGB(255, 0, 0))], CreateRGB(248, 0, 0));
  EXPECT_EQ(palette[colours.PaletteIndexOf(CreateRGB(0, 0, 255))], CreateRGB(0, 0, 248));
}

// Pixel (x, y) gets grey y x 16 + x, so each of the 256 levels appears exactly once. For example,
// (3, 2) is 35.
void FillGrayToolkitBitmap(gdi::TBitmap& bitmap) {
  bitmap.SetPixelFormat(gdi::pf24bit);
  bitmap.SetSize(16, 16);
  for (int y = 0; y < 16; ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < 16; ++x, p += 3) p[0] = p[1] = p[2] = static_cast<uint8_t>(y * 16 + x);
  }
}

TEST(QuantizerPictures, GrayToolkitBitmapTakesTheGrayRampOnlyForTwoHundredFiftySixColours) {
  gdi::TBitmap bitmap;
  FillGrayToolkitBitmap(bitmap);
  std::vector<TIEColorTriple> palette(256);
  TIEQuantizer ramp(bitmap, palette.data(), 256);
  // With 256 colours and an all-grey toolkit bitmap, the palette is the identity ramp, and each
  // grey maps to its own value.
  EXPECT_TRUE(ramp.GrayScale());
  for (int v = 0; v < 256; ++v) {
    const auto g = static_cast<uint8_t>(v);
    EXPECT_EQ(palette[v], CreateRGB(g, g, g));
    EXPECT_EQ(ramp.PaletteIndexOf(CreateRGB(g, g, g)), v);
  }

  std::vector<TIEColorTriple> other(255);
  // With 255 colours the ramp cannot hold every level, and the shortcut is not taken.
  EXPECT_FALSE(TIEQuantizer(bitmap, other.data(), 255).GrayScale());

  // The same pixels in a TIEBitmap go through the neural engine.
  TIEBitmap picture;
  picture.CopyFromTBitmap(bitmap);
  EXPECT_FALSE(TIEQuantizer(picture, palette.data(), 256).GrayScale());

  // One coloured pixel is enough to lose the shortcut.
  bitmap.ScanLine(3)[7 * 3] = 1;
  // Pixel (7, 3) now has a first byte of 1 while the other two stay 55.
  EXPECT_FALSE(TIEQuantizer(bitmap, palette.data(), 256).GrayScale());
}

}  // namespace
}  // namespace snaphook
