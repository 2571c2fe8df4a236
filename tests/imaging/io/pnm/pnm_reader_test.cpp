// The PNM reader on small files built byte by byte: the header rules the
// probe shares, every variant's raster, the scaling of maximum values other
// than 255 (16-bit samples included), and what is refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/content_sniffing.h"
#include "imaging/io/format_probes.h"
#include "tests/imaging/io/pnm/pnm_test_support.h"
#include "tests/support/codec_harness.h"

namespace snaphook::testing {
namespace {

using namespace std::string_literals;

// One expected pixel: a single value for a bilevel picture and three RGB values otherwise, so the
// vector's length also checks the layout.
struct Pixel {
  int x, y;
  std::vector<int> rgb;  // bilevel pixels: {255} white, {0} black
};

struct Case {
  const char* what;
  std::string file;
  int width, height;  // 0: refused (abort flag)
  std::vector<Pixel> pixels;
  bool aborted = false;  // with a picture: its raster ended early
};

// Bilevel pictures are read one bit at a time through WhiteAt and reported as 255 or 0; every
// other layout gives its three RGB samples.
std::vector<int> PixelOf(TIEBitmap& bitmap, int x, int y) {
  if (bitmap.PixelLayout() == ieplBilevel) return {WhiteAt(bitmap, x, y) ? 255 : 0};
  return RgbAt(bitmap, x, y);
}

TEST(PnmReader, EachCaseGivesItsPictureOrIsRefused) {
  const std::vector<int> grey127{127, 127, 127}, white{255}, black{0};
  // Maxima other than 255 scale by value x 255 / maxval, truncated. So 64 of 128 gives 127, 1 of
  // 15 gives 17 and 7 gives 119, and 500 of 1000 gives 127. For maxval 65535, the word 0x8000
  // gives 127 and 0x0100 gives 0. Samples above maxval clamp to 255. In P4, set bits are black:
  // 0x3f 0xc0 leaves pixels 0 and 1 white and pixels 2 to 9 black.
  const Case cases[] = {
      {"plain greymap, maxval 128: 64 and 128 truncate to 127 and 255", "P2 2 1 128 64 128"s, 2, 1,
       {{0, 0, grey127}, {1, 0, {255, 255, 255}}}},
      {"plain bitmap: 0 white, 1 black, blanks and line feeds ignored", "P1\n2 2\n0 1\n1 0"s, 2, 2,
       {{0, 0, white}, {1, 0, black}, {0, 1, black}, {1, 1, white}}},
      {"plain bitmap, digits run together", "P1 3 1 011"s, 3, 1, {{0, 0, white}, {1, 0, black}, {2, 0, black}}},
      {"plain bitmap, a comment's digits are not pixels", "P1 2 1\n# 11\n01"s, 2, 1, {{0, 0, white}, {1, 0, black}}},
      {"dimension tokens 0, 4, 3 give 4 x 3", "P5 0 4 3 255\n"s + std::string(12, '\x10'), 4, 3,
       {{3, 2, {16, 16, 16}}}},
      {"plain sample that is not a number reads as 0", "P2 2 1 255 abc 200"s, 2, 1,
       {{0, 0, {0, 0, 0}}, {1, 0, {200, 200, 200}}}},
      {"plain sample above maxval clamps to white", "P3 1 1 100 150 50 100"s, 1, 1, {{0, 0, {255, 127, 255}}}},
      {"comments between plain samples are passed over", "P2 2 1 255 7 # eight\n 9"s, 2, 1,
       {{0, 0, {7, 7, 7}}, {1, 0, {9, 9, 9}}}},
      {"raw greymap, maxval 15, scaled", "P5 2 1 15\n\x01\x0f"s, 2, 1, {{0, 0, {17, 17, 17}}, {1, 0, {255, 255, 255}}}},
      {"raw pixmap, maxval 15, scaled like the greymap", "P6 1 1 15\n\x01\x0f\x07"s, 1, 1, {{0, 0, {17, 255, 119}}}},
      {"raw pixmap, maxval 255, red green blue", "P6 2 1 255\n\x01\x02\x03\xfa\xfb\xfc"s, 2, 1,
       {{0, 0, {1, 2, 3}}, {1, 0, {250, 251, 252}}}},
      {"raw pixmap sample above maxval clamps", "P6 1 1 200\n\xff\x64\x00"s, 1, 1, {{0, 0, {255, 127, 0}}}},
      {"raw greymap, maxval 65535: big-endian words", "P5 3 1 65535\n\x80\x00\xff\xff\x01\x00"s, 3, 1,
       {{0, 0, {127, 127, 127}}, {1, 0, {255, 255, 255}}, {2, 0, {0, 0, 0}}}},
      {"raw pixmap, maxval 1000: words scaled", "P6 1 1 1000\n\x01\xf4\x03\xe8\x00\x00"s, 1, 1,
       {{0, 0, {127, 255, 0}}}},
      {"raw bitmap: 1 black, width 10", "P4 10 1\n\x3f\xc0"s, 10, 1,
       {{0, 0, white}, {1, 0, white}, {2, 0, black}, {8, 0, black}, {9, 0, black}}},
      {"exactly one separator after maxval: a raster starting with a line feed", "P5 2 1 255\n\n\x05"s, 2, 1,
       {{0, 0, {10, 10, 10}}, {1, 0, {5, 5, 5}}}},
      {"raw raster that ends early keeps its rows", "P5 2 2 255\n\x05\x06\x07"s, 2, 2, {{1, 0, {6, 6, 6}}}, true},
      {"plain raster that ends early keeps its rows", "P2 1 2 255 9"s, 1, 2, {{0, 0, {9, 9, 9}}}, true},
      {"maxval 0 is refused", "P5 1 1 0\n\x00"s, 0, 0, {}},
      {"maxval 65536 is refused", "P5 1 1 65536\n\x00\x00"s, 0, 0, {}},
      {"maxval that is not a number is refused", "P2 1 1 x 0"s, 0, 0, {}},
      {"a minus sign only separates: width 3, then no raster", "P5 -3 1 255\n\x00"s, 0, 0, {}},
      {"no magic", "P7 1 1 255\n\x00"s, 0, 0, {}},
      {"lower-case magic", "p5 1 1 255\n\x00"s, 0, 0, {}},
      {"an empty stream", ""s, 0, 0, {}},
      {"a header that ends before the height", "P4 8"s, 0, 0, {}},
      {"a picture far beyond its data", "P4 40000 40000\n\xff"s, 0, 0, {}},
  };
  // Refused cases check only the abort flag. The rest check the flag, both sizes, the parameters'
  // width and each listed pixel.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PnmDecoded decoded = DecodePnm(c.file);
    if (c.width == 0) {
      EXPECT_TRUE(decoded.aborted);
      continue;
    }
    EXPECT_EQ(decoded.aborted, c.aborted);
    // ASSERT ends the case here, so a wrong size never leads to reading pixels outside the bitmap.
    ASSERT_EQ(decoded.bitmap->Width(), c.width);
    ASSERT_EQ(decoded.bitmap->Height(), c.height);
    EXPECT_EQ(decoded.params->Width, c.width);
    for (const Pixel& pixel : c.pixels) {
      EXPECT_EQ(PixelOf(*decoded.bitmap, pixel.x, pixel.y), pixel.rgb) << pixel.x << "," << pixel.y;
    }
  }
}

TEST(PnmReader, ParametersFollowTheVariant) {
  struct Expected {
    std::string file;
    int bits, samples;
    TIEPixelLayout layout;
  };
  // The grey variants P2 and P5 come back as RGB24 with one sample per pixel; only P1 and P4 stay
  // bilevel, at one bit.
  const Expected expected[] = {
      {"P1 1 1 0", 1, 1, ieplBilevel},     {"P2 1 1 255 0", 8, 1, ieplRGB24},
      {"P3 1 1 255 0 0 0", 8, 3, ieplRGB24}, {"P4 1 1\n\x80", 1, 1, ieplBilevel},
      {"P5 1 1 255\n\x00"s, 8, 1, ieplRGB24}, {"P6 1 1 255\n\x00\x00\x00"s, 8, 3, ieplRGB24},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.file);
    PnmDecoded decoded = DecodePnm(e.file);
    ASSERT_FALSE(decoded.aborted);
    EXPECT_EQ(decoded.params->BitsPerSample, e.bits);
    EXPECT_EQ(decoded.params->SamplesPerPixel, e.samples);
    EXPECT_EQ(decoded.bitmap->PixelLayout(), e.layout);
  }
  // A parameter read states the size and allocates nothing.
  PnmDecoded params_only = DecodePnm("P6 7 5 255\n", true);
  EXPECT_FALSE(params_only.aborted);
  EXPECT_EQ(params_only.params->Width, 7);
  EXPECT_EQ(params_only.params->Height, 5);
  EXPECT_EQ(params_only.bitmap->Width(), 0);
}

TEST(PnmReader, CommentsAreTrimmedAndTheRasterStartsAfterOneLineFeed) {
  // The raster's first byte is a line feed: a reader that skipped blanks
  // after the maximum value would shift every pixel.
  PnmDecoded decoded = DecodePnm("P5\n# made by hand  \n2\n2\n255\n\n\x14\x1e\x28"s);
  ASSERT_FALSE(decoded.aborted);
  ASSERT_EQ(decoded.params->PnmComments.Count(), 1);
  EXPECT_EQ(decoded.params->PnmComments[0], "made by hand");
  EXPECT_EQ(RgbAt(*decoded.bitmap, 0, 0), (std::vector<int>{10, 10, 10}));
  // Pixel (1, 1) is the fourth raster byte, 0x28 = 40. Had the line feed been skipped, the raster
  // would be one byte short and shifted.
  EXPECT_EQ(RgbAt(*decoded.bitmap, 1, 1), (std::vector<int>{40, 40, 40}));
  // A new read replaces the comments.
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("P5 1 1 255\n\x00", 12);
  stream.SetPosition(0);
  TIOProgressContext progress;
  // Read into the same parameters, a file without comments must bring the count to 0 rather than
  // keep the old line.
  ReadPnmStream(stream, *decoded.bitmap, *decoded.params, false, progress);
  EXPECT_EQ(decoded.params->PnmComments.Count(), 0);
}

TEST(PnmProbe, AgreesWithTheReaderAndIsNotTakenForTarga) {
  struct Probe {
    std::string bytes;
    TIOFileTypeId sniffed;
  };
  // Each string is also checked against the Targa probe. A zero dimension token is passed over, so
  // "P5 4 0 3" and "P4 8 0 2" are 4 x 3 and 8 x 2, while a header holding only a width is unknown.
  const Probe probes[] = {
      // Byte 2 is 10 (a run-length Targa type) and byte 16 is " " (depth 32).
      {"P1\n8 2\n0 1 0 1 0 1 0 1\n1 0 1 0 1 0 1 0\n", ioftPNM},
      {"P6\n# a comment with 2 3 in it\n2 3\n255\n" + std::string(18, '\x01'), ioftPNM},
      {"P5 0 0 4 3 255\n" + std::string(12, '\x01'), ioftPNM},
      {"P5 4 0 3 255\n" + std::string(12, '\x01'), ioftPNM},
      {"P4 8 0 2\n\x01\x02", ioftPNM},
      {"P5 4\n# only a width\n", ioftUnknown},
  };
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.bytes.substr(0, 12));
    toolkit::TMemoryStream stream;
    stream.WriteBuffer(probe.bytes.data(), static_cast<int64_t>(probe.bytes.size()));
    stream.SetPosition(0);
    EXPECT_EQ(FindStreamFormat(stream), probe.sniffed);
    // Sniffing must put the stream back at 0, so the reader that follows sees the file from its
    // start.
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_FALSE(ProbeTga(stream));
    // The reader aborts exactly when the sniffer says unknown, so probe and reader keep one set of
    // header rules.
    EXPECT_EQ(DecodePnm(probe.bytes).aborted, probe.sniffed != ioftPNM);
  }
}

}  // namespace
}  // namespace snaphook::testing
