// Box splitting (palettes below 128 colours): results worked out by hand
// from the splitting rules on pictures small enough to follow.

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "imaging/io/quantize/box_split_engine.h"
#include "imaging/io/quantize/iequantizer.h"
#include "tests/imaging/io/quantize/quantize_test_support.h"

namespace snaphook {
namespace {

using testing::Append;
using testing::MarkedPalette;
using testing::RowPicture;

TEST(BoxSplitQuantizer, SingleColourGivesOneEntryRoundedDownToItsCell) {
  RowPicture picture(7, 5, CreateRGB(200, 100, 50));
  auto source = picture.Source();
  auto palette = MarkedPalette(16);
  TIEQuantizer quantizer(source, palette.data(), 16);

  EXPECT_FALSE(quantizer.GrayScale());
  EXPECT_EQ(quantizer.ColorCount(), 1);
  EXPECT_EQ(palette[0], CreateRGB(200, 96, 48));
  for (int i = 1; i < 16; ++i) EXPECT_EQ(palette[i], CreateRGB(1, 2, 3)) << i;
  for (TIEColorTriple c : {CreateRGB(200, 100, 50), CreateRGB(0, 0, 0), CreateRGB(255, 255, 255)}) {
    EXPECT_EQ(quantizer.PaletteIndexOf(c), 0);
  }
}

// Three black pixels and one red: box 0's red mean is 31/4 = 7.75, so the
// cut scan runs from Round(3.875) = 4 to Round(19.875) = 20 and the first
// score (3 / 1 x 7.75^2) is never beaten: the cut is at 5. The other axes hold
// one value and cannot be cut. Both halves shrink to one cell, error 0, so a
// third colour is never made.
TEST(BoxSplitQuantizer, TwoClustersSplitOnRedAndStopWhenNoErrorIsLeft) {
  std::vector<TIEColorTriple> pixels;
  Append(pixels, 3, CreateRGB(0, 0, 0));
  Append(pixels, 1, CreateRGB(255, 0, 0));
  RowPicture picture(pixels);
  auto source = picture.Source();
  auto palette = MarkedPalette(3);
  TIEQuantizer quantizer(source, palette.data(), 3);

  ASSERT_EQ(quantizer.ColorCount(), 2);
  EXPECT_EQ(palette[0], CreateRGB(0, 0, 0));
  EXPECT_EQ(palette[1], CreateRGB(248, 0, 0));
  EXPECT_EQ(palette[2], CreateRGB(1, 2, 3));
  EXPECT_EQ(quantizer.PaletteIndexOf(CreateRGB(255, 0, 0)), 1);
  EXPECT_EQ(quantizer.PaletteIndexOf(CreateRGB(248, 7, 7)), 1);
  // Red 247 is cell 30, inside no box after shrinking: index 0.
  EXPECT_EQ(quantizer.PaletteIndexOf(CreateRGB(247, 0, 0)), 0);
}

// Red cells 2 (one pixel), 10 (two) and 20 (one); P = 4.
// First split: mean 10.5, scan 5..21: score 1/3 x 10.5^2 = 36.75 at e = 5,
// then at e = 10 the partial mean is 10 x 2 / 4 = 5 and the score
// 3/1 x 5.5^2 = 90.75 wins: cut 11, left {2, 10} (mean 22/3, Round 7 -> 56),
// right {20} (160).
// Second split (N = 3) of the left box [2, 11): mean 22/3, scan
// Round(4.67) = 5 .. Round(9.17) = 9, best at e = 5: cut 6, left {2} stays
// box 0 (16), right {10} becomes box 2 (80).
TEST(BoxSplitQuantizer, CutsFollowTheScoreAndNewBoxesAreAppended) {
  std::vector<TIEColorTriple> pixels;
  Append(pixels, 1, CreateRGB(16, 0, 0));
  Append(pixels, 2, CreateRGB(80, 0, 0));
  Append(pixels, 1, CreateRGB(160, 0, 0));
  RowPicture picture(pixels);
  struct Case {
    int colours;
    std::vector<TIEColorTriple> expected;
  };
  const Case cases[] = {
      {2, {CreateRGB(56, 0, 0), CreateRGB(160, 0, 0)}},
      {3, {CreateRGB(16, 0, 0), CreateRGB(160, 0, 0), CreateRGB(80, 0, 0)}},
      {16, {CreateRGB(16, 0, 0), CreateRGB(160, 0, 0), CreateRGB(80, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours);
    auto source = picture.Source();
    auto palette = MarkedPalette(c.colours);
    TIEQuantizer quantizer(source, palette.data(), c.colours);
    ASSERT_EQ(quantizer.ColorCount(), static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(palette[i], c.expected[i]) << i;
  }
  // With two boxes, box 0 spans red cells 2..10 (including empty ones) and
  // cells past both boxes fall back to 0, however near box 1 they are.
  auto source = picture.Source();
  TIEColorTriple palette[2];
  TIEQuantizer quantizer(source, palette, 2);
  EXPECT_EQ(quantizer.PaletteIndexOf(CreateRGB(40, 0, 0)), 0);
  EXPECT_EQ(quantizer.PaletteIndexOf(CreateRGB(160, 0, 0)), 1);
  EXPECT_EQ(quantizer.PaletteIndexOf(CreateRGB(200, 0, 0)), 0);
  EXPECT_EQ(quantizer.PaletteIndexOf(CreateRGB(80, 8, 0)), 0);
}

// The corners (0,0,0), (255,0,0), (0,0,255) and (255,0,255): red and blue
// score the same, and the lower axis wins the tie, so the cut is along red
// and each half keeps both blues (mean cell 15.5 -> 16, i.e. 128).
TEST(BoxSplitQuantizer, TiedAxesAreCutAlongTheLowerOne) {
  RowPicture picture({CreateRGB(0, 0, 0), CreateRGB(255, 0, 0), CreateRGB(0, 0, 255), CreateRGB(255, 0, 255)});
  auto source = picture.Source();
  TIEColorTriple palette[2];
  TIEQuantizer quantizer(source, palette, 2);
  ASSERT_EQ(quantizer.ColorCount(), 2);
  EXPECT_EQ(palette[0], CreateRGB(0, 0, 128));
  EXPECT_EQ(palette[1], CreateRGB(248, 0, 128));
}

// Means of exactly one half round to even: red 20.5 -> 20, green 3.5 -> 4,
// blue 4.5 -> 4.
TEST(BoxSplitQuantizer, PaletteMeansRoundHalvesToEven) {
  RowPicture picture({CreateRGB(160, 24, 32), CreateRGB(168, 32, 40)});
  auto source = picture.Source();
  TIEColorTriple palette[1];
  TIEQuantizer quantizer(source, palette, 1);
  ASSERT_EQ(quantizer.ColorCount(), 1);
  EXPECT_EQ(palette[0], CreateRGB(160, 32, 32));
}

// Fewer colours than asked: each comes back as its cell's colour (components
// rounded down to multiples of 8) and maps to that entry.
TEST(BoxSplitQuantizer, FewerColoursThanAskedComeBackAtFiveBitPrecision) {
  const TIEColorTriple colours[] = {CreateRGB(0, 0, 0), CreateRGB(255, 130, 7),
                                    CreateRGB(40, 200, 96), CreateRGB(128, 128, 128),
                                    CreateRGB(17, 250, 250)};
  std::vector<TIEColorTriple> pixels;
  for (int i = 0; i < 5; ++i) Append(pixels, 3 + 5 * i, colours[i]);
  RowPicture picture(pixels);
  auto source = picture.Source();
  auto palette = MarkedPalette(100);
  TIEQuantizer quantizer(source, palette.data(), 100);

  ASSERT_EQ(quantizer.ColorCount(), 5);
  const auto cell_colour = [](TIEColorTriple c) {
    return TIEColorTriple{static_cast<uint8_t>(c.b & 0xF8), static_cast<uint8_t>(c.g & 0xF8),
                          static_cast<uint8_t>(c.r & 0xF8)};
  };
  std::set<std::tuple<int, int, int>> entries;
  for (int i = 0; i < 5; ++i) entries.insert({palette[i].b, palette[i].g, palette[i].r});
  EXPECT_EQ(entries.size(), 5u);
  for (TIEColorTriple c : colours) {
    EXPECT_EQ(palette[quantizer.PaletteIndexOf(c)], cell_colour(c));
  }
  EXPECT_EQ(palette[5], CreateRGB(1, 2, 3));
}

TEST(BoxSplitQuantizer, EmptyPictureGivesBlackAndNoColoursAskedWritesNothing) {
  RowPicture empty(std::vector<TIEColorTriple>{});
  auto source = empty.Source();
  auto palette = MarkedPalette(4);
  TIEQuantizer quantizer(source, palette.data(), 4);
  EXPECT_EQ(quantizer.ColorCount(), 1);
  EXPECT_EQ(palette[0], CreateRGB(0, 0, 0));
  EXPECT_EQ(palette[1], CreateRGB(1, 2, 3));

  RowPicture picture(3, 3, CreateRGB(9, 9, 9));
  for (int colours : {0, -5}) {
    auto s = picture.Source();
    auto untouched = MarkedPalette(1);
    TIEQuantizer none(s, untouched.data(), colours);
    EXPECT_EQ(none.ColorCount(), 0);
    EXPECT_EQ(untouched[0], CreateRGB(1, 2, 3));
    EXPECT_EQ(none.PaletteIndexOf(CreateRGB(9, 9, 9)), 0);
  }
}

// A box one cell wide on an axis is never cut along it: all pixels share red
// and green cells, so every split is along blue and the boxes stay one red
// and one green cell wide.
TEST(BoxSplitQuantizer, SingleCellAxesAreNeverCut) {
  std::vector<TIEColorTriple> pixels;
  for (int blue = 0; blue < 256; blue += 8) Append(pixels, 1 + blue / 64, CreateRGB(100, 60, static_cast<uint8_t>(blue)));
  RowPicture picture(pixels);
  auto source = picture.Source();
  TIEColorTriple palette[8];
  BoxSplitEngine engine(source, palette, 8);
  ASSERT_EQ(engine.ColorCount(), 8);
  for (const auto& box : engine.Boxes()) {
    EXPECT_EQ(box.high[0] - box.low[0], 1);
    EXPECT_EQ(box.high[1] - box.low[1], 1);
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(palette[i].r, 96);
    EXPECT_EQ(palette[i].g, 56);
  }
}

}  // namespace
}  // namespace snaphook
