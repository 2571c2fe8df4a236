// The GIF writer: the blocks it always writes, its depth and size rules,
// comment sub-blocks, and the failures it reports through the abort flag.

#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/io/lzw/slots.h"
#include "tests/imaging/io/gif/gif_test_support.h"

namespace snaphook::testing {
namespace {

// A picture of three colours in vertical stripes.
void MakeStripes(TIEBitmap& bitmap, int width, int height) {
  // Each triple is in the bitmap's own byte order, blue, green, red, so columns 0, 1 and 2 repeat
  // red 200, green 150 and blue 90 across every row.
  bitmap.Allocate(width, height, ieplRGB24);
  const uint8_t colours[3][3] = {{0, 0, 200}, {0, 150, 0}, {90, 0, 0}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) std::copy_n(colours[x % 3], 3, bitmap.RowPointer(y) + 3 * x);
}

size_t Find(const Bytes& haystack, const Bytes& needle, size_t from = 0) {
  // The search starts `from` bytes in, but the returned offset counts from the start of
  // `haystack`; npos means the needle does not occur.
  const auto at = std::search(haystack.begin() + long(from), haystack.end(), needle.begin(), needle.end());
  return at == haystack.end() ? std::string::npos : size_t(at - haystack.begin());
}

TEST(GifWriter, WritesHeaderTableControlImageCommentAndTrailer) {
  InstallLzwHooks();
  TIEBitmap bitmap;
  MakeStripes(bitmap, 6, 2);
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.GifSignature = "GIF87a";
  params.GifDelay = 7;
  params.GifFrameLeft = 10;
  params.GifFrameTop = 3;
  const GifWrite written = WriteGifWith(bitmap, params);
  ASSERT_FALSE(written.aborted);
  // Progress is reported at four fixed points, from 0 to 100.
  EXPECT_EQ(written.progress, (std::vector<int>{0, 30, 70, 100}));
  const Bytes& file = written.file;
  // Even 87a gets the control and comment extensions; the screen covers the
  // frame at its position.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 11), (Bytes{'G', 'I', 'F', '8', '7', 'a', 16, 0, 5, 0, 0xF7}));
  // 6 signature bytes plus 7 screen-descriptor bytes, then 256 triples: the control extension
  // starts at byte 781.
  const size_t control = 13 + 3 * 256;  // a 256-entry table even for three colours
  // 0x08 puts disposal method 2 in bits 2 to 4 of the packed byte; the transparent index byte is
  // read back from the file rather than fixed.
  EXPECT_EQ(Bytes(file.begin() + long(control), file.begin() + long(control) + 8),
            (Bytes{0x21, 0xF9, 4, 0x08, 7, 0, file[control + 6], 0}));
  // The descriptor gives left 10, top 3, width 6, height 2, and packed 0: no local table and no
  // interlace.
  EXPECT_EQ(Bytes(file.begin() + long(control) + 8, file.begin() + long(control) + 18),
            (Bytes{0x2C, 10, 0, 3, 0, 6, 0, 2, 0, 0}));
  // With no comment lines the comment extension is only its terminator, then the trailer.
  EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0x21, 0xFE, 0, 0x3B}));

  // The quantizer's network may move a colour by one step.
  const auto read = ReadGif(file);
  ASSERT_FALSE(read->aborted);
  for (int x = 0; x < 6; ++x) {
    const Bytes got = PixelOf(read->bitmap, x, 1);
    const Bytes wanted = PixelOf(bitmap, x, 1);
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], wanted[c], 1) << x;
  }
}

// Lines longer than a sub-block are split; an empty line would end the
// extension and is left out.
TEST(GifWriter, CommentLinesGoInSubBlocksOfAtMost255Bytes) {
  InstallLzwHooks();
  TIEBitmap bitmap;
  MakeStripes(bitmap, 3, 1);
  TIOParamsVals params;
  const std::string long_line(300, 'a');
  const std::string line_256(256, 'b');
  // Expected sub-blocks: 255 and 45 bytes of 'a', nothing for the empty line, 255 and 1 of 'b',
  // then 3 for "end".
  for (const std::string& line : {long_line, std::string(), line_256, std::string("end")}) params.GifComments.Add(line);
  const GifWrite written = WriteGifWith(bitmap, params);
  ASSERT_FALSE(written.aborted);
  const size_t comment = Find(written.file, {0x21, 0xFE});
  ASSERT_NE(comment, std::string::npos);
  const Bytes& f = written.file;
  // Each offset counts the two introducer bytes, the earlier length bytes and the data: 45 sits at
  // comment+3+255, and the 'b' line's first length at comment+3+255+1+45, which is comment+4+300.
  EXPECT_EQ(f[comment + 2], 255);
  EXPECT_EQ(f[comment + 3 + 255], 45);
  EXPECT_EQ(f[comment + 4 + 300], 255);
  EXPECT_EQ(f[comment + 5 + 300 + 255], 1);
  EXPECT_EQ(f[comment + 6 + 300 + 256], 3);
  EXPECT_EQ(Bytes(f.end() - 2, f.end()), (Bytes{0, 0x3B}));

  InstallLzwHooks();
  TIOParamsVals back;
  ASSERT_FALSE(ReadGifWith(written.file, back)->aborted);
  // Reading back gives one line per sub-block, so split lines stay split.
  EXPECT_EQ(back.GifComments.Lines(), (std::vector<std::string>{std::string(255, 'a'), std::string(45, 'a'),
                                                                 std::string(255, 'b'), "b", "end"}));
}

TEST(GifWriter, DepthIsClampedToOneToEight) {
  InstallLzwHooks();
  TIEBitmap bitmap;
  MakeStripes(bitmap, 3, 3);
  // Asked depths are clamped to 1 to 8: 16 gives 8 (0xF7), while 0 and -3 give 1 (0x80, 2
  // entries); 4 gives 0x80, 0x30 and 3, which is 0xB3, with 16 entries.
  for (const auto& [asked, packed, table] : {std::tuple{16, 0xF7, 256}, {0, 0x80, 2}, {-3, 0x80, 2}, {4, 0xB3, 16}}) {
    SCOPED_TRACE(asked);
    TIOParamsVals params;
    params.BitsPerSample = asked;
    const GifWrite written = WriteGifWith(bitmap, params);
    ASSERT_FALSE(written.aborted);
    // Byte 10 is the screen descriptor's packed byte.
    EXPECT_EQ(written.file[10], packed);
    // The table's end, 13 + 3 x entries, shows how many entries were written.
    EXPECT_EQ(written.file[13 + 3 * table], 0x21) << "the control extension follows the table";
    EXPECT_FALSE(ReadGif(written.file)->aborted);
  }
}

// Of exactly two colours the darker becomes black (index 0), the lighter white.
TEST(GifWriter, DepthOneKeepsTheDarkerColourAsBlack) {
  InstallLzwHooks();
  TIEBitmap bitmap;
  bitmap.Allocate(9, 1, ieplRGB24);
  for (int x = 0; x < 9; ++x) {
    // Even columns are dark (40), odd ones light (200), in all three bytes.
    const uint8_t value = x % 2 ? 200 : 40;
    std::fill_n(bitmap.RowPointer(0) + 3 * x, 3, value);
  }
  TIOParamsVals params;
  params.BitsPerSample = 1;
  const GifWrite written = WriteGifWith(bitmap, params);
  ASSERT_FALSE(written.aborted);
  EXPECT_EQ(Bytes(written.file.begin() + 13, written.file.begin() + 19), (Bytes{0, 0, 0, 255, 255, 255}));
  const auto read = ReadGif(written.file);
  ASSERT_EQ(read->bitmap.PixelLayout(), ieplBilevel);
  // 0x55 is 01010101: column 0 dark as bit 0, column 1 white as bit 1, most significant bit first.
  EXPECT_EQ(read->bitmap.RowPointer(0)[0], 0x55);
  EXPECT_EQ(read->bitmap.RowPointer(0)[1] & 0x80, 0) << "the ninth pixel, dark";
}

TEST(GifWriter, TransparencyNamesTheColoursIndex) {
  InstallLzwHooks();
  TIEBitmap bitmap;
  MakeStripes(bitmap, 3, 2);
  TIOParamsVals params;
  params.GifTransparent = true;
  params.GifTransparentColor = CreateRGB(0, 150, 0);
  const GifWrite written = WriteGifWith(bitmap, params);
  ASSERT_FALSE(written.aborted);
  const auto read = ReadGif(written.file);
  ASSERT_FALSE(read->aborted);
  // Only the column that holds the named colour is transparent (0); all others are opaque (255).
  EXPECT_EQ(read->mask->GetPixel(1, 0), 0);
  EXPECT_EQ(read->mask->GetPixel(0, 0), 255);
  EXPECT_EQ(read->mask->GetPixel(2, 1), 255);
}

// Fails after `capacity` bytes.
class FullStream : public toolkit::TMemoryStream {
public:
  explicit FullStream(int64_t capacity) : capacity_(capacity) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // Writes past `capacity` return fewer bytes than asked, and nothing once the position reaches
    // it.
    const int64_t room = std::max<int64_t>(capacity_ - Position(), 0);
    return TMemoryStream::Write(buffer, std::min(count, room));
  }

private:
  int64_t capacity_;
};

TEST(GifWriter, FailuresSetTheAbortFlag) {
  InstallLzwHooks();
  TIEBitmap wide;
  // 65536 does not fit the 16-bit width field of the screen and image descriptors.
  wide.Allocate(65536, 1, ieplBilevel);
  TIOParamsVals params;
  const GifWrite too_wide = WriteGifWith(wide, params);
  EXPECT_TRUE(too_wide.aborted);
  EXPECT_TRUE(too_wide.file.empty()) << "refused before anything is written";

  TIEBitmap bitmap;
  MakeStripes(bitmap, 3, 2);
  const auto whole = static_cast<int64_t>(WriteGifWith(bitmap, params).file.size());
  // In the header, in the image data, in the comment, at the trailer.
  for (const int64_t capacity : {int64_t{5}, int64_t{13 + 768 + 18 + 2}, whole - 2, whole - 1}) {
    SCOPED_TRACE(capacity);
    FullStream stream(capacity);
    bool aborted = false;
    TIOProgressContext progress;
    progress.AbortFlag = &aborted;
    TIOParamsVals* p = &params;
    TIOCodecWriteCall call{stream, bitmap, p, progress};
    kGifCodec.Writer(call);
    EXPECT_TRUE(aborted);
  }

  // Without an encoder the file ends after the image descriptor.
  const TGifLzwEncodeProc saved = GifLzwEncodeProc;
  GifLzwEncodeProc = nullptr;
  TIOParamsVals no_encoder;
  no_encoder.BitsPerSample = 2;
  const GifWrite without = WriteGifWith(bitmap, no_encoder);
  // Restored before the checks so later tests find the encoder again.
  GifLzwEncodeProc = saved;
  EXPECT_TRUE(without.aborted);
  // 13 header bytes, a 12-byte table for depth 2 (4 entries), an 8-byte control extension and a
  // 10-byte descriptor: 43 bytes.
  EXPECT_EQ(without.file.size(), 13 + 12 + 8 + 10u);
}

}  // namespace
}  // namespace snaphook::testing
