// The GIF reader on files built byte by byte: frame choice, colour tables,
// transparency, comments, the two picture layouts, and the files it must
// refuse without touching the picture.

#include <gtest/gtest.h>

#include "imaging/io/lzw/slots.h"
#include "tests/imaging/io/gif/gif_test_support.h"

namespace snaphook::testing {
namespace {

const Bytes kFourColours = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};  // red, green, blue, dark
const Bytes kBlackWhite = {0, 0, 0, 255, 255, 255};

// Two frames: a 2x2 one on the global table, a 3x1 one with a local table,
// transparency and a delay, and comments before, between and after them.
Bytes TwoFrames() {
  return GifBuilder()
      .Header(4, 4, kFourColours, 3)
      .Comment({"first", std::string("\0gone", 5), "line two"})
      .Image(2, 2, {0, 1, 2, 3}, 2)
      .Control(true, 1, 25)
      .Image(3, 1, {1, 0, 1}, 2, {9, 9, 9, 200, 100, 50}, false, 1, 2)
      .Comment({std::string("cut\0here", 8)})
      .Trailer()
      .bytes();
}

TEST(GifReader, ReadsTheWantedFrameAlone) {
  const auto first = ReadGif(TwoFrames(), 0);
  ASSERT_FALSE(first->aborted);
  EXPECT_EQ(first->count, 2);
  ASSERT_EQ(first->bitmap.PixelLayout(), ieplRGB24);
  EXPECT_EQ(PixelOf(first->bitmap, 0, 0), (Bytes{0, 0, 255}));
  EXPECT_EQ(PixelOf(first->bitmap, 1, 1), (Bytes{30, 20, 10}));
  EXPECT_TRUE(first->mask->Full) << "no graphic control: nothing transparent";
  EXPECT_EQ(first->progress, (std::vector<int>{0, 30, 70, 100}));

  InstallLzwHooks();
  TIOParamsVals params;
  params.GifFrameIndex = 1;
  const auto second = ReadGifWith(TwoFrames(), params);
  ASSERT_FALSE(second->aborted);
  EXPECT_EQ(second->bitmap.Width(), 3);
  EXPECT_EQ(PixelOf(second->bitmap, 0, 0), (Bytes{50, 100, 200}));
  EXPECT_EQ(PixelOf(second->bitmap, 1, 0), (Bytes{9, 9, 9}));
  EXPECT_EQ(second->mask->GetPixel(0, 0), 0);
  EXPECT_EQ(second->mask->GetPixel(1, 0), 255);
  EXPECT_FALSE(second->mask->Full);
  EXPECT_TRUE(params.GifTransparent);
  EXPECT_EQ(params.GifTransparentColor, CreateRGB(200, 100, 50));
  EXPECT_EQ(params.GifDelay, 25);
  EXPECT_EQ(params.GifFrameLeft, 1);
  EXPECT_EQ(params.GifFrameTop, 2);
  EXPECT_EQ(params.GifScreenWidth, 4);
  EXPECT_EQ(params.GifBackgroundColor, CreateRGB(10, 20, 30));
  EXPECT_EQ(params.GifFrameCount, 2);
  EXPECT_EQ(params.BitsPerSample, 1);
  EXPECT_EQ(params.ColorMapCount(), 2);
  EXPECT_EQ(params.SamplesPerPixel, 1);
  // Every comment extension of the file, one line per non-empty sub-block.
  EXPECT_EQ(params.GifComments.Lines(), (std::vector<std::string>{"first", "line two", "cut"}));
}

TEST(GifReader, ParamsOnlyCountsFramesAndLeavesThePicture) {
  InstallLzwHooks();
  TIOParamsVals params;
  params.GifFrameIndex = 1;
  const auto read = ReadGifWith(TwoFrames(), params, true, true);
  EXPECT_FALSE(read->aborted);
  EXPECT_EQ(read->count, 2);
  EXPECT_EQ(read->bitmap.Width(), 0);
  EXPECT_EQ(params.Width, 3);
  EXPECT_EQ(params.GifDelay, 25);
  // A frame the file does not have: counted, not an error for a header read.
  params.GifFrameIndex = 5;
  const auto past = ReadGifWith(TwoFrames(), params, true, true);
  EXPECT_FALSE(past->aborted);
  EXPECT_EQ(params.GifFrameCount, 2);
}

TEST(GifReader, TwoColourFramesAreBilevelOnlyInBlackAndWhite) {
  const Bytes row = {1, 0, 0, 0, 0, 0, 0, 1, 1};  // nine pixels: the ninth must survive
  const auto bw = ReadGif(GifBuilder().Header(9, 1, kBlackWhite).Image(9, 1, row, 2).Trailer().bytes());
  ASSERT_FALSE(bw->aborted);
  ASSERT_EQ(bw->bitmap.PixelLayout(), ieplBilevel);
  EXPECT_EQ(bw->bitmap.RowPointer(0)[0], 0x81);
  EXPECT_EQ(bw->bitmap.RowPointer(0)[1] & 0x80, 0x80);

  const Bytes white_black = {255, 255, 255, 0, 0, 0};
  const auto inverted = ReadGif(GifBuilder().Header(9, 1, white_black).Image(9, 1, row, 2).Trailer().bytes());
  ASSERT_EQ(inverted->bitmap.PixelLayout(), ieplRGB24);
  EXPECT_EQ(PixelOf(inverted->bitmap, 8, 0), (Bytes{0, 0, 0}));
  EXPECT_EQ(PixelOf(inverted->bitmap, 1, 0), (Bytes{255, 255, 255}));
}

// Indexes the table does not have show black (code size 2 with a
// two-entry table allows indexes 2 and 3).
TEST(GifReader, IndexesBeyondTheTableAreBlack) {
  const Bytes red_green = {255, 0, 0, 0, 255, 0};
  const auto read = ReadGif(GifBuilder().Header(4, 1, red_green).Image(4, 1, {0, 1, 2, 3}, 2).Trailer().bytes());
  ASSERT_FALSE(read->aborted);
  EXPECT_EQ(PixelOf(read->bitmap, 0, 0), (Bytes{0, 0, 255}));
  EXPECT_EQ(PixelOf(read->bitmap, 2, 0), (Bytes{0, 0, 0}));
  EXPECT_EQ(PixelOf(read->bitmap, 3, 0), (Bytes{0, 0, 0}));
}

// Data that stops early leaves index 0 in the rest of the frame, never
// what the memory held before.
TEST(GifReader, PixelsTheDataDoesNotReachShowTheFirstEntry) {
  GifBuilder gif;
  gif.Header(3, 2, kFourColours).Descriptor(0, 0, 3, 2).Raw({2, 2, 0x5C, 0x01, 0}).Trailer();  // Clear, 3, End: 100 011 101
  const auto read = ReadGif(gif.bytes());
  ASSERT_FALSE(read->aborted);
  EXPECT_EQ(PixelOf(read->bitmap, 0, 0), (Bytes{30, 20, 10}));
  for (const auto& [x, y] : {std::pair{1, 0}, {2, 0}, {0, 1}, {2, 1}})
    EXPECT_EQ(PixelOf(read->bitmap, x, y), (Bytes{0, 0, 255})) << x << "," << y;
}

TEST(GifReader, InterlacedFramesComeOutInRowOrder) {
  Bytes indexes(5 * 9);
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<uint8_t>((i / 5) % 4);
  InstallLzwHooks();
  TIOParamsVals params;
  const auto read = ReadGifWith(
      GifBuilder().Header(5, 9, kFourColours).Image(5, 9, indexes, 2, {}, true).Trailer().bytes(), params);
  ASSERT_FALSE(read->aborted);
  EXPECT_TRUE(params.GifInterlaced);
  for (int y = 0; y < 9; ++y) {
    const Bytes expected = {kFourColours[3 * (y % 4) + 2], kFourColours[3 * (y % 4) + 1], kFourColours[3 * (y % 4)]};
    EXPECT_EQ(PixelOf(read->bitmap, 4, y), expected) << "row " << y;
  }
}

// A byte at the very end is taken as the trailer, whatever it is.
TEST(GifReader, ALastIntroducerEndsTheFile) {
  Bytes file = GifBuilder().Header(1, 1, kFourColours).Image(1, 1, {2}, 2).bytes();
  file.push_back(0x2C);
  const auto read = ReadGif(file);
  EXPECT_FALSE(read->aborted);
  EXPECT_EQ(read->count, 1);
  // Unknown introducers between blocks are skipped.
  Bytes noisy = GifBuilder().Header(1, 1, kFourColours).Raw({0x00, 0x99}).Image(1, 1, {2}, 2).Trailer().bytes();
  EXPECT_FALSE(ReadGif(noisy)->aborted);
}

struct RefusedCase {
  const char* name;
  Bytes file;
  int frame;
};

// Each is refused on a full load, and the picture stays as it was.
TEST(GifReader, RefusesWhatItCannotShow) {
  const Bytes frame = GifBuilder().Image(2, 2, {0, 1, 2, 3}, 2).bytes();
  const RefusedCase cases[] = {
      {"not a GIF", BytesOf("GIF"), 0},
      {"other signature", GifBuilder().Header(2, 2, kFourColours, 0, -1, "GIX89a").Raw(frame).bytes(), 0},
      {"ends after the table", GifBuilder().Header(2, 2, kFourColours).bytes(), 0},
      {"no image", GifBuilder().Header(2, 2, kFourColours).Comment({"nothing"}).Trailer().bytes(), 0},
      {"frame past the end", GifBuilder().Header(2, 2, kFourColours).Raw(frame).Trailer().bytes(), 1},
      {"no colour table", GifBuilder().Header(2, 2, {}, 0, 1).Raw(frame).Trailer().bytes(), 0},
      {"zero width", GifBuilder().Header(2, 2, kFourColours).Image(0, 2, {}, 2).Trailer().bytes(), 0},
      // 65535 x 65535 declared over a few bytes: refused before any allocation.
      {"implausible size",
       GifBuilder().Header(2, 2, kFourColours).Descriptor(0, 0, 65535, 65535).Raw({2, 2, 0x5C, 0x01, 0}).Trailer()
           .bytes(),
       0},
      // Clear, 1, then 7 where 6 is the next free code.
      {"corrupt code",
       GifBuilder().Header(2, 2, kFourColours).Descriptor(0, 0, 2, 2).Raw({2, 2, 0xCC, 0x01, 0}).Trailer().bytes(), 0},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    InstallLzwHooks();
    TIOParamsVals params;
    params.GifFrameIndex = c.frame;
    auto result = ReadGifWith(c.file, params);
    EXPECT_TRUE(result->aborted);
    EXPECT_EQ(result->bitmap.Width(), 0);
    EXPECT_EQ(result->mask, nullptr);
  }
}

TEST(GifReader, WithoutADecoderTheLoadIsRefused) {
  const TGifLzwDecodeProc saved = GifLzwDecodeProc;
  GifLzwDecodeProc = nullptr;
  TIOParamsVals params;  // its copy is empty too
  const auto read = ReadGifWith(GifBuilder().Header(1, 1, kFourColours).Image(1, 1, {2}, 2).Trailer().bytes(), params);
  GifLzwDecodeProc = saved;
  EXPECT_TRUE(read->aborted);
  EXPECT_EQ(read->bitmap.Width(), 0);
  EXPECT_EQ(params.Width, 1) << "the frame is described all the same";
}

}  // namespace
}  // namespace snaphook::testing
