// Nearest neighbour for every layout, and the area-averaging reduction of
// bilevel pictures.

#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/processing/resample.h"
#include "tests/imaging/processing/pixel_buffer.h"

namespace snaphook {
namespace {

using resampling::RowFormat;
using testing::PixelBuffer;

TEST(ResampleNearest, PicksTruncatedPositionsInEveryLayout) {
  // 5 x 4 -> 3 x 6: columns Trunc(5/3 x i) = 0, 1, 3; rows Trunc(4/6 x j) = 0, 0, 1, 2, 2, 3.
  const int columns[] = {0, 1, 3};
  const int rows[] = {0, 0, 1, 2, 2, 3};
  for (RowFormat format : {RowFormat::Bilevel, RowFormat::Gray8, RowFormat::Gray16, RowFormat::Bgr24}) {
    SCOPED_TRACE(int(format));
    PixelBuffer source(5, 4, format);
    uint32_t seed = 3;
    for (auto& byte : source.Bytes) byte = testing::NoiseByte(seed);
    PixelBuffer target(3, 6, format);
    ResampleNearestRows(source.Rows(), target.Rows());
    const int bytes = resampling::BitsPerPixelOf(format) / 8;
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 3; ++i) {
        if (format == RowFormat::Bilevel) {
          EXPECT_EQ(target.Bit(i, j), source.Bit(columns[i], rows[j])) << i << "," << j;
        } else {
          EXPECT_TRUE(std::equal(target.Row(j) + i * bytes, target.Row(j) + (i + 1) * bytes,
                                 source.Row(rows[j]) + columns[i] * bytes))
              << i << "," << j;
        }
      }
  }
}

TEST(ResampleNearest, ClearsBitsAsWellAsSettingThem) {
  PixelBuffer source(2, 1, RowFormat::Bilevel);
  source.SetBit(1, 0, true);
  PixelBuffer target(4, 1, RowFormat::Bilevel, 0xFF);
  ResampleNearestRows(source.Rows(), target.Rows());
  EXPECT_EQ(target.Row(0)[0] & 0xF0, 0x30);  // 0, 0, 1, 1; the padding bits are not ours
}

TEST(ResampleNearest, IgnoresMismatchedOrEmptyPictures) {
  PixelBuffer source(4, 4, RowFormat::Gray8, 9);
  PixelBuffer other(2, 2, RowFormat::Bgr24, 0x77);
  ResampleNearestRows(source.Rows(), other.Rows());
  PixelBuffer empty(0, 0, RowFormat::Bgr24);
  ResampleNearestRows(empty.Rows(), other.Rows());
  EXPECT_TRUE(std::all_of(other.Bytes.begin(), other.Bytes.end(), [](uint8_t b) { return b == 0x77; }));
}

PixelBuffer Checkerboard(int width, int height) {
  PixelBuffer picture(width, height, RowFormat::Bilevel);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.SetBit(x, y, (x + y) % 2 == 0);
  return picture;
}

TEST(ReduceBilevel, CheckerboardHalvedGivesMidGrays) {
  PixelBuffer source = Checkerboard(8, 8);
  PixelBuffer target(4, 4, RowFormat::Bgr24, 0);
  resampling::ReduceBilevelRows(source.Rows(), 0, 0, 7, 7, target.Rows());
  // Window of (0, 0): rows 0..1, columns 0..1 -> 2 of 4 set; of (1, 1): rows and
  // columns 1..3 -> 5 of 9 set.
  EXPECT_EQ(target.At(0, 0), 127);
  EXPECT_EQ(target.At(1, 1), 255 * 5 / 9);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_GE(target.At(x, y), 100);
      EXPECT_LE(target.At(x, y), 155);
      EXPECT_TRUE(target.At(x, y, 0) == target.At(x, y, 1) && target.At(x, y, 1) == target.At(x, y, 2));
    }
}

TEST(ReduceBilevel, RawRowsAreBottomUpAndPadded) {
  // 3 x 2 source, bottom-up rows of 4 bytes: top row 1 1 1, bottom row 0 0 0.
  const uint8_t rows[8] = {0x00, 0, 0, 0, 0xE0, 0, 0, 0};
  const std::vector<uint8_t> result = ReduceBilevel(rows, 3, 2, 2, 1, 1, 2, 0, 0);
  // 1 x 2 destination: 24-bit rows padded to 4 bytes, bottom row first. The
  // top row's window is source row 0 alone; the bottom row's reaches from
  // Trunc(1 - 0.5) = 0 to Trunc(1 + 0.5) = 1, half white.
  ASSERT_EQ(result.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(result.begin(), result.begin() + 3), (std::vector<uint8_t>{127, 127, 127}));
  EXPECT_EQ(std::vector<uint8_t>(result.begin() + 4, result.begin() + 7), (std::vector<uint8_t>{255, 255, 255}));

  EXPECT_TRUE(ReduceBilevel(rows, 3, 2, 0, 1, 1, 2, 0, 0).empty());
  EXPECT_TRUE(ReduceBilevel(rows, 3, 2, 1, 0, 1, 2, 0, 0).empty());
}

TEST(ReduceBilevel, WindowsStayInsideTheSourceForAnyRectangle) {
  // A rectangle reaching past the picture must neither read outside it nor
  // write a value that is not an average of real pixels. All pixels are white.
  const int width = 32, height = 3;
  std::vector<uint8_t> rows(4 * height, 0xFF);  // exactly the picture, so overreads trip the sanitizer
  struct Rect {
    int X0, Y0, X1, Y1;
  };
  const Rect rects[] = {{0, 0, 31, 2}, {20, 1, 60, 9}, {-9, -5, 40, 30}, {31, 2, 31, 2}};
  for (const Rect& r : rects) {
    const auto result = ReduceBilevel(rows.data(), width, height, 2, 5, r.Y1, r.X1, r.Y0, r.X0);
    ASSERT_EQ(result.size(), 2u * 16);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 15; ++x) EXPECT_EQ(result[y * 16 + x], 255) << r.X0 << "," << r.Y0 << " byte " << x;
  }
  // An inverted rectangle covers nothing.
  EXPECT_TRUE(ReduceBilevel(rows.data(), width, height, 2, 5, 1, 2, 0, 5).empty());
}

TEST(ReduceBilevel, IgnoresEmptyOrUnsuitablePictures) {
  PixelBuffer source = Checkerboard(4, 4);
  PixelBuffer gray(4, 4, RowFormat::Gray8);
  PixelBuffer empty(0, 2, RowFormat::Bgr24);
  PixelBuffer target(2, 2, RowFormat::Bgr24, 0x42);
  resampling::ReduceBilevelRows(gray.Rows(), 0, 0, 3, 3, target.Rows());
  resampling::ReduceBilevelRows(source.Rows(), 0, 0, 3, 3, empty.Rows());
  PixelBuffer grayTarget(2, 2, RowFormat::Gray8, 0x42);
  resampling::ReduceBilevelRows(source.Rows(), 0, 0, 3, 3, grayTarget.Rows());
  EXPECT_TRUE(std::all_of(target.Bytes.begin(), target.Bytes.end(), [](uint8_t b) { return b == 0x42; }));
  EXPECT_TRUE(std::all_of(grayTarget.Bytes.begin(), grayTarget.Bytes.end(), [](uint8_t b) { return b == 0x42; }));
}

}  // namespace
}  // namespace snaphook
