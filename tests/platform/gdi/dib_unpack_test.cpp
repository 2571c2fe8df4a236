// The DIB unpacker on byte-built pixel data: every depth and compression,
// row order, clipping, and the black that stands for what the data leaves
// undefined.

#include "platform/gdi/dib_unpack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/toolkit/sticky_reader.h"
#include "platform/toolkit/stream.h"

namespace snaphook::gdi {
namespace {

using Bytes = std::vector<uint8_t>;

// Rows in memory, top row first; counts RowDone calls and can stop after N.
class RowsSink : public DibRowSink {
public:
  // Each row starts as 0xAA bytes, so any pixel the unpacker leaves unwritten stands out from the
  // black it should write. stop_after of -1 never matches, so the sink never stops.
  RowsSink(int32_t height, size_t row_bytes, int stop_after = -1)
      : rows_(static_cast<size_t>(height), Bytes(row_bytes, 0xAA)), stop_after_(stop_after) {}
  // Rows are indexed from the top; at() throws if the unpacker asks for a row outside the height.
  uint8_t* Row(int32_t y) override { return rows_.at(static_cast<size_t>(y)).data(); }
  // Returning false after the stop_after-th row tells the unpacker to stop.
  bool RowDone() override { return ++done_ != stop_after_; }
  const Bytes& At(int32_t y) const { return rows_.at(static_cast<size_t>(y)); }
  int done() const { return done_; }

private:
  std::vector<Bytes> rows_;
  int stop_after_;
  int done_ = 0;
};

// Fields are in blue, green, red order, matching the byte order that Bgr emits.
const DibColor kRed{0, 0, 255};
const DibColor kGreen{0, 255, 0};
const DibColor kBlue{255, 0, 0};
const DibColor kPalette[] = {kRed, kGreen, kBlue};

// Every format shares the three-entry palette, so indexes 0, 1 and 2 mean red, green and blue, and
// any higher index is out of range.
DibFormat Format(int32_t width, int32_t height, int bits, DibCompression compression = DibCompression::kNone) {
  DibFormat format;
  format.width = width;
  format.height = height;
  format.bits_per_pixel = bits;
  format.compression = compression;
  format.palette = kPalette;
  return format;
}

// Wraps the bytes in a StickyReader over the span. The 24-bit BGR output is the default.
DibUnpackResult Unpack(const Bytes& data, const DibFormat& format, RowsSink& sink,
                       DibOutput output = DibOutput::kBgr24) {
  toolkit::StickyReader in(data.data(), data.size());
  return UnpackDib(in, format, output, sink);
}

Bytes Bgr(std::initializer_list<DibColor> colours) {
  Bytes bytes;
  for (const DibColor& c : colours) bytes.insert(bytes.end(), {c.blue, c.green, c.red});
  return bytes;
}

// Value-initialised to all zeros, which the unpacker writes for pixels the data leaves undefined.
const DibColor kBlack{};

TEST(DibUnpack, IndexedDepthsExpandThroughThePaletteBottomRowFirst) {
  struct Case {
    int bits;
    Bytes data;  // two stored rows of three pixels, each padded to 4 bytes
  };
  // With 2 bits, 0x10 is 00 01 00 00, giving 0 1 0, and 0x54 is 01 01 01 00, giving 1 1 1. With 4
  // bits each nibble is one index.
  const Case cases[] = {
      // indexes 0 1 0 (bottom) and 1 1 1 (top); 1 bit: 010xxxxx, 111xxxxx
      {1, {0x40, 0, 0, 0, 0xE0, 0, 0, 0}},
      {2, {0x10, 0, 0, 0, 0x54, 0, 0, 0}},
      {4, {0x01, 0x00, 0, 0, 0x11, 0x10, 0, 0}},
      {8, {0, 1, 0, 0, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // 9 bytes per sink row: three pixels of three bytes each.
    RowsSink sink(2, 9);
    EXPECT_EQ(Unpack(c.data, Format(3, 2, c.bits), sink), DibUnpackResult::kComplete);
    // The first stored row is the bottom row, so it lands in sink row 1.
    EXPECT_EQ(sink.At(1), Bgr({kRed, kGreen, kRed}));
    EXPECT_EQ(sink.At(0), Bgr({kGreen, kGreen, kGreen}));
    EXPECT_EQ(sink.done(), 2);
  }
}

TEST(DibUnpack, TopDownRowsKeepTheirOrder) {
  DibFormat format = Format(1, 2, 8);
  format.top_down = true;
  RowsSink sink(2, 3);
  // With top_down set, the first stored row, index 0, goes to sink row 0.
  EXPECT_EQ(Unpack({0, 0, 0, 0, 2, 0, 0, 0}, format, sink), DibUnpackResult::kComplete);
  EXPECT_EQ(sink.At(0), Bgr({kRed}));
  EXPECT_EQ(sink.At(1), Bgr({kBlue}));
}

TEST(DibUnpack, IndexesBeyondThePaletteAreBlack) {
  RowsSink sink(1, 6);
  // Index 3 is past the three palette entries, so that pixel is black.
  EXPECT_EQ(Unpack({2, 3, 0, 0}, Format(2, 1, 8), sink), DibUnpackResult::kComplete);
  EXPECT_EQ(sink.At(0), Bgr({kBlue, kBlack}));
}

TEST(DibUnpack, BitFieldsScaleEveryChannelToEightBitsWithRounding) {
  struct Case {
    const char* name;
    int bits;
    DibCompression compression;
    DibMasks masks;
    Bytes pixel;  // one pixel, padded
    DibColor expected;
  };
  // For 5 bits, 0x0443 holds red 1, green 2 and blue 3. Each channel scales as value times 255
  // over 31, rounded, giving 8, 16 and 25.
  const Case cases[] = {
      // 5-5-5 by default: 0x7FFF is white, not 248.
      {"555 white", 16, DibCompression::kNone, {}, {0xFF, 0x7F, 0, 0}, {255, 255, 255}},
      // red 1, green 2, blue 3 of 31: 8, 16, 25 (x 255 / 31 rounded)
      {"555 small", 16, DibCompression::kNone, {}, {0x43, 0x04, 0, 0}, {25, 16, 8}},
      {"565", 16, DibCompression::kBitFields, {0xF800, 0x07E0, 0x001F}, {0x20, 0x00, 0, 0}, {0, 4, 0}},
      // 2-3-1 bits: red 0b11, green 0b111, blue 1
      {"231", 16, DibCompression::kBitFields, {0x0030, 0x000E, 0x0001}, {0x3F, 0x00, 0, 0}, {255, 255, 255}},
      // an empty blue mask gives 0
      {"880", 16, DibCompression::kBitFields, {0xFF00, 0x00FF, 0}, {0x80, 0x40, 0, 0}, {0, 128, 64}},
      {"32 default", 32, DibCompression::kNone, {}, {1, 2, 3, 4}, {1, 2, 3}},
      // red in the top byte, blue in bits 16-23, green in bits 4-11
      {"32 odd order", 32, DibCompression::kBitFields, {0xFF000000, 0x00000FF0, 0x00FF0000},
       {0x50, 0x03, 0x77, 0x99}, {0x77, 0x35, 0x99}},
      // 10 bits each: red 1023 -> 255
      {"32 ten bits", 32, DibCompression::kAlphaBitFields, {0x3FF00000, 0x000FFC00, 0x000003FF},
       {0x00, 0x00, 0xF0, 0x3F}, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibFormat format = Format(1, 1, c.bits, c.compression);
    format.masks = c.masks;
    RowsSink sink(1, 3);
    EXPECT_EQ(Unpack(c.pixel, format, sink), DibUnpackResult::kComplete);
    EXPECT_EQ(sink.At(0), Bgr({c.expected}));
  }
}

// 24-bit rows are copied byte for byte, and the padding after six bytes is dropped.
TEST(DibUnpack, TwentyFourBitRowsArriveAsStored) {
  RowsSink sink(1, 6);
  EXPECT_EQ(Unpack({1, 2, 3, 4, 5, 6, 0, 0}, Format(2, 1, 24), sink), DibUnpackResult::kComplete);
  EXPECT_EQ(sink.At(0), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(DibUnpack, OneBitRowsCanStayPackedOrBeInverted) {
  RowsSink plain(1, 2);
  RowsSink inverted(1, 2);
  const Bytes data{0xA5, 0x80, 0, 0};
  // Nine pixels fit in two packed bytes. Inversion flips every bit of the second byte, so 0x80
  // becomes 0x7F.
  EXPECT_EQ(Unpack(data, Format(9, 1, 1), plain, DibOutput::kPackedBits), DibUnpackResult::kComplete);
  EXPECT_EQ(Unpack(data, Format(9, 1, 1), inverted, DibOutput::kPackedBitsInverted), DibUnpackResult::kComplete);
  EXPECT_EQ(plain.At(0), (Bytes{0xA5, 0x80}));
  EXPECT_EQ(inverted.At(0), (Bytes{0x5A, 0x7F}));
}

TEST(DibUnpack, TruncatedRowsAreBlackAndReported) {
  // Two rows of one 8-bit pixel; the data holds the bottom row only.
  RowsSink sink(2, 3);
  // Missing rows are written black and reported as truncated rather than left untouched.
  EXPECT_EQ(Unpack({2, 0, 0, 0}, Format(1, 2, 8), sink), DibUnpackResult::kTruncated);
  EXPECT_EQ(sink.At(1), Bgr({kBlue}));
  EXPECT_EQ(sink.At(0), Bgr({kBlack}));
}

TEST(DibUnpack, TheSinkCanStopUnpacking) {
  RowsSink sink(3, 3, 1);
  // The sink asks to stop after its first row, so the unpacker returns kStopped and reads no
  // further rows.
  EXPECT_EQ(Unpack(Bytes(12, 0), Format(1, 3, 8), sink), DibUnpackResult::kStopped);
  EXPECT_EQ(sink.done(), 1);
}

TEST(DibUnpack, RefusesWhatItCannotUnpackBeforeReading) {
  DibFormat rle_top_down = Format(4, 4, 8, DibCompression::kRle8);
  rle_top_down.top_down = true;
  // Refused formats: bit depths of 3 and 64, zero width or height, RLE4 at 8 bits, RLE8 at 24
  // bits, bit fields at 24 bits, JPEG, PNG, and top-down RLE.
  const DibFormat refused[] = {
      Format(4, 4, 3),  Format(4, 4, 64), Format(0, 4, 8), Format(4, 0, 8),
      Format(4, 4, 8, DibCompression::kRle4), Format(4, 4, 24, DibCompression::kRle8),
      Format(4, 4, 24, DibCompression::kBitFields), Format(4, 4, 24, DibCompression::kJpeg),
      Format(4, 4, 8, DibCompression::kPng), rle_top_down,
  };
  for (const DibFormat& format : refused) {
    SCOPED_TRACE(testing::Message() << format.bits_per_pixel << " bits, compression "
                                    << static_cast<int>(format.compression));
    RowsSink sink(4, 12);
    EXPECT_EQ(Unpack(Bytes(64, 0), format, sink), DibUnpackResult::kUnsupported);
  }
  RowsSink sink(4, 12);
  // Packed output is refused for 8-bit input.
  EXPECT_EQ(Unpack(Bytes(64, 0), Format(4, 4, 8), sink, DibOutput::kPackedBits), DibUnpackResult::kUnsupported);
}

TEST(DibUnpack, Rle8RunsLiteralsAndEscapes) {
  // 4 x 3, bottom row first.
  const Bytes data{
      0x03, 0x01,              // run: 3 x green
      0x00, 0x00,              // end of line
      0x00, 0x03, 2, 0, 1, 0,  // literal of 3 (blue red green) + pad
      0x00, 0x02, 0x01, 0x01,  // delta: 1 right, 1 up -> row 2, x 4 (clipped)
      0x05, 0x02,              // run past the row's end: dropped
      0x00, 0x01,              // end of bitmap
  };
  // The run, the end of line and the literal fill rows from the bottom. The delta moves to x 4 of
  // the top row, where the run that follows is clipped away. Every pixel no code reaches stays
  // black, including all of the top row.
  RowsSink sink(3, 12);
  EXPECT_EQ(Unpack(data, Format(4, 3, 8, DibCompression::kRle8), sink), DibUnpackResult::kComplete);
  EXPECT_EQ(sink.At(2), Bgr({kGreen, kGreen, kGreen, kBlack}));
  EXPECT_EQ(sink.At(1), Bgr({kBlue, kRed, kGreen, kBlack}));
  EXPECT_EQ(sink.At(0), Bgr({kBlack, kBlack, kBlack, kBlack}));
}

TEST(DibUnpack, Rle4AlternatesNibbles) {
  const Bytes data{
      0x03, 0x12,              // run: green blue green
      0x00, 0x03, 0x21, 0x00,  // literal: blue green red, padded to a word
      0x00, 0x01,
  };
  RowsSink sink(1, 18);
  // A run alternates its two nibbles, 1, 2, 1, and a literal takes nibbles in order, 2, 1, 0. The
  // literal is padded to an even byte count.
  EXPECT_EQ(Unpack(data, Format(6, 1, 4, DibCompression::kRle4), sink), DibUnpackResult::kComplete);
  EXPECT_EQ(sink.At(0), Bgr({kGreen, kBlue, kGreen, kBlue, kGreen, kRed}));
}

TEST(DibUnpack, RleEndsAtTheTopRowOrFailsWhenTheDataEnds) {
  RowsSink complete(1, 3);
  // The end of line after the only row reaches the top, so decoding completes and ignores the
  // trailing 9, 9.
  EXPECT_EQ(Unpack({1, 2, 0, 0, 9, 9}, Format(1, 1, 8, DibCompression::kRle8), complete),
            DibUnpackResult::kComplete);
  EXPECT_EQ(complete.At(0), Bgr({kBlue}));
  RowsSink truncated(2, 3);
  // After the end of line, a literal of 5 finds only one byte, so the result is truncated and the
  // unfinished top row is black.
  EXPECT_EQ(Unpack({1, 2, 0, 0, 0, 5, 1}, Format(1, 2, 8, DibCompression::kRle8), truncated),
            DibUnpackResult::kTruncated);
  EXPECT_EQ(truncated.At(1), Bgr({kBlue}));
  EXPECT_EQ(truncated.At(0), Bgr({kBlack}));
}

TEST(DibUnpack, ReadsAStreamAsItReadsASpan) {
  toolkit::TMemoryStream stream;
  const Bytes data{0x02, 0x02, 0x00, 0x01};
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  stream.SetPosition(0);
  // The stream reader must give the same result as the span reader: a run of 2 blue pixels, then
  // the end of the bitmap.
  toolkit::StreamStickyReader in(stream);
  RowsSink sink(1, 6);
  EXPECT_EQ(UnpackDib(in, Format(2, 1, 8, DibCompression::kRle8), DibOutput::kBgr24, sink),
            DibUnpackResult::kComplete);
  EXPECT_EQ(sink.At(0), Bgr({kBlue, kBlue}));
}

}  // namespace
}  // namespace snaphook::gdi
