// The BMP reader on byte-built files: where masks and colour tables are,
// which pictures become bilevel, row order, resolution, and the refusals
// that keep a bad header from reading or allocating beyond the data.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/view/ieview.h"
#include "tests/imaging/io/bmp/bmp_test_support.h"

namespace snaphook::testing {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;

struct Info {
  uint32_t header_size = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  int32_t pixels_per_metre = 2835;
  uint32_t colours_used = 0;
};

// File header, then an information header of info.header_size bytes (the
// bytes past the 40 standard ones are zeros unless `masks` fill 40..51).
BmpBytes FileWith(const Info& info, uint32_t data_offset, const uint32_t* masks = nullptr) {
  BmpBytes file;
  file.Raw({'B', 'M'})                  // type
      .U32(0)                           // file size: not needed
      .U16(0).U16(0)                    // reserved
      .U32(data_offset)                 // offset of the pixels
      .U32(info.header_size)            // information header size
      .I32(info.width)
      .I32(info.height)                 // negative: top-down
      .U16(1)                           // planes
      .U16(info.bits)
      .U32(info.compression)            // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
      .U32(0)                           // image size
      .I32(info.pixels_per_metre)       // horizontal
      .I32(info.pixels_per_metre)       // vertical
      .U32(info.colours_used)
      .U32(0);                          // important colours
  size_t extra = info.header_size - 40;
  if (masks && extra >= 12) {
    file.U32(masks[0]).U32(masks[1]).U32(masks[2]);  // red, green, blue inside the header
    extra -= 12;
  }
  file.Zeros(extra);
  return file;
}

TEST(BmpReader, MasksAfterAFortyByteHeaderComeBeforeTheColourTable) {
  // 16-bit 5-6-5 with bit fields and a two-entry colour table; the masks sit
  // at offset 54, the table at 66, the pixels at 74.
  BmpBytes file = FileWith({.width = 1, .bits = 16, .compression = 3, .colours_used = 2}, 74);
  file.U32(0xF800).U32(0x07E0).U32(0x001F)   // masks
      .Raw({1, 2, 3, 0, 4, 5, 6, 0})          // colour table, unused by 16-bit pixels
      .U16(0x07E0).U16(0);                    // one pure green pixel, padded
  const BmpDecoded decoded = DecodeBmp(file.bytes());
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 0), CreateRGB(0, 255, 0));
  EXPECT_EQ(decoded.params->BitsPerSample, 5);
  EXPECT_EQ(decoded.params->SamplesPerPixel, 3);
  EXPECT_EQ(decoded.params->ColorMapCount(), 2);
}

TEST(BmpReader, LongerHeadersCarryTheMasksInside) {
  // A 108-byte header, 32 bits: red in the top byte, green in bits 4-11,
  // blue in bits 16-23.
  const uint32_t masks[] = {0xFF000000, 0x00000FF0, 0x00FF0000};
  BmpBytes file = FileWith({.header_size = 108, .bits = 32, .compression = 3}, kFileHeaderBytes + 108, masks);
  file.U32(0x11223450);
  const BmpDecoded decoded = DecodeBmp(file.bytes());
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 0), CreateRGB(0x11, 0x45, 0x22));
  EXPECT_EQ(decoded.params->BmpHeaderKind, ibhOther);
  EXPECT_EQ(decoded.params->BitsPerSample, 8);
  EXPECT_EQ(decoded.params->SamplesPerPixel, 3);
}

TEST(BmpReader, UncompressedSixteenBitIsFiveFiveFiveScaledToFullRange) {
  BmpBytes file = FileWith({.width = 2, .bits = 16}, 54);
  file.U16(0x7FFF).U16(0x0421);  // white; 1, 1, 1 of 31
  const BmpDecoded decoded = DecodeBmp(file.bytes());
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 0), CreateRGB(255, 255, 255));
  EXPECT_EQ(PixelAt(*decoded.bitmap, 1, 0), CreateRGB(8, 8, 8));
}

TEST(BmpReader, OneBitFilesAreBilevelOnlyForBlackAndWhite) {
  struct Case {
    const char* name;
    std::initializer_list<uint8_t> table;  // two 4-byte entries
    TIEPixelLayout layout;
  };
  const Case cases[] = {
      {"black, white", {0, 0, 0, 0, 255, 255, 255, 0}, ieplBilevel},
      {"white, black", {255, 255, 255, 0, 0, 0, 0, 0}, ieplBilevel},
      {"red, blue", {0, 0, 255, 0, 255, 0, 0, 0}, ieplRGB24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpBytes file = FileWith({.width = 2, .bits = 1}, 62);
    file.Raw(c.table).Raw({0x80, 0, 0, 0});  // pixels: index 1, index 0
    const BmpDecoded decoded = DecodeBmp(file.bytes());
    ASSERT_FALSE(decoded.aborted);
    TIEBitmap& bitmap = *decoded.bitmap;
    ASSERT_EQ(bitmap.PixelLayout(), c.layout);
    const TIEColorTriple entry0{c.table.begin()[0], c.table.begin()[1], c.table.begin()[2]};
    const TIEColorTriple entry1{c.table.begin()[4], c.table.begin()[5], c.table.begin()[6]};
    if (c.layout == ieplBilevel) {
      // A set bit is white, whichever entry white is.
      EXPECT_EQ(WhiteAt(bitmap, 0, 0), entry1 == CreateRGB(255, 255, 255));
      EXPECT_EQ(WhiteAt(bitmap, 1, 0), entry0 == CreateRGB(255, 255, 255));
    } else {
      EXPECT_EQ(PixelAt(bitmap, 0, 0), entry1);
      EXPECT_EQ(PixelAt(bitmap, 1, 0), entry0);
    }
  }
}

TEST(BmpReader, RowsComeTopRowFirstInBothStoredOrders) {
  for (const int32_t height : {2, -2}) {
    SCOPED_TRACE(height);
    BmpBytes file = FileWith({.height = height, .bits = 8, .colours_used = 2}, 62);
    file.Raw({0, 0, 0, 0, 255, 255, 255, 0})  // black, white
        .Raw({0, 0, 0, 0})                    // first stored row: black
        .Raw({1, 0, 0, 0});                   // second stored row: white
    const BmpDecoded decoded = DecodeBmp(file.bytes());
    ASSERT_FALSE(decoded.aborted);
    const bool top_down = height < 0;
    EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 0), top_down ? kIOBlack : kIOWhite);
    EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 1), top_down ? kIOWhite : kIOBlack);
    EXPECT_EQ(decoded.params->Height, 2);
  }
}

TEST(BmpReader, IndexesBeyondTheColourTableAreBlack) {
  BmpBytes file = FileWith({.width = 2, .bits = 8, .colours_used = 1}, 58);
  file.Raw({10, 20, 30, 0}).Raw({0, 7, 0, 0});
  const BmpDecoded decoded = DecodeBmp(file.bytes());
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 0), (TIEColorTriple{10, 20, 30}));
  EXPECT_EQ(PixelAt(*decoded.bitmap, 1, 0), kIOBlack);
}

TEST(BmpReader, CoreHeadersHaveThreeByteEntriesAndStateNoResolution) {
  BmpBytes file;
  file.Raw({'B', 'M'}).U32(0).U32(0).U32(32)  // file header, pixels at 32
      .U32(12)                                  // core header size
      .U16(1).U16(1)                            // width, height (16 bits)
      .U16(1).U16(1)                            // planes, bits
      .Raw({1, 2, 3, 4, 5, 6})                  // two 3-byte entries
      .Raw({0x80, 0, 0, 0});                    // index 1
  const BmpDecoded decoded = DecodeBmp(file.bytes());
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(decoded.params->BmpHeaderKind, ibhOS2v1);
  EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 0), (TIEColorTriple{4, 5, 6}));
  EXPECT_EQ(decoded.params->DpiX, ScreenDpiX());
}

TEST(BmpReader, ResolutionFromPixelsPerMetre) {
  struct Case {
    int32_t pixels_per_metre;
    int32_t dpi;  // 0: the screen's
  };
  for (const Case c : {Case{2835, 72}, Case{3780, 96}, Case{0, 0}, Case{-2835, 0}}) {
    SCOPED_TRACE(c.pixels_per_metre);
    BmpBytes file = FileWith({.pixels_per_metre = c.pixels_per_metre}, 54);
    file.Zeros(4);
    const BmpDecoded decoded = DecodeBmp(file.bytes(), true);
    ASSERT_FALSE(decoded.aborted);
    EXPECT_EQ(decoded.params->DpiX, c.dpi ? c.dpi : ScreenDpiX());
    EXPECT_EQ(decoded.params->DpiY, c.dpi ? c.dpi : ScreenDpiY());
  }
}

// Files whose pixels the reader does not decode: the abort flag is set and
// nothing is allocated, but the header is described.
TEST(BmpReader, RefusesWhatItCannotDecodeAfterDescribingIt) {
  struct Case {
    const char* name;
    Info info;
    int32_t bits_per_sample;
  };
  const Case cases[] = {
      {"64 bits", {.bits = 64}, 64},
      {"embedded JPEG", {.bits = 24, .compression = 4}, 8},
      {"embedded PNG", {.bits = 24, .compression = 5}, 8},
      {"24-bit RLE", {.bits = 24, .compression = 1}, 8},
      {"compressed 1-bit", {.bits = 1, .compression = 1}, 1},
      {"RLE4 at 8 bits", {.bits = 8, .compression = 2}, 8},
      {"compression 7", {.bits = 8, .compression = 7}, 8},
      {"top-down RLE8", {.height = -1, .bits = 8, .compression = 1}, 8},
      {"OS/2 Huffman 1D", {.header_size = 64, .bits = 1, .compression = 3}, 1},
      {"OS/2 RLE24", {.header_size = 64, .bits = 24, .compression = 4}, 8},
      {"width 0", {.width = 0, .bits = 24}, 8},
      {"negative width", {.width = -1, .bits = 24}, 8},
      {"height 0", {.height = 0, .bits = 24}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpBytes file = FileWith(c.info, 0);
    file.Zeros(64);
    const BmpDecoded decoded = DecodeBmp(file.bytes());
    EXPECT_TRUE(decoded.aborted);
    EXPECT_EQ(decoded.bitmap->Width(), 0);
    EXPECT_EQ(decoded.params->BitsPerSample, c.bits_per_sample);
  }
}

TEST(BmpReader, NotABitmapIsRefusedBeforeAnythingIsDescribed) {
  for (const std::vector<uint8_t>& file :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{'B', 'A', 0, 0}, std::vector<uint8_t>{'B', 'M', 1}}) {
    const BmpDecoded decoded = DecodeBmp(file);
    EXPECT_TRUE(decoded.aborted);
    EXPECT_EQ(decoded.bitmap->Width(), 0);
  }
}

TEST(BmpReader, TruncatedPixelsKeepTheRowsReadAndBlackenTheRest) {
  BmpBytes file = FileWith({.height = 3, .bits = 24}, 54);
  file.Raw({9, 9, 9, 0});  // the bottom row only
  const BmpDecoded decoded = DecodeBmp(file.bytes());
  EXPECT_TRUE(decoded.aborted);
  ASSERT_EQ(decoded.bitmap->Height(), 3);
  EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 2), (TIEColorTriple{9, 9, 9}));
  EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 0), kIOBlack);
}

// Sizes and offsets from the header never reach beyond the data: an offset
// past the end reads nothing, a declared picture its data cannot describe
// is refused before allocation, and a Size shorter than the stream bounds
// the read.
TEST(BmpReader, HeaderSizesNeverReachBeyondTheData) {
  BmpBytes past_end = FileWith({.bits = 24}, 1000);
  past_end.Zeros(4);
  BmpBytes bomb = FileWith({.width = 100000, .height = 100000, .bits = 24}, 54);
  bomb.Zeros(64);
  BmpBytes rle_bomb = FileWith({.width = 100000, .height = 100000, .bits = 8, .compression = 1}, 54);
  rle_bomb.Raw({0, 1});
  for (const BmpBytes* file : {&past_end, &bomb, &rle_bomb}) {
    const BmpDecoded decoded = DecodeBmp(file->bytes());
    EXPECT_TRUE(decoded.aborted);
    EXPECT_EQ(decoded.bitmap->Width(), 0);
  }
  BmpBytes whole = FileWith({.bits = 24}, 54);
  whole.Raw({1, 2, 3, 0});
  EXPECT_FALSE(DecodeBmp(whole.bytes()).aborted);
  EXPECT_TRUE(DecodeBmp(whole.bytes(), false, 56).aborted);
}

TEST(BmpReader, ParameterReadsDescribeWithoutDecoding) {
  BmpBytes file = FileWith({.width = 3, .height = 2, .bits = 8, .compression = 1, .colours_used = 1}, 0);
  file.Raw({1, 2, 3, 0});  // the colour table; no pixel data follows
  const BmpDecoded decoded = DecodeBmp(file.bytes(), true);
  EXPECT_FALSE(decoded.aborted);
  EXPECT_EQ(decoded.bitmap->Width(), 0);
  EXPECT_EQ(decoded.params->Width, 3);
  EXPECT_EQ(decoded.params->Height, 2);
  EXPECT_EQ(decoded.params->BmpCompression, 1);
  EXPECT_EQ(decoded.params->BmpHeaderKind, ibhWin3);
  ASSERT_EQ(decoded.params->ColorMapCount(), 1);
  EXPECT_EQ(decoded.params->ColorMap()[0], (TIEColorTriple{1, 2, 3}));
}

TEST(BmpReader, ReportsEveryRowAndStopsWhenTheFlagIsSet) {
  BmpBytes file = FileWith({.height = 4, .bits = 24}, 54);
  file.Zeros(16);
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled after the first row" : "read whole");
    toolkit::TMemoryStream stream;
    stream.WriteBuffer(file.bytes().data(), static_cast<int64_t>(file.bytes().size()));
    stream.SetPosition(0);
    bool aborted = false;
    std::vector<int> reported;
    TIOProgressContext progress;
    progress.AbortFlag = &aborted;
    progress.OnProgress = [&](toolkit::TObject*, int percent) {
      reported.push_back(percent);
      if (cancel) aborted = true;
    };
    TIEBitmap bitmap;
    TIOParamsVals params;
    ReadBmpStream(stream, bitmap, 0, false, progress, params);
    EXPECT_EQ(aborted, cancel);
    EXPECT_EQ(reported, cancel ? std::vector<int>{25} : (std::vector<int>{25, 50, 75, 100}));
  }
}

TEST(BmpReader, ACallersPixelBudgetRefusesLargerPictures) {
  BmpBytes file = FileWith({.width = 2, .height = 2, .bits = 24}, 54);
  file.Zeros(16);
  for (const uint64_t budget : {uint64_t{3}, uint64_t{4}}) {
    toolkit::TMemoryStream stream;
    stream.WriteBuffer(file.bytes().data(), static_cast<int64_t>(file.bytes().size()));
    stream.SetPosition(0);
    bool aborted = false;
    TIOProgressContext progress;
    progress.AbortFlag = &aborted;
    TIEBitmap bitmap;
    TIOParamsVals params;
    ReadBmpStream(stream, bitmap, 0, false, progress, params, budget);
    EXPECT_EQ(aborted, budget < 4) << budget;
  }
}

}  // namespace
}  // namespace snaphook::testing
