// The PCX writer: the run-length coding byte for byte, the header of each
// depth, and round trips of every writer mode through netpbm's pcxtoppm
// (run-length files; pcxtoppm reads no stored ones) and our reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/imaging/io/pcx/pcx_test_support.h"
#include "tests/support/codec_harness.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {
namespace {

uint32_t U16At(const std::vector<uint8_t>& file, size_t offset) { return file.at(offset) | file.at(offset + 1) << 8; }

void Fill(TIEBitmap& bitmap, int width, int height, int colours) {
  bitmap.Allocate(width, height, ieplRGB24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bitmap.RowPointer(y) + 3 * x;
      const int c = colours ? (x / 2 + y * 3) % colours : x * 31 + y * 17;
      p[0] = uint8_t(colours ? c * 40 % 256 & 0xF8 : x * 9);
      p[1] = uint8_t(colours ? (c * 88 + 16) % 256 & 0xF8 : y * 23);
      p[2] = uint8_t(colours ? (255 - c * 24) & 0xF8 : c);
    }
}

// Our picture as the file's colours show it: a bilevel picture through the
// two colours of the header, which the reader puts in the colour map.
Raster InColours(TIEBitmap& bitmap, const TIOParamsVals& params) {
  Raster raster = RasterOf(bitmap);
  if (bitmap.PixelLayout() != ieplBilevel || params.ColorMapCount() != 2) return raster;
  Raster colours = raster;
  colours.channels = 3;
  colours.samples.clear();
  for (uint16_t grey : raster.samples) {
    const TIEColorTriple& colour = params.ColorMap()[grey ? 1 : 0];
    colours.samples.insert(colours.samples.end(), {colour.r, colour.g, colour.b});
  }
  return colours;
}

TEST(PcxWriter, RunLengthCodingAndTheLinePadding) {
  // 3 x 1, 24 bits: each plane line of 3 bytes gets a zero byte. Red 200 is
  // a single byte of 192 or more: 0xC1, 200.
  TIEBitmap bitmap;
  bitmap.Allocate(3, 1, ieplRGB24);
  const uint8_t pixels[] = {5, 5, 200, 5, 5, 200, 6, 5, 1};  // blue, green, red
  std::copy(std::begin(pixels), std::end(pixels), bitmap.RowPointer(0));
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  const PcxEncoded encoded = EncodePcx(bitmap, params);
  ASSERT_FALSE(encoded.aborted);
  ASSERT_EQ(encoded.file.size(), 128u + 11u);
  EXPECT_EQ(encoded.file[65], 3);               // planes
  EXPECT_EQ(U16At(encoded.file, 66), 4u);       // bytes per line, made even
  EXPECT_EQ(U16At(encoded.file, 68), 0u);       // palette information of 24-bit files
  const std::vector<uint8_t> lines(encoded.file.begin() + 128, encoded.file.end());
  // Red 200 200 1, green 5 5 5, blue 5 5 6, each line with its zero byte.
  EXPECT_EQ(lines, (std::vector<uint8_t>{0xC2, 200, 1, 0, 0xC3, 5, 0, 0xC2, 5, 6, 0}));
  // A single 200 alone.
  bitmap.Allocate(1, 1, ieplRGB24);
  bitmap.RowPointer(0)[0] = bitmap.RowPointer(0)[1] = bitmap.RowPointer(0)[2] = 200;
  const PcxEncoded single = EncodePcx(bitmap, params);
  EXPECT_EQ(std::vector<uint8_t>(single.file.begin() + 128, single.file.begin() + 131),
            (std::vector<uint8_t>{0xC1, 200, 0}));
}

TEST(PcxWriter, OtherDepthsSaveAs24BitsAndOversizePicturesAreRefused) {
  TIEBitmap bitmap;
  Fill(bitmap, 5, 2, 0);
  TIOParamsVals params;
  params.BitsPerSample = 5;  // a 15-bit Targa's parameters
  params.SamplesPerPixel = 3;
  const PcxEncoded encoded = EncodePcx(bitmap, params);
  ASSERT_FALSE(encoded.aborted);
  EXPECT_EQ(encoded.file[3], 8);
  EXPECT_EQ(encoded.file[65], 3);
  params.BitsPerSample = 2;  // a 2-bit PCX's
  params.SamplesPerPixel = 1;
  EXPECT_EQ(EncodePcx(bitmap, params).file[65], 3);
  TIEBitmap wide;
  wide.Allocate(65536, 1, ieplBilevel);
  const PcxEncoded refused = EncodePcx(wide, params);
  EXPECT_TRUE(refused.aborted);
  EXPECT_TRUE(refused.file.empty());
}

// Every writer mode, run-length and stored: the run-length file must show
// in pcxtoppm what our reader shows, the stored one the same picture in our
// reader, and both the source (exactly for 24 bits, bilevel and palettes
// that hold every colour).
TEST(PcxRoundTrip, EveryWriterModeReadsBackInPcxtoppmAndOurReader) {
  struct Mode {
    const char* name;
    int bits, samples, colours;  // colours of the source; 0 for many
    bool bilevel;
    bool exact = true;  // the file holds every colour of the source
  };
  const Mode modes[] = {
      {"1 bit from a bilevel picture", 1, 1, 0, true},
      {"1 bit from two colours", 1, 1, 2, false},
      {"4 bits", 4, 1, 12, false},
      {"8 bits", 8, 1, 100, false, false},
      {"24 bits", 8, 3, 0, false},
  };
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
      Fill(source, 37, 5, mode.colours);
    }
    TIOParamsVals params;
    params.BitsPerSample = mode.bits;
    params.SamplesPerPixel = mode.samples;
    const PcxEncoded rle = EncodePcx(source, params);
    params.PcxRle = false;
    const PcxEncoded stored = EncodePcx(source, params);
    ASSERT_FALSE(rle.aborted);
    ASSERT_FALSE(stored.aborted);
    EXPECT_EQ(stored.file[2], 0);
    const auto file = scratch.WriteFile(std::string(mode.name) + ".pcx",
                                        std::string(rle.file.begin(), rle.file.end()));
    std::string error;
    const std::optional<Raster> reference = RunReference(SNAPHOOK_PCXTOPPM, {file.string()}, &error);
    ASSERT_TRUE(reference) << error;
    PcxDecoded ours = DecodePcx(rle.file);
    PcxDecoded ours_stored = DecodePcx(stored.file);
    ASSERT_FALSE(ours.aborted);
    ASSERT_FALSE(ours_stored.aborted);
    EXPECT_EQ(CompareRasters(*reference, InColours(*ours.bitmap, *ours.params)), "");
    EXPECT_EQ(CompareRasters(RasterOf(*ours.bitmap), RasterOf(*ours_stored.bitmap)), "");
    if (mode.exact) {
      EXPECT_EQ(CompareRasters(RasterOf(source), *reference), "");
    }
  }
}

// Lines long enough for the reader's fast paths, with runs of every length
// up to 63 and beyond (which the writer splits), and noise between them.
TEST(PcxRoundTrip, LongLinesOfRunsAndNoiseReadBackExactly) {
  TIEBitmap source;
  source.Allocate(1001, 9, ieplRGB24);
  uint32_t state = 7;
  for (int y = 0; y < 9; ++y) {
    uint8_t* row = source.RowPointer(y);
    for (int x = 0; x < 1001; ++x) {
      state = state * 1664525u + 1013904223u;
      const bool noise = (x / 97 + y) % 3 == 0;
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = noise ? uint8_t(state >> (8 * c)) : uint8_t((x / (1 + y * 9 + c) * 37) % 256);
    }
  }
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  const PcxEncoded encoded = EncodePcx(source, params);
  ASSERT_FALSE(encoded.aborted);
  PcxDecoded ours = DecodePcx(encoded.file);
  ASSERT_FALSE(ours.aborted);
  EXPECT_EQ(CompareRasters(RasterOf(source), RasterOf(*ours.bitmap)), "");
  ScratchDir scratch;
  const auto file = scratch.WriteFile("long.pcx", std::string(encoded.file.begin(), encoded.file.end()));
  std::string error;
  const std::optional<Raster> reference = RunReference(SNAPHOOK_PCXTOPPM, {file.string()}, &error);
  ASSERT_TRUE(reference) << error;
  EXPECT_EQ(CompareRasters(*reference, RasterOf(*ours.bitmap)), "");
}

}  // namespace
}  // namespace snaphook::testing
