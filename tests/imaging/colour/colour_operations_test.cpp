// Two-colour reduction, bilevel inversion, nearest palette entries and the
// small colour conversions.

#include <gtest/gtest.h>

#include <vector>

#include "imaging/colour/colour_operations.h"
#include "imaging/storage/iebitmap.h"

namespace snaphook {
namespace {

// Bit x of a packed one-bit row, most significant bit first: x = 9 reads byte 1 with mask 0x40.
bool BitAt(const uint8_t* row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

// An RGB24 picture from rows of colour indexes into `colours`.
std::unique_ptr<TIEBitmap> IndexedPicture(TIEBitmapLocation location, const std::vector<std::vector<int>>& rows,
                                          const std::vector<TIEColorTriple>& colours) {
  auto bitmap = std::make_unique<TIEBitmap>(0);
  bitmap->SetLocation(location);
  // The width comes from the first row, so every row of rows must have the same length.
  bitmap->Allocate(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), ieplRGB24);
  for (int y = 0; y < bitmap->Height(); ++y) {
    auto* row = reinterpret_cast<TIEColorTriple*>(bitmap->RowPointer(y));
    for (int x = 0; x < bitmap->Width(); ++x) row[x] = colours[rows[y][x]];
  }
  return bitmap;
}

const TIEColorTriple kBlack = CreateRGB(0, 0, 0);
const TIEColorTriple kWhite = CreateRGB(255, 255, 255);

// The first pixel is white, yet black becomes colour 0 and set bits mark white. Memory and
// mapped-file storage must give the same result.
TEST(ReduceToTwoColours, WhiteFirstStillGivesBlackAsColourZero) {
  const std::vector<std::vector<int>> rows = {{1, 0, 0, 1, 1, 0, 1, 0, 1}, {0, 0, 1, 1, 0, 1, 0, 1, 1}};
  for (TIEBitmapLocation location : {ieblMemory, ieblMappedFile}) {
    auto picture = IndexedPicture(location, rows, {kBlack, kWhite});
    TIEColorTriple c0, c1;
    auto bilevel = ReduceToTwoColours(*picture, c0, c1);
    ASSERT_NE(bilevel, nullptr);
    EXPECT_EQ(bilevel->PixelLayout(), ieplBilevel);
    EXPECT_EQ(c0, kBlack);
    EXPECT_EQ(c1, kWhite);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 9; ++x) EXPECT_EQ(BitAt(bilevel->RowPointer(y), x), rows[y][x] == 1) << x << "," << y;
    }
  }
}

// Colour 0 is the first colour met unless the other is darker by rounded
// gray (halves to even: 12850 / 100 rounds to 128, like 12800 / 100, so
// neither is darker and the order stays).
TEST(ReduceToTwoColours, TheDarkerColourBecomesColourZero) {
  // Green (gray 181) then red (gray 54): red is darker and moves to place 0. The third pair rounds
  // to the same gray, so the first colour met keeps place 0.
  const struct {
    TIEColorTriple first, second;
    bool swapped;
  } cases[] = {
      {CreateRGB(0, 255, 0), CreateRGB(255, 0, 0), true},     // gray 181 then 54
      {CreateRGB(255, 0, 0), CreateRGB(0, 255, 0), false},
      {CreateRGB(0, 158, 204), CreateRGB(101, 129, 190), false},
  };
  for (const auto& c : cases) {
    auto picture = IndexedPicture(ieblMemory, {{0, 1, 1}, {1, 0, 0}}, {c.first, c.second});
    TIEColorTriple c0, c1;
    auto bilevel = ReduceToTwoColours(*picture, c0, c1);
    ASSERT_NE(bilevel, nullptr);
    EXPECT_EQ(c0, c.swapped ? c.second : c.first);
    EXPECT_EQ(c1, c.swapped ? c.first : c.second);
    // Bit 1 always marks colour 1.
    EXPECT_EQ(BitAt(bilevel->RowPointer(0), 0), c.swapped);
    EXPECT_EQ(BitAt(bilevel->RowPointer(1), 0), !c.swapped);
  }
}

// A single colour, or a third colour anywhere, even in a later row, gives no bilevel bitmap.
TEST(ReduceToTwoColours, OneOrThreeColoursGiveNone) {
  const TIEColorTriple red = CreateRGB(255, 0, 0);
  const std::vector<std::vector<std::vector<int>>> pictures = {
      {{0, 0}, {0, 0}},           // one colour
      {{0, 1, 2}, {0, 1, 1}},     // three in the first row
      {{0, 1}, {1, 0}, {2, 0}},   // the third in a later row
  };
  for (const auto& rows : pictures) {
    auto picture = IndexedPicture(ieblMemory, rows, {kBlack, kWhite, red});
    TIEColorTriple c0, c1;
    EXPECT_EQ(ReduceToTwoColours(*picture, c0, c1), nullptr);
  }
}

// Every byte of each row flips, including the padding bits past the eleventh pixel, since the
// checks cover all RowBytes. A second call brings back the original bytes.
TEST(InvertBilevel, ComplementsEveryBitAndTwiceRestores) {
  TIEBitmap picture;
  picture.Allocate(11, 3, ieplBilevel);
  for (int y = 0; y < 3; ++y) {
    uint8_t* row = picture.RowPointer(y);
    for (int i = 0; i < picture.RowBytes(); ++i) row[i] = static_cast<uint8_t>(y * 40 + i * 7);
  }
  InvertBilevel(picture);
  for (int y = 0; y < 3; ++y) {
    for (int i = 0; i < picture.RowBytes(); ++i) ASSERT_EQ(picture.RowPointer(y)[i], static_cast<uint8_t>(~(y * 40 + i * 7)));
  }
  InvertBilevel(picture);
  for (int y = 0; y < 3; ++y) {
    for (int i = 0; i < picture.RowBytes(); ++i) ASSERT_EQ(picture.RowPointer(y)[i], static_cast<uint8_t>(y * 40 + i * 7));
  }
}

// Gives the index of the nearest entry among the first count, the lowest index on a tie; a count
// of 1 or less gives 0.
TEST(NearestPaletteIndex, FirstOfTheNearestEntries) {
  const TIEColorTriple palette[] = {CreateRGB(0, 0, 0), CreateRGB(100, 0, 0), CreateRGB(0, 100, 0),
                                    CreateRGB(90, 10, 0)};
  const struct {
    // rgb holds red in bits 16 to 23, as 0x5A0A00 does for the entry (90, 10, 0).
    int32_t rgb;
    int count, index;
  } cases[] = {
      {0x320000, 4, 0},  // red 50: 50 from black and from red 100; black comes first
      {0x5A0A00, 4, 3},  // exact
      {0x005F00, 4, 2},
      {0x640000, 1, 0},
      {0x640000, 0, 0},
      {0x640000, -3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestPaletteIndex(palette, c.count, c.rgb), c.index) << std::hex << c.rgb;
}

// SwapRedBlue swaps red and blue in place for the given number of entries. A toolkit colour keeps
// red in its low byte, so 0x00332211 is red 0x11 and blue 0x33, and system colours such as
// clWindow are resolved to RGB first. ColorGray of (10, 200, 30) is 146, the gray that GrayRegion
// writes.
TEST(ColourConversions, TriplesToolkitColoursAndGray) {
  TIEColorTriple entries[] = {CreateRGB(1, 2, 3), CreateRGB(200, 100, 0)};
  SwapRedBlue(entries, 2);
  EXPECT_EQ(entries[0], CreateRGB(3, 2, 1));
  EXPECT_EQ(entries[1], CreateRGB(0, 100, 200));

  EXPECT_EQ(ColorToTriple(0x00332211), CreateRGB(0x11, 0x22, 0x33));
  EXPECT_EQ(TripleToColor(CreateRGB(0x11, 0x22, 0x33)), 0x00332211);
  EXPECT_EQ(ColorToTriple(toolkit::clWindow), ColorToTriple(toolkit::ColorToRGB(toolkit::clWindow)));
  EXPECT_EQ(ColorGray(toolkit::RGB(10, 200, 30)), 146);
  EXPECT_EQ(ColorGray(toolkit::clWhite), 255);
  EXPECT_TRUE(SameColor(CreateRGB(1, 2, 3), CreateRGB(1, 2, 3)));
  EXPECT_FALSE(SameColor(CreateRGB(1, 2, 3), CreateRGB(1, 2, 4)));
}

}  // namespace
}  // namespace snaphook
