// The fast bilinear/box path: 17-bit fractions when an axis grows, box
// averages when it shrinks, exact copies between equal sizes.

#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/processing/resample.h"
#include "tests/imaging/processing/pixel_buffer.h"

namespace snaphook {
namespace {

using resampling::RowFormat;
using testing::PixelBuffer;

// Every one of the `height` rows gets the same values, and the width is the number of values.
PixelBuffer GrayRow(std::initializer_list<uint8_t> values, int height = 1) {
  PixelBuffer picture(int(values.size()), height, RowFormat::Gray8);
  for (int y = 0; y < height; ++y) std::copy(values.begin(), values.end(), picture.Row(y));
  return picture;
}

// Reads one channel along a row into ints, so failed comparisons print numbers rather than
// characters.
std::vector<int> RowOf(PixelBuffer& picture, int y = 0, int channel = 0) {
  std::vector<int> values;
  for (int x = 0; x < picture.Width; ++x) values.push_back(picture.At(x, y, channel));
  return values;
}

// The target is filled with 0xEE so that bytes the resampler never writes stay recognisable;
// without a log an empty progress handler is passed.
PixelBuffer Fast(PixelBuffer& source, int width, int height, RowFormat format, testing::ProgressLog* log = nullptr) {
  PixelBuffer target(width, height, format, 0xEE);
  ResampleFastLinearRows(source.Rows(), target.Rows(), log ? log->Handler() : ResampleProgress{});
  return target;
}

TEST(ResampleFastLinear, EqualSizesCopyExactly) {
  for (RowFormat format : {RowFormat::Bgr24, RowFormat::Gray8}) {
    PixelBuffer source(5, 3, format);
    uint32_t seed = 9;
    for (auto& byte : source.Bytes) byte = testing::NoiseByte(seed);
    PixelBuffer target = Fast(source, 5, 3, format);
    // Only the pixel bytes are compared, because the target's row padding keeps its 0xEE fill
    // while the source's padding holds noise.
    for (int y = 0; y < 3; ++y)
      EXPECT_TRUE(std::equal(source.Row(y), source.Row(y) + 5 * (format == RowFormat::Bgr24 ? 3 : 1), target.Row(y)));
  }
}

TEST(ResampleFastLinear, ReductionAveragesOverlappingBoxes) {
  PixelBuffer source = GrayRow({10, 20, 30, 40});
  PixelBuffer target = Fast(source, 2, 1, RowFormat::Gray8);
  EXPECT_EQ(RowOf(target), (std::vector<int>{20, 30}));  // (10 + 20 + 30) div 3, then column 2 alone
}

TEST(ResampleFastLinear, EqualWidthsStillAverageEachPixelWithItsRightNeighbour) {
  // sx = 1 takes the box branch: column i covers i and i + 1, except the last.
  PixelBuffer source = GrayRow({10, 21, 40, 80}, 2);
  // Vertically 2 rows become 4 from identical rows, so every target row is the same; horizontally
  // (10 + 21) / 2 = 15.5 truncates to 15, (21 + 40) / 2 gives 30, (40 + 80) / 2 gives 60, and 80
  // stands alone.
  PixelBuffer target = Fast(source, 4, 4, RowFormat::Gray8);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(RowOf(target, y), (std::vector<int>{15, 30, 60, 80})) << "row " << y;
}

TEST(ResampleFastLinear, EnlargingInterpolatesWithFlooredFractions) {
  struct Case {
    std::initializer_list<uint8_t> Source;
    int Width;
    std::vector<int> Expected;
  };
  const Case cases[] = {
      {{0, 255}, 4, {0, 127, 255, 255}},    // 255 x 65536 / 131072 = 127.5 -> 127
      {{255, 0}, 4, {255, 127, 0, 0}},      // -127.5 floors to -128
      // Positions 0, 0.6, 1.2, 1.8, 2.4: the fractions truncate to 17 bits
      // (0.6 -> 78643 / 131072), so 60 becomes 59.999.. and floors to 59.
      {{0, 100, 200}, 5, {0, 59, 119, 179, 200}},
  };
  for (const Case& c : cases) {
    PixelBuffer source = GrayRow(c.Source);
    PixelBuffer target = Fast(source, c.Width, 1, RowFormat::Gray8);
    EXPECT_EQ(RowOf(target), c.Expected);
  }
}

TEST(ResampleFastLinear, VerticalReductionAveragesRowsWithoutEpsilon) {
  // 6 rows -> 4: sy = 2/3; row j covers rows Trunc(j x 1.5) .. Trunc(min(j + 1, 3) x 1.5).
  PixelBuffer source(1, 6, RowFormat::Gray8);
  const uint8_t column[] = {0, 30, 60, 90, 120, 150};
  for (int y = 0; y < 6; ++y) source.At(0, y) = column[y];
  // Averages with truncation: (0 + 30) / 2 = 15, (30 + 60 + 90) / 3 = 60, (90 + 120) / 2 = 105,
  // and 120 alone; row 2 starts at exactly 2 x 1.5 = 3, with no epsilon pulling it down to row 2.
  PixelBuffer target = Fast(source, 1, 4, RowFormat::Gray8);
  // rows 0..1, 1..3, 3..4, 4..4
  EXPECT_EQ(target.At(0, 0), 15);
  EXPECT_EQ(target.At(0, 1), 60);
  EXPECT_EQ(target.At(0, 2), 105);
  EXPECT_EQ(target.At(0, 3), 120);
}

// Progress is reported before each row, first for the 4 source rows of one pass and then for the 2
// target rows of the other; with unit = 100 / 6.5, about 15.38, the values are 0, 15, 30, 46, 61,
// 76.
TEST(ResampleFastLinear, ReportsEveryRowOfBothPasses) {
  PixelBuffer source(3, 4, RowFormat::Bgr24, 7);
  testing::ProgressLog log;
  Fast(source, 5, 2, RowFormat::Bgr24, &log);
  const double unit = 100.0 / (4 + 2 + 0.5);
  std::vector<int> expected;
  for (int y = 0; y < 4; ++y) expected.push_back(int(y * unit));
  for (int j = 0; j < 2; ++j) expected.push_back(int((4 + j) * unit));
  EXPECT_EQ(log.Values, expected);
}

TEST(ResampleFastLinear, BilevelSourceBecomesGray) {
  // Reduced in both directions: the area average of ReduceBilevel.
  PixelBuffer checker(8, 8, RowFormat::Bilevel);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) checker.SetBit(x, y, (x + y) % 2 == 0);
  // A one-bit source reduced on both axes must equal ReduceBilevelRows over the whole 8x8 area.
  PixelBuffer reduced = Fast(checker, 4, 4, RowFormat::Bgr24);
  PixelBuffer expected(4, 4, RowFormat::Bgr24);
  resampling::ReduceBilevelRows(checker.Rows(), 0, 0, 7, 7, expected.Rows());
  EXPECT_EQ(reduced.Bytes, expected.Bytes);

  // Otherwise both axes interpolate, even the one that shrinks.
  PixelBuffer edge(4, 1, RowFormat::Bilevel);
  edge.SetBit(2, 0, true);
  edge.SetBit(3, 0, true);
  // Width 4 to 3 shrinks and height 1 to 2 grows, so both axes interpolate; at 4/3 the fraction
  // 1/3 truncates to 43690 / 131072, and 255 x 43690 / 131072 is about 84.998, which floors to 84,
  // while 8/3 lies between two 255 pixels.
  PixelBuffer mixed = Fast(edge, 3, 2, RowFormat::Bgr24);  // positions 0, 4/3, 8/3
  for (int y = 0; y < 2; ++y)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(RowOf(mixed, y, c), (std::vector<int>{0, 84, 255})) << y << "," << c;
}

// A zero-width source, and a Gray8 source with a Bgr24 target, must leave every target byte at the
// 0xEE fill.
TEST(ResampleFastLinear, LeavesTheDestinationAloneWithoutPixelsOrWithMixedFormats) {
  PixelBuffer empty(0, 3, RowFormat::Bgr24);
  PixelBuffer gray(3, 3, RowFormat::Gray8, 1);
  for (PixelBuffer* source : {&empty, &gray}) {
    PixelBuffer target = Fast(*source, 2, 2, RowFormat::Bgr24);
    EXPECT_TRUE(std::all_of(target.Bytes.begin(), target.Bytes.end(), [](uint8_t b) { return b == 0xEE; }));
  }
}

// The sizes both enlarge and reduce, with aspect changes, and no rounding may shift a flat colour
// by even one level.
TEST(ResampleFastLinear, ConstantPictureStaysConstant) {
  const std::pair<int, int> sizes[] = {{40, 30}, {9, 7}, {100, 3}, {2, 50}, {17, 13}};
  for (auto [width, height] : sizes) {
    PixelBuffer source(17, 13, RowFormat::Bgr24);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 17; ++x) source.At(x, y, 0) = 10, source.At(x, y, 1) = 128, source.At(x, y, 2) = 250;
    PixelBuffer target = Fast(source, width, height, RowFormat::Bgr24);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_TRUE(target.At(x, y, 0) == 10 && target.At(x, y, 1) == 128 && target.At(x, y, 2) == 250)
            << width << "x" << height << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace snaphook
