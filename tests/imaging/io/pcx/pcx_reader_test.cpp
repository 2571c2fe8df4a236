// The PCX reader on the fixtures pcxtoppm cannot check (built byte by byte
// by tests/data/pcx/make_fixtures.py) and on the rules of the header:
// palettes, resolution, the layouts reported.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/view/ieview.h"
#include "tests/imaging/io/pcx/pcx_test_support.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

using Row = std::vector<std::vector<int>>;

std::vector<int> Grey(int v) { return {v, v, v}; }

Row RowOf(TIEBitmap& bitmap, int y) {
  Row row;
  for (int x = 0; x < bitmap.Width(); ++x) row.push_back(RgbAt(bitmap, x, y));
  return row;
}

TEST(PcxReader, FixturesDecodeToWhatTheirBytesSay) {
  struct Case {
    const char* file;
    int y;
    Row row;
  };
  const std::vector<int> black{0, 0, 0};
  const std::vector<int> first{0, 1, 2};  // palette entry 0 of short-bytes-per-line.pcx
  const Case cases[] = {
      // A run of 12 fills the first line and 4 bytes of the second.
      {"run-across-lines.pcx", 0, Row(8, Grey(7))},
      {"run-across-lines.pcx", 1, {Grey(7), Grey(7), Grey(7), Grey(7), Grey(1), Grey(2), Grey(3), Grey(4)}},
      // A run of 20 passes the last line's end: it stops there.
      {"run-across-lines.pcx", 2, Row(8, Grey(9))},
      {"stored-rgb24.pcx", 0, {{10, 40, 70}, {20, 50, 80}, {30, 60, 90}}},
      {"stored-rgb24.pcx", 1, {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}},
      {"bits2.pcx", 0, {black, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, black}},
      // Bytes-per-line 2 for 6 pixels: the rest of the row reads as index 0.
      {"short-bytes-per-line.pcx", 0, {{15, 16, 17}, {18, 19, 20}, first, first, first, first}},
      {"short-bytes-per-line.pcx", 1, {{21, 22, 23}, {24, 25, 26}, first, first, first, first}},
  };
  const StreamDecoder decode = ComponentDecoder(ioftPCX);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " row " + std::to_string(c.y));
    const Bytes file = ReadBytes(FixturePath(std::string("pcx/") + c.file));
    ExpectDecodesEveryWay(file, decode);
    PcxDecoded decoded = DecodePcx(file);
    ASSERT_FALSE(decoded.aborted);
    EXPECT_EQ(RowOf(*decoded.bitmap, c.y), c.row);
  }
}

TEST(PcxReader, ResolutionZeroOnEitherAxisGivesTheScreensOnBoth) {
  PcxDecoded decoded = DecodePcx(ReadBytes(FixturePath("pcx/stored-rgb24.pcx")));
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(decoded.params->DpiX, ScreenDpiX());
  EXPECT_EQ(decoded.params->DpiY, ScreenDpiY());
  PcxDecoded stated = DecodePcx(ReadBytes(FixturePath("pcx/pal8.pcx")));
  EXPECT_NE(stated.params->DpiX, 0);
}

TEST(PcxReader, ParametersAndColourMapsFollowTheLayout) {
  struct Expected {
    const char* file;
    int bits, samples, colours;
    TIEPixelLayout layout;
  };
  const Expected expected[] = {
      // 1 bit in 4 planes reads as 4 bits in one sample.
      {"pillow-tests/pcx/p_4_planes.pcx", 4, 1, 16, ieplRGB24},
      {"pillow-tests/pcx/odd_stride.pcx", 8, 1, 256, ieplRGB24},
      {"pillow-tests/pcx/pil184.pcx", 1, 1, 2, ieplBilevel},
      // No 0x0C marker before the last 768 bytes: a grey ramp, no colour map.
      {"pillow-tests/pcx/01r_00.pcx", 8, 1, 0, ieplRGB24},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.file);
    PcxDecoded decoded = DecodePcx(ReadBytes(SharedTestData(e.file)));
    ASSERT_FALSE(decoded.aborted);
    EXPECT_EQ(decoded.params->BitsPerSample, e.bits);
    EXPECT_EQ(decoded.params->SamplesPerPixel, e.samples);
    EXPECT_EQ(decoded.params->ColorMapCount(), e.colours);
    EXPECT_EQ(decoded.bitmap->PixelLayout(), e.layout);
  }
  // Three planes of 8 bits carry no colour map.
  PcxDecoded rgb = DecodePcx(ReadBytes(FixturePath("pcx/rgb24-odd-width.pcx")));
  EXPECT_EQ(rgb.params->SamplesPerPixel, 3);
  EXPECT_EQ(rgb.params->ColorMapCount(), 0);
}

TEST(PcxReader, AMarkerInsideThePixelDataIsAPixel) {
  // 770 stored bytes: byte 1 is 0x0C and lies 769 bytes from the end.
  Bytes file = ReadBytes(FixturePath("pcx/stored-rgb24.pcx"));
  file.resize(128);
  file[2] = 0;     // stored
  file[3] = 8;     // bits
  file[8] = 0x01;  // xmax 769
  file[9] = 0x03;
  file[10] = file[11] = 0;  // ymax 0
  file[65] = 1;             // planes
  file[66] = 0x02;          // bytes per line 770
  file[67] = 0x03;
  for (int i = 0; i < 770; ++i) file.push_back(static_cast<uint8_t>(i == 1 ? 0x0C : i % 200));
  PcxDecoded decoded = DecodePcx(file);
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(RgbAt(*decoded.bitmap, 1, 0), Grey(12));
  EXPECT_EQ(RgbAt(*decoded.bitmap, 769, 0), Grey(169));
  EXPECT_EQ(decoded.params->ColorMapCount(), 0);
}

TEST(PcxReader, SizeBoundsTheDataAndParameterReadsAllocateNothing) {
  const Bytes file = ReadBytes(FixturePath("pcx/rgb24-odd-width.pcx"));
  // The image ends where Size says, even though the stream goes on.
  EXPECT_TRUE(DecodePcx(file, false, static_cast<int64_t>(file.size()) - 20).aborted);
  EXPECT_FALSE(DecodePcx(file, false, static_cast<int64_t>(file.size())).aborted);
  PcxDecoded params = DecodePcx(ReadBytes(FixturePath("pcx/bad/bomb.pcx")), true);
  EXPECT_EQ(params.params->Width, 65535);
  EXPECT_EQ(params.bitmap->Width(), 0);
}

// A 24-bit run-length file of `width` x `height` whose data is `codes`.
Bytes Rgb24File(int width, int height, const Bytes& codes) {
  Bytes file(128, 0);
  file[0] = 10;  // manufacturer
  file[1] = 5;   // version
  file[2] = 1;   // run-length
  file[3] = 8;   // bits per pixel
  file[8] = static_cast<uint8_t>(width - 1);
  file[9] = static_cast<uint8_t>((width - 1) >> 8);
  file[10] = static_cast<uint8_t>(height - 1);
  file[11] = static_cast<uint8_t>((height - 1) >> 8);
  file[65] = 3;  // planes
  file[66] = static_cast<uint8_t>(width);
  file[67] = static_cast<uint8_t>(width >> 8);
  file.insert(file.end(), codes.begin(), codes.end());
  return file;
}

// Random code streams, longer than what the reader holds at once, in the
// mix of a photograph: stretches of literals, stretches of single bytes of
// 192 or more, runs of 0 to 63 that carry over line ends. Each must give
// what the coding's plain definition gives.
TEST(PcxReader, RandomCodeStreamsDecodeAsTheCodingSays) {
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (const int width : {151, 700}) {
    SCOPED_TRACE(width);
    const int height = 600;
    const size_t needed = size_t{3} * width * height;
    Bytes codes;
    Bytes plain;  // the lines' bytes, every plane
    while (plain.size() < needed) {
      const uint32_t kind = std::min(next() % 8 / 3, 2u);  // literals, single bytes, long runs: 3:3:2
      for (uint32_t n = next() % (kind == 2 ? 8 : 40); n > 0; --n) {
        if (kind == 0) {
          const auto value = static_cast<uint8_t>(next() % 0xC0);
          codes.push_back(value);
          plain.push_back(value);
        } else {
          const uint32_t count = kind == 1 ? 1 : next() % 64;
          const auto value = static_cast<uint8_t>(kind == 1 ? 0xC0 + next() % 64 : next());
          codes.push_back(static_cast<uint8_t>(0xC0 | count));
          codes.push_back(value);
          plain.insert(plain.end(), count, value);
        }
      }
    }
    if (width == 700) {
      ASSERT_GT(codes.size(), size_t{300000});
    }
    PcxDecoded decoded = DecodePcx(Rgb24File(width, height, codes));
    ASSERT_FALSE(decoded.aborted);
    for (int y = 0; y < height; ++y) {
      const uint8_t* line = plain.data() + size_t{3} * width * y;
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(RgbAt(*decoded.bitmap, x, y), (std::vector<int>{line[x], line[width + x], line[2 * width + x]}))
            << x << ", " << y;
    }
    // Cut short: the lines before the cut stay, the rest is black.
    const size_t cut = codes.size() / 2;
    PcxDecoded truncated = DecodePcx(Rgb24File(width, height, Bytes(codes.begin(), codes.begin() + cut)));
    EXPECT_TRUE(truncated.aborted);
    EXPECT_EQ(RowOf(*truncated.bitmap, 1), RowOf(*decoded.bitmap, 1));
    EXPECT_EQ(RowOf(*truncated.bitmap, height - 1), Row(width, Grey(0)));
  }
}

TEST(PcxReader, ReusesAPictureOfTheSameSizeWithoutKeepingItsPixels) {
  const Bytes file = ReadBytes(FixturePath("pcx/rgb24-odd-width.pcx"));  // 13 x 5
  TIEBitmap bitmap;
  bitmap.Allocate(13, 5, ieplRGB24);
  bitmap.Fill(0x7F);
  bitmap.AlphaChannel();
  const uint8_t* storage = bitmap.RowPointer(0);
  toolkit::TMemoryStream stream;
  stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()) - 20);  // the last row is cut short
  stream.SetPosition(0);
  TIOParamsVals params;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  ReadPcxStream(stream, bitmap, params, false, progress, 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(bitmap.RowPointer(0), storage);
  EXPECT_FALSE(bitmap.HasAlphaChannel());
  EXPECT_EQ(RgbAt(bitmap, 12, 4), Grey(0));
  EXPECT_EQ(RgbAt(bitmap, 0, 0), RgbAt(*DecodePcx(file).bitmap, 0, 0));
}

}  // namespace
}  // namespace snaphook::testing
