// The BMP writer: the run-length coder's pieces, the header fields it
// states, the depth it chooses and the sizes it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/io/bmp/bmp_rle_encode.h"
#include "tests/imaging/io/bmp/bmp_test_support.h"

namespace snaphook::testing {
namespace {

using bmp::RleKind;
using Codes = std::vector<uint8_t>;

// Codes of one row alone, built in an empty vector, so each expected case ends in the 0, 0
// end-of-line pair.
Codes Encoded(const std::vector<uint8_t>& indexes, RleKind kind) {
  Codes codes;
  bmp::AppendRleRow(indexes, kind, codes);
  return codes;
}

// A run is a count byte then the index, so 256 equal pixels take 255 then 1. A literal is 0, its
// count, the indexes, then a pad up to an even byte count. One or two pixels come out as runs,
// because after a 0 the counts 0, 1 and 2 are the BMP end-of-line, end-of-picture and delta
// escapes.
TEST(BmpRleEncoder, RunsLiteralsAndTheirPieces) {
  struct Case {
    const char* name;
    std::vector<uint8_t> indexes;
    RleKind kind;
    Codes codes;
  };
  // RLE4 packs two indexes into each byte, high nibble first, so {1, 2, 3, 4, 5} is 0x12, 0x34,
  // 0x50 plus a pad. A run byte's two nibbles alternate, so {1, 2} is a run of 2 with 0x12.
  const Case cases[] = {
      {"256 equal pixels: 255 then 1", std::vector<uint8_t>(256, 7), RleKind::kRle8, {255, 7, 1, 7, 0, 0}},
      {"one pixel as a run", {5}, RleKind::kRle8, {1, 5, 0, 0}},
      {"two pixels as two runs", {5, 6}, RleKind::kRle8, {1, 5, 1, 6, 0, 0}},
      {"odd literal padded", {1, 2, 3}, RleKind::kRle8, {0, 3, 1, 2, 3, 0, 0, 0}},
      {"literal then run", {1, 2, 3, 4, 4}, RleKind::kRle8, {0, 3, 1, 2, 3, 0, 2, 4, 0, 0}},
      // three pixels pack into two bytes: already a whole word, no pad
      {"RLE4 literal of three", {1, 2, 3}, RleKind::kRle4, {0, 3, 0x12, 0x30, 0, 0}},
      {"RLE4 literal of five padded", {1, 2, 3, 4, 5}, RleKind::kRle4, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
      {"RLE4 run repeats the nibble", {9, 9, 9}, RleKind::kRle4, {3, 0x99, 0, 0}},
      {"RLE4 two pixels as one run", {1, 2}, RleKind::kRle4, {2, 0x12, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encoded(c.indexes, c.kind), c.codes);
  }
}

// Alternating 0 and 1 has no equal neighbours, so all 300 pixels are literal. The first piece
// holds 255, and since 255 is odd a pad byte follows. That puts the next header at 2 + 255 + 1 =
// 258, with count 300 - 255 = 45.
TEST(BmpRleEncoder, LongLiteralsSplitIntoPiecesOfAtMost255) {
  std::vector<uint8_t> indexes(300);
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<uint8_t>(i % 2);
  const Codes codes = Encoded(indexes, RleKind::kRle8);
  ASSERT_GE(codes.size(), 2u + 256 + 2);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 255);
  EXPECT_EQ(codes[2 + 256], 0);   // after 255 pixels and a pad byte
  EXPECT_EQ(codes[2 + 256 + 1], 45);
}

// A picture of `colours` distinct colours in stripes.
void StripedPicture(TIEBitmap& bitmap, int width, int height, int colours) {
  // c = (x / 3 + y) % colours, so each colour spans three pixels and each row shifts the pattern
  // by one colour. With 2 colours, c = 1 writes the bytes 40, 225, 17.
  bitmap.Allocate(width, height, ieplRGB24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      const int c = (x / 3 + y) % colours;
      row[3 * x] = static_cast<uint8_t>(40 * c);
      row[3 * x + 1] = static_cast<uint8_t>(255 - 30 * c);
      row[3 * x + 2] = static_cast<uint8_t>(17 * c);
    }
  }
}

// A 5-pixel row at 24 bits is 15 bytes, padded to 16, so the image size is 48. Offset 54 is the
// 14-byte file header plus the 40-byte header, with no colour table. Resolution is per metre: 72 /
// 0.0254 = 2834.6 gives 2835.
TEST(BmpWriter, StatesItsFieldsInTheInformationHeader) {
  TIEBitmap bitmap;
  StripedPicture(bitmap, 5, 3, 4);
  TIOParamsVals params;
  params.DpiX = 72;
  params.DpiY = 300;
  const BmpEncoded encoded = EncodeBmp(bitmap, params);
  ASSERT_FALSE(encoded.aborted);
  const std::vector<uint8_t>& file = encoded.file;
  const uint32_t row_bytes = 16;
  EXPECT_EQ(U32At(file, 2), file.size());               // file size
  EXPECT_EQ(U32At(file, 10), 54u);                      // pixel offset
  EXPECT_EQ(U32At(file, 14), 40u);                      // header size
  EXPECT_EQ(U16At(file, 28), 24u);                      // bits
  EXPECT_EQ(U32At(file, 34), 3 * row_bytes);            // image size
  EXPECT_EQ(U32At(file, 38), 2835u);                    // 72 dpi
  EXPECT_EQ(U32At(file, 42), 11811u);                   // 300 dpi
  EXPECT_EQ(U32At(file, 46), 0u);                       // colours used
  EXPECT_EQ(U32At(file, 50), 16777216u);                // important colours: 2^24
}

// With one sample the depth is the bits per sample, and 16 falls to 8. With three samples it is
// always 24, even at 5 or 32 bits.
TEST(BmpWriter, DepthFollowsBitsPerSampleAndSamplesPerPixel) {
  struct Case {
    int32_t bits_per_sample;
    int32_t samples_per_pixel;
    uint32_t depth;
  };
  for (const Case c : {Case{1, 1, 1}, Case{4, 1, 4}, Case{8, 1, 8}, Case{16, 1, 8}, Case{16, 3, 24},
                       Case{32, 3, 24}, Case{8, 3, 24}, Case{5, 3, 24}}) {
    SCOPED_TRACE(::testing::Message() << c.bits_per_sample << " x " << c.samples_per_pixel);
    TIEBitmap bitmap;
    StripedPicture(bitmap, 4, 2, 2);
    TIOParamsVals params;
    params.BitsPerSample = c.bits_per_sample;
    params.SamplesPerPixel = c.samples_per_pixel;
    const BmpEncoded encoded = EncodeBmp(bitmap, params);
    ASSERT_FALSE(encoded.aborted);
    EXPECT_EQ(U16At(encoded.file, 28), c.depth);
    // Palette depths leave 2^depth map entries, for example 16 for depth 4.
    if (c.depth <= 8) {
      EXPECT_EQ(params.ColorMapCount(), 1 << c.depth);
    }
  }
}

TEST(BmpWriter, TwoColourPicturesKeepTheirColoursDarkerFirst) {
  TIEBitmap bitmap;
  StripedPicture(bitmap, 6, 2, 2);
  TIOParamsVals params;
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  const BmpEncoded encoded = EncodeBmp(bitmap, params);
  ASSERT_FALSE(encoded.aborted);
  ASSERT_EQ(params.ColorMapCount(), 2);
  // By the library's grey weights (17, 225, 40) is the darker of the two.
  EXPECT_EQ(params.ColorMap()[0], CreateRGB(17, 225, 40));
  EXPECT_EQ(params.ColorMap()[1], CreateRGB(0, 255, 0));
  const BmpDecoded decoded = DecodeBmp(encoded.file);
  ASSERT_FALSE(decoded.aborted);
  // Pixel (3, 0) has c = (3 / 3 + 0) % 2 = 1, the darker colour.
  EXPECT_EQ(PixelAt(*decoded.bitmap, 3, 0), CreateRGB(17, 225, 40));
}

// The 12-byte OS/2 header stores the width in 16 bits, at most 65535, so 70000 is refused before
// any byte is written.
TEST(BmpWriter, RefusesWhatItCannotStateAndPatchesNothing) {
  TIEBitmap wide;
  wide.Allocate(70000, 1, ieplBilevel);
  TIOParamsVals core;
  core.BmpHeaderKind = ibhOS2v1;
  core.BitsPerSample = 1;
  const BmpEncoded too_wide = EncodeBmp(wide, core);
  EXPECT_TRUE(too_wide.aborted);
  EXPECT_TRUE(too_wide.file.empty());

  TIEBitmap empty;
  TIOParamsVals params;
  EXPECT_TRUE(EncodeBmp(empty, params).aborted);
}

// A stream that takes only the first `room` bytes.
class ShortStream : public toolkit::TMemoryStream {
public:
  explicit ShortStream(int64_t room) : room_(room) {}
  // At position 98 with room 100, a 4-byte write takes 2 and returns 2. At or past room it returns
  // 0.
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t taken = std::min(count, std::max<int64_t>(room_ - Position(), 0));
    return taken > 0 ? toolkit::TMemoryStream::Write(buffer, taken) : 0;
  }

private:
  int64_t room_;
};

// An 8 x 8 picture at 24 bits needs 54 + 192 = 246 bytes, more than the 100 the stream takes. A
// write therefore falls short, and both header fields must stay 0.
TEST(BmpWriter, AShortWriteSetsTheFlagAndLeavesTheHeadersUnpatched) {
  TIEBitmap bitmap;
  StripedPicture(bitmap, 8, 8, 3);
  TIOParamsVals params;
  ShortStream stream(100);
  bool aborted = false;
  TIOProgressContext progress;
  // Here the abort flag is the only report of the failure.
  progress.AbortFlag = &aborted;
  WriteBmpStream(stream, bitmap, params, progress);
  EXPECT_TRUE(aborted);
  const std::vector<uint8_t> file(stream.Memory(), stream.Memory() + stream.Size());
  EXPECT_EQ(U32At(file, 2), 0u);   // file size
  EXPECT_EQ(U32At(file, 10), 0u);  // pixel offset
}

}  // namespace
}  // namespace snaphook::testing
