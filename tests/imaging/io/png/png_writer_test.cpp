// The PNG writer: which colour type each picture and parameter set gives,
// the palette, transparency, background and resolution chunks, filters and
// levels, and how it fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/imaging/io/png/png_test_support.h"

namespace snaphook::testing {
namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 10;
constexpr TIEColorTriple kOrange = CreateRGB(255, 128, 0);

// Four colour bands, left to right.
TIEColorTriple BandColour(int x, int) {
  static constexpr TIEColorTriple kBands[] = {CreateRGB(200, 30, 30), CreateRGB(30, 200, 30), CreateRGB(30, 30, 200),
                                              CreateRGB(250, 250, 250)};
  // x * 4 / kWidth sends columns 0..5 to band 0, 6..11 to 1, 12..17 to 2 and 18..23 to 3. An x
  // outside 0..kWidth-1 would index past the array.
  return kBands[x * 4 / kWidth];
}

// Opaque except a transparent first column and a half-transparent last one.
std::unique_ptr<TIEMask> HoledMask() {
  auto owned = std::make_unique<TIEMask>();
  TIEMask& mask = *owned;
  mask.Allocate(kWidth, kHeight, 8);
  mask.Fill(255);
  for (int y = 0; y < kHeight; ++y) {
    mask.SetPixel(0, y, 0);
    mask.SetPixel(kWidth - 1, y, 128);
  }
  // Set by hand after the pixel edits, so the mask no longer states it is fully opaque. The cases
  // that expect alpha or a tRNS chunk use this mask.
  mask.Full = false;
  return owned;
}

struct Ihdr {
  int bit_depth;
  int colour_type;
  int interlace;
};

Ihdr IhdrOfFile(const Bytes& file) {
  const std::vector<Bytes> ihdr = ChunksOf(file, "IHDR");
  // IHDR data is 13 bytes in PNG: width and height take four bytes each, then bit depth is at 8,
  // colour type at 9 and interlace method at 12. A missing, doubled or odd-sized chunk yields -1,
  // so every expectation fails instead of reading out of range.
  if (ihdr.size() != 1 || ihdr[0].size() != 13) return {-1, -1, -1};
  return {ihdr[0][8], ihdr[0][9], ihdr[0][12]};
}

TEST(PngWriter, TheColourTypeFollowsThePictureAndTheMask) {
  TIEBitmap picture;
  FillRgb(picture, kWidth, kHeight, BandColour);
  const auto holed_mask = HoledMask();
  const TIEMask& holed = *holed_mask;
  TIEMask full;
  full.Allocate(kWidth, kHeight, 8);
  full.Fill(255);
  TIEMask selection;  // a 1-bit selection is no transparency
  selection.Allocate(kWidth, kHeight, 1);
  TIEMask small;  // nor is a mask of another picture
  small.Allocate(kWidth - 1, kHeight, 8);
  struct Case {
    const char* name;
    int32_t bits, samples;
    const TIEMask* mask;
    Ihdr expected;
  };
  // Expected is {bit depth, PNG colour type, interlace}: type 2 is RGB, 6 is RGB with alpha, 3 is
  // palette and 0 is grey. One sample per pixel gives a palette at depth 8 whether BitsPerSample
  // is 2, 16 or -3, while 1 bit with three samples gives 1-bit grey.
  const Case cases[] = {
      {"RGB", 8, 3, nullptr, {8, 2, 0}},
      {"RGB, full mask", 8, 3, &full, {8, 2, 0}},
      {"RGB with alpha", 8, 3, &holed, {8, 6, 0}},
      {"1-bit selection ignored", 8, 3, &selection, {8, 2, 0}},
      {"mask of another size ignored", 8, 3, &small, {8, 2, 0}},
      {"palette", 8, 1, nullptr, {8, 3, 0}},
      {"palette from 2 bits per sample", 2, 1, &holed, {8, 3, 0}},
      {"1 bit, three samples: grey, not RGB", 1, 3, &holed, {1, 0, 0}},
      {"16 bits per sample", 16, 1, nullptr, {8, 3, 0}},
      {"bits per sample out of range", -3, 1, nullptr, {8, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    params.BitsPerSample = c.bits;
    params.SamplesPerPixel = c.samples;
    bool aborted = false;
    const Bytes file = EncodePng(picture, params, c.mask, &aborted);
    EXPECT_FALSE(aborted);
    const Ihdr ihdr = IhdrOfFile(file);
    EXPECT_EQ(ihdr.bit_depth, c.expected.bit_depth);
    EXPECT_EQ(ihdr.colour_type, c.expected.colour_type);
    // A tRNS chunk is expected only in the palette case that carries the holed mask. Full, 1-bit
    // and wrongly sized masks add none, and the RGB-with-alpha and grey files carry none even with
    // the holed mask.
    EXPECT_EQ(ChunksOf(file, "tRNS").empty(), c.expected.colour_type != 3 || c.mask != &holed);
    const DecodedPng decoded = DecodePng(file);
    EXPECT_FALSE(decoded.aborted);
    EXPECT_EQ(decoded.bitmap->Width(), kWidth);
  }
  EXPECT_EQ(picture.PixelLayout(), ieplRGB24);  // the caller's picture is never changed
}

TEST(PngWriter, PalettesHoldTheBackgroundFirstAndOnlyItIsTransparent) {
  TIEBitmap picture;
  FillRgb(picture, kWidth, kHeight, BandColour);
  const auto holed_mask = HoledMask();
  const TIEMask& holed = *holed_mask;
  TIOParamsVals params;
  params.SamplesPerPixel = 1;
  params.PngBackgroundColor = kOrange;
  const Bytes file = EncodePng(picture, params, &holed);
  const std::vector<Bytes> palette = ChunksOf(file, "PLTE");
  ASSERT_EQ(palette.size(), 1u);
  // The palette has 256 entries (768 bytes) though the picture has four colours, and its first
  // three bytes are the orange background.
  EXPECT_EQ(palette[0].size(), 256u * 3);
  EXPECT_EQ(Bytes(palette[0].begin(), palette[0].begin() + 3), Bytes({255, 128, 0}));
  // For a palette, tRNS lists alpha per entry from index 0. The single byte 0 makes entry 0
  // transparent and leaves every other entry opaque, so the transparent pixels and the background
  // share that entry.
  EXPECT_EQ(ChunksOf(file, "tRNS"), std::vector<Bytes>({{0}}));
  EXPECT_EQ(ChunksOf(file, "bKGD"), std::vector<Bytes>({{0}}));  // the entry that holds the background

  const DecodedPng decoded = DecodePng(file);
  ASSERT_FALSE(decoded.aborted);
  for (int y = 0; y < kHeight; ++y) {
    EXPECT_EQ(decoded.mask->GetPixel(0, y), 0);
    EXPECT_EQ(decoded.mask->GetPixel(kWidth - 1, y), 0);  // partial transparency becomes full
    for (int x = 1; x < kWidth - 1; ++x) {
      ASSERT_EQ(decoded.mask->GetPixel(x, y), 255);
      const TIEColorTriple got = PixelAt(*decoded.bitmap, x, y), want = BandColour(x, y);
      // Quantizing to the palette may move a colour, so the three channel differences together may
      // reach 12 before the row fails.
      ASSERT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), 12) << x << "," << y;
    }
  }
  // Read back, the background is the file's entry 0.
  const DecodedPng described = DecodePng(file, {.params_only = true, .no_alpha_mask = true});
  EXPECT_EQ(described.params->PngBackgroundColor, kOrange);
}

TEST(PngWriter, BackgroundAndResolutionAreWrittenAtTheFilesDepth) {
  // The guard makes the screen resolution 101 x 102 for this test; the second case shows the
  // writer falling back to it.
  const ScreenDpiGuard screen(101, 102);
  TIEBitmap picture;
  FillRgb(picture, kWidth, kHeight, BandColour);
  struct Case {
    const char* name;
    int32_t bits;
    TIEColorTriple background;
    int32_t dpi_x, dpi_y;
    Bytes bkgd, phys;
  };
  // pHYs holds pixels per metre as two 32-bit numbers and unit 1. 72 dpi is 72 / 0.0254 = 2834.6,
  // written 0x0B13 = 2835, and 300 dpi is 0x2E23 = 11811. Dpi 0 and -5 fall back to the screen's
  // 101 and 102, giving 0x0F88 = 3976 and 0x0FB0 = 4016. bKGD holds one 16-bit value per channel
  // at the file's depth: light grey gives 1 and dark green gives 0.
  const Case cases[] = {
      {"RGB", 8, kOrange, 72, 300, U16s({255, 128, 0}), {0, 0, 0x0B, 0x13, 0, 0, 0x2E, 0x23, 1}},
      {"grey 1-bit, light", 1, CreateRGB(200, 200, 200), 0, -5, U16s({1}), {0, 0, 0x0F, 0x88, 0, 0, 0x0F, 0xB0, 1}},
      {"grey 1-bit, dark", 1, CreateRGB(20, 90, 20), 72, 72, U16s({0}), {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    params.BitsPerSample = c.bits;
    params.PngBackgroundColor = c.background;
    params.DpiX = c.dpi_x;
    params.DpiY = c.dpi_y;
    const Bytes file = EncodePng(picture, params);
    EXPECT_EQ(ChunksOf(file, "bKGD"), std::vector<Bytes>({c.bkgd}));
    EXPECT_EQ(ChunksOf(file, "pHYs"), std::vector<Bytes>({c.phys}));
  }
  // A colour written at 8 bits reads back as itself.
  TIOParamsVals params;
  params.PngBackgroundColor = kOrange;
  const DecodedPng described = DecodePng(EncodePng(picture, params), {.params_only = true, .no_alpha_mask = true});
  EXPECT_EQ(described.params->PngBackgroundColor, kOrange);
  EXPECT_EQ(described.params->DpiX, 101);  // no resolution: the screen's, written and read back
}

TEST(PngWriter, RowFiltersFollowPngFilter) {
  TIEBitmap picture;
  FillRgb(picture, kWidth, kHeight, [](int x, int y) { return CreateRGB(uint8_t(x * 9), uint8_t(y * 20), 77); });
  struct Case {
    uint8_t png_filter;
    int row_filter;  // the filter byte every row carries; -1: libpng's choice
  };
  // PngFilter 0 puts filter type 0 on every row, 1 puts type 1 (Sub) and 2 puts type 4 (Paeth).
  // With 3 and 255, libpng picks per row, so those rows are only checked to hold a valid type from
  // 0 to 4.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 4}, Case{3, -1}, Case{255, -1}}) {
    SCOPED_TRACE(int(c.png_filter));
    TIOParamsVals params;
    params.PngFilter = c.png_filter;
    const Bytes raw = InflatedImageData(EncodePng(picture, params));
    // Without interlacing, each 8-bit RGB row inflates to one filter byte plus three bytes per
    // pixel: 10 x (24 x 3 + 1) = 730 bytes.
    ASSERT_EQ(raw.size(), size_t(kHeight) * (kWidth * 3 + 1));
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t filter = raw[size_t(y) * (kWidth * 3 + 1)];
      if (c.row_filter >= 0) {
        EXPECT_EQ(filter, c.row_filter) << y;
      }
      EXPECT_LE(filter, 4) << y;
    }
  }
}

TEST(PngWriter, CompressionLevelsOutsideZlibsRangeAreClamped) {
  TIEBitmap picture;
  FillRgb(picture, kWidth, kHeight, BandColour);
  // zlib takes -1 (its default) and 0 to 9; -100, 10 and 1000 must be clamped and still give a
  // file that decodes.
  for (int32_t level : {-100, -1, 0, 5, 9, 10, 1000}) {
    SCOPED_TRACE(level);
    TIOParamsVals params;
    params.PngCompressionLevel = level;
    bool aborted = false;
    const Bytes file = EncodePng(picture, params, nullptr, &aborted);
    EXPECT_FALSE(aborted);
    const DecodedPng decoded = DecodePng(file);
    ASSERT_FALSE(decoded.aborted);
    // Column 20 lies in the last band, so at every level the pixel must read back as (250, 250,
    // 250).
    EXPECT_EQ(PixelAt(*decoded.bitmap, 20, 5), BandColour(20, 5));
  }
}

TEST(PngWriter, InterlacedFilesDecodeToTheSamePixelsAndMask) {
  TIEBitmap picture;
  FillRgb(picture, kWidth, kHeight, [](int x, int y) { return CreateRGB(uint8_t(x * 9), uint8_t(y * 20), uint8_t(x ^ y)); });
  const auto holed_mask = HoledMask();
  const TIEMask& holed = *holed_mask;
  TIOParamsVals params;
  params.PngInterlaced = true;
  const Bytes file = EncodePng(picture, params, &holed);
  EXPECT_EQ(IhdrOfFile(file).interlace, 1);
  const DecodedPng decoded = DecodePng(file);
  ASSERT_FALSE(decoded.aborted);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(PixelAt(*decoded.bitmap, x, y), PixelAt(picture, x, y)) << x << "," << y;
      // Every mask value must survive exactly, the last column's 128 included, unlike the palette
      // file, which turns it into full transparency.
      ASSERT_EQ(decoded.mask->GetPixel(x, y), holed.GetPixel(x, y)) << x << "," << y;
    }
  }
}

TEST(PngWriter, LibraryErrorsSetTheAbortFlagAndRaise) {
  TIEBitmap empty;  // libpng refuses a picture without pixels
  TIOParamsVals params;
  bool aborted = false;
  try {
    EncodePng(empty, params, nullptr, &aborted);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& error) {
    EXPECT_STREQ(error.what(), "Error on creating PNG");
  }
  EXPECT_TRUE(aborted);
}

// Takes the first `capacity` bytes it is given, then nothing.
class FullStream : public toolkit::TMemoryStream {
public:
  explicit FullStream(int64_t capacity) : capacity_(capacity) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // Size() is what the stream already holds, so room drops to 0 once capacity_ bytes are in.
    // Write then reports fewer bytes than asked, which the writer must notice.
    const int64_t room = std::max<int64_t>(0, capacity_ - Size());
    return TMemoryStream::Write(buffer, std::min(room, count));
  }

private:
  int64_t capacity_;
};

TEST(PngWriter, AShortWriteSetsTheFlagAndStopsWithoutTheEndChunk) {
  TIEBitmap picture;
  // 300 x 300 pixels of varied colour give more data than 100 bytes, so the stream fills while
  // rows are still being written.
  FillRgb(picture, 300, 300, [](int x, int y) { return CreateRGB(uint8_t(x * 7 + y), uint8_t(x * y), uint8_t(y * 3)); });
  TIOParamsVals params;
  FullStream stream(100);
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  int reports = 0;
  progress.OnProgress = [&](toolkit::TObject*, int) { ++reports; };
  WritePngStream(stream, picture, params, nullptr, progress);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(stream.Size(), 100);
  EXPECT_LT(reports, 300);  // stopped after the row that ran into the full stream
}

}  // namespace
}  // namespace snaphook::testing
