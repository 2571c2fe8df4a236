// The harness every codec test stands on: its PNM/PAM reading must agree with
// netpbm's formats, and its every-way decode must catch a decoder that
// depends on how its bytes arrive.

#include "tests/support/codec_harness.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(CodecHarness, ParsesEveryNetpbmKindToTheSameSamples) {
  struct Case {
    const char* name;
    Bytes file;
    int channels;
    std::vector<uint16_t> samples;  // after To8Bit
  };
  Bytes p4 = Text("P4\n# a comment\n3 1\n");
  // 0xA0 is 10100000: its first three bits, most significant first, are 1, 0 and 1.
  p4.push_back(0xA0);  // black, white, black
  Bytes p5 = Text("P5 2 1 65535\n");
  // Two big-endian samples, 0x1234 and 0xFFFF, which To8Bit cuts to their high bytes.
  for (uint8_t b : {0x12, 0x34, 0xFF, 0xFF}) p5.push_back(b);
  Bytes p6 = Text("P6\n1 1\n15\n");
  // With maxval 15, 15 scales to 255, 0 to 0, and 8 to (8 * 255 + 7) / 15 = 136.
  for (uint8_t b : {15, 0, 8}) p6.push_back(b);
  Bytes p7 = Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  for (uint8_t b : {1, 2, 3, 4}) p7.push_back(b);
  const Case cases[] = {
      {"plain bitmap", Text("P1\n3 1\n1 0 1\n"), 1, {0, 255, 0}},
      {"raw bitmap with a comment", p4, 1, {0, 255, 0}},
      {"plain greymap, maxval 3", Text("P2 2 1 3\n0 3\n"), 1, {0, 255}},
      {"16-bit greymap by its high byte", p5, 1, {0x12, 0xFF}},
      {"pixmap, maxval 15", p6, 3, {255, 0, 136}},
      {"PAM with alpha", p7, 4, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Raster> raster = ParsePnm(c.file);
    ASSERT_TRUE(raster.has_value());
    EXPECT_EQ(raster->channels, c.channels);
    EXPECT_EQ(raster->rows, 1);
    EXPECT_EQ(To8Bit(*raster).samples, c.samples);
  }
  // P9 is past P7.
  EXPECT_FALSE(ParsePnm(Text("P9 1 1 255\n")).has_value());
  // Zero width is rejected.
  EXPECT_FALSE(ParsePnm(Text("P5 0 1 255\n")).has_value());
  // Three data bytes against 2-byte rows make one whole row.
  EXPECT_EQ(ParsePnm(Text("P5 2 2 255\nabc"))->rows, 1);  // the data ends inside the second row
}

TEST(CodecHarness, ComparesGreyWithRgbAndReportsTheFirstDifference) {
  Raster grey{2, 1, 1, 255, 1, {10, 20}};
  Raster rgb{2, 1, 3, 255, 1, {10, 10, 10, 20, 20, 21}};
  // The grey side becomes 10, 10, 10, 20, 20, 20; a tolerance of 1 absorbs the 21.
  EXPECT_EQ(CompareRasters(grey, rgb, 1), "");
  // With a tolerance of 0, the first difference is the blue channel of pixel 1.
  EXPECT_EQ(CompareRasters(grey, rgb), "pixel (1, 0) channel 2 is 21, expected 20");
}

TEST(CodecHarness, JpegDecodesTheSameEveryWayThroughTheComponent) {
  const Bytes file = ReadBytes(SharedTestData("libjpeg-turbo-testimages/testorig.jpg"));
  // Each trickled read hands out at most 97 bytes.
  const Decoding whole = ExpectDecodesEveryWay(file, ComponentDecoder(ioftJPEG), 97);
  EXPECT_FALSE(whole.aborted);
  EXPECT_EQ(whole.picture.width, 227);
  EXPECT_EQ(whole.picture.height, 149);
}

}  // namespace
}  // namespace snaphook::testing
