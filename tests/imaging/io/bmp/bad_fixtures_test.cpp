// Our own fixtures (tests/data/bmp, made by make_fixtures.py) through the
// I/O component every way: the good ones give the pixels their bytes
// describe, every file in bad/ is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/codec_harness.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  uint16_t r, g, b;
};

// The colours of one row, left to right.
std::vector<Rgb> RowOf(const Raster& raster, int y) {
  const Raster rgb = ToRgb(To8Bit(raster));
  std::vector<Rgb> row;
  for (int x = 0; x < rgb.width; ++x) row.push_back({rgb.At(x, y, 0), rgb.At(x, y, 1), rgb.At(x, y, 2)});
  return row;
}

bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

Rgb Grey(int index) { return {uint16_t(17 * index), uint16_t(17 * index), uint16_t(17 * index)}; }
const Rgb kBlack{0, 0, 0};

TEST(BmpFixtures, GoodFixturesDecodeToWhatTheirBytesSay) {
  struct Case {
    const char* file;
    int y;  // 0 the top row
    std::vector<Rgb> row;
  };
  const Case cases[] = {
      // bottom row: a run of 4 x index 1, then black
      {"rle8-delta-literal-clipped-run.bmp", 3, {Grey(1), Grey(1), Grey(1), Grey(1), kBlack, kBlack, kBlack, kBlack}},
      // literal 5 6 7, the rest black
      {"rle8-delta-literal-clipped-run.bmp", 2, {Grey(5), Grey(6), Grey(7), kBlack, kBlack, kBlack, kBlack, kBlack}},
      // the delta skips x 3 and 4; the run of 20 fills x 5..7 only
      {"rle8-delta-literal-clipped-run.bmp", 1, {kBlack, kBlack, kBlack, kBlack, kBlack, Grey(9), Grey(9), Grey(9)}},
      {"rle8-delta-literal-clipped-run.bmp", 0, std::vector<Rgb>(8, kBlack)},
      {"rle4-runs-and-literal.bmp", 1, {Grey(1), Grey(15), Grey(1), Grey(15), Grey(1), Grey(2), Grey(3), Grey(4)}},
      {"rle4-runs-and-literal.bmp", 0, std::vector<Rgb>(8, Grey(7))},
      {"masks-565-after-40-byte-header.bmp", 1, {{255, 0, 0}, {0, 255, 0}}},
      {"masks-565-after-40-byte-header.bmp", 0, {{0, 0, 255}, {255, 255, 255}}},
      {"masks-inside-v5-header.bmp", 0, {{0x11, 0x22, 0x00}, {0x44, 0x55, 0x00}}},
      {"top-down-24-bit.bmp", 0, {{0, 0, 255}}},
      {"top-down-24-bit.bmp", 1, {{255, 0, 0}}},
      {"core-header-4-bit.bmp", 0, {Grey(1), Grey(15), Grey(8)}},
      {"pal1-red-and-blue.bmp", 0,
       {{0, 0, 255}, {255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}, {255, 0, 0},
        {0, 0, 255}}},
  };
  const StreamDecoder decode = ComponentDecoder(ioftBMP);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " row " + std::to_string(c.y));
    const Decoding decoding = ExpectDecodesEveryWay(ReadBytes(FixturePath(fs::path("bmp") / c.file)), decode);
    ASSERT_FALSE(decoding.aborted);
    EXPECT_TRUE(RowOf(decoding.picture, c.y) == c.row);
  }
}

TEST(BmpFixtures, EveryBadFixtureIsRefused) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(FixturePath("bmp/bad"))) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  const StreamDecoder decode = ComponentDecoder(ioftBMP);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_TRUE(ExpectDecodesEveryWay(ReadBytes(file), decode).aborted);
  }
}

}  // namespace
}  // namespace snaphook::testing
