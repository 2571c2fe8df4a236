// The PNM writer: the header text byte for byte, the choice of variant,
// and round trips of every variant through netpbm's reader (pamtopnm) and
// ours.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/imaging/io/pnm/pnm_test_support.h"
#include "tests/support/codec_harness.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {
namespace {

using namespace std::string_literals;

void Colours(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, ieplRGB24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bitmap.RowPointer(y) + 3 * x;
      p[0] = uint8_t(x * 29 + y);
      p[1] = uint8_t(y * 53);
      p[2] = uint8_t(255 - x * 7);
    }
}

TEST(PnmWriter, CommentsGoIntoTheHeaderOneLineEach) {
  TIEBitmap bitmap;
  Colours(bitmap, 2, 1);
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  params.PnmComments.Add("first");
  params.PnmComments.Add("second");
  const PnmEncoded encoded = EncodePnm(bitmap, params);
  ASSERT_FALSE(encoded.aborted);
  EXPECT_EQ(encoded.file, "P6 \n# first\n\n# second\n2 1 255\n\xff\x00\x00\xf8\x00\x1d"s);
  // A line holding CR or LF becomes several comments, so the rest of the
  // header stays the header.
  params.PnmComments.Clear();
  params.PnmComments.Add("one\r\ntwo\nthree\rfour");
  const PnmEncoded split = EncodePnm(bitmap, params);
  EXPECT_EQ(split.file, "P6 \n# one\n\n# two\n\n# three\n\n# four\n2 1 255\n\xff\x00\x00\xf8\x00\x1d"s);
  const PnmDecoded decoded = DecodePnm(split.file);
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(decoded.params->PnmComments.Lines(), (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST(PnmWriter, TheVariantFollowsTheLayoutAndTheParameters) {
  TIEBitmap bilevel;
  bilevel.Allocate(10, 1, ieplBilevel);
  bilevel.RowPointer(0)[0] = 0xFF;
  bilevel.RowPointer(0)[1] = 0xFF;
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  // A bilevel bitmap is always a raw bitmap, its bits complemented.
  EXPECT_EQ(EncodePnm(bilevel, params).file, "P4 10 1\n\x00\x00"s);
  TIEBitmap colour;
  Colours(colour, 2, 1);
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 1;
  // Grey is (21 R + 71 G + 8 B) div 100: (255, 0, 0) gives 53, (248, 0, 29) 54.
  EXPECT_EQ(EncodePnm(colour, params).file, "P5 2 1 255\n\x35\x36"s);
  // BitsPerSample 1 on a colour bitmap converts it to bilevel first.
  params.BitsPerSample = 1;
  const PnmEncoded bits = EncodePnm(colour, params);
  ASSERT_FALSE(bits.aborted);
  EXPECT_EQ(bits.file.substr(0, 8), "P4 2 1\n"s + bits.file[7]);
  EXPECT_EQ(bits.file.size(), 8u);
  // Any other depth writes a pixmap.
  params.BitsPerSample = 16;
  params.SamplesPerPixel = 3;
  EXPECT_EQ(EncodePnm(colour, params).file.substr(0, 11), "P6 2 1 255\n");
  // Nothing to write is a failure, not an empty success.
  TIEBitmap empty;
  EXPECT_TRUE(EncodePnm(empty, params).aborted);
}

// Every variant written, then read back by pamtopnm and by us: both must
// show the source (grey for the greymap).
TEST(PnmRoundTrip, EveryVariantReadsBackInNetpbmAndInOurReader) {
  struct Mode {
    const char* name;
    int bits, samples;
    bool bilevel;
  };
  const Mode modes[] = {{"raw bitmap", 1, 1, true}, {"raw greymap", 8, 1, false}, {"raw pixmap", 8, 3, false}};
  ScratchDir scratch;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    TIEBitmap source;
    if (mode.bilevel) {
      source.Allocate(37, 5, ieplBilevel);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x)
          if ((x * y + x) % 3 == 0) source.RowPointer(y)[x / 8] |= uint8_t(0x80 >> (x % 8));
    } else {
      Colours(source, 37, 5);
    }
    TIOParamsVals params;
    params.BitsPerSample = mode.bits;
    params.SamplesPerPixel = mode.samples;
    params.PnmComments.Add("round trip");
    const PnmEncoded encoded = EncodePnm(source, params);
    ASSERT_FALSE(encoded.aborted);
    const auto file = scratch.WriteFile(std::string(mode.name) + ".pnm", encoded.file);
    std::string error;
    const std::optional<Raster> reference = RunReference(SNAPHOOK_PAMTOPNM, {file.string()}, &error);
    ASSERT_TRUE(reference) << error;
    PnmDecoded ours = DecodePnm(encoded.file);
    ASSERT_FALSE(ours.aborted);
    EXPECT_EQ(CompareRasters(*reference, RasterOf(*ours.bitmap)), "");
    Raster expected = RasterOf(source);
    if (mode.samples == 1 && !mode.bilevel) {
      Raster grey = expected;
      grey.channels = 1;
      grey.samples.clear();
      for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
          grey.samples.push_back(
              uint16_t((21 * expected.At(x, y, 0) + 71 * expected.At(x, y, 1) + 8 * expected.At(x, y, 2)) / 100));
      expected = grey;
    }
    EXPECT_EQ(CompareRasters(expected, *reference), "");
  }
}

}  // namespace
}  // namespace snaphook::testing
