#include <gtest/gtest.h>

#include <string>

#include "tests/imaging/io/lzw/lzw_test_support.h"

namespace snaphook::testing {
namespace {

// Builds a GIF code stream code by code, following the format's width rule
// (one more bit once the next free code reaches a power of two, up to 12).
class GifCodes {
public:
  explicit GifCodes(unsigned min_code_size) : min_(min_code_size) { Reset(); }

  unsigned clear() const { return 1u << min_; }
  unsigned end() const { return clear() + 1; }
  unsigned next_free() const { return next_free_; }

  GifCodes& Clear() {
    packer_.Put(clear(), width_);
    Reset();
    return *this;
  }
  GifCodes& Data(unsigned code) {
    packer_.Put(code, width_);
    if (first_) {
      first_ = false;
    } else if (next_free_ < 4096 && ++next_free_ == (1u << width_) && width_ < 12) {
      ++width_;
    }
    return *this;
  }
  GifCodes& End() {
    packer_.Put(end(), width_);
    return *this;
  }
  Bytes Block(bool terminator = true) { return GifBlock(static_cast<uint8_t>(min_), packer_.Finish(), terminator); }

private:
  void Reset() {
    width_ = min_ + 1;
    next_free_ = clear() + 2;
    first_ = true;
  }

  unsigned min_;
  unsigned width_ = 0;
  unsigned next_free_ = 0;
  bool first_ = true;
  LsbPacker packer_;
};

Bytes Pattern(size_t count, uint8_t (*at)(size_t)) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = at(i);
  return bytes;
}

struct RoundTripCase {
  std::string name;
  int width;
  int height;
  int bits;
  Bytes pixels;
};

TEST(GifLzwRoundTrip, EncodedPicturesDecodeToThemselvesInBothRowOrders) {
  const RoundTripCase cases[] = {
      {"empty", 0, 3, 8, {}},
      {"one pixel", 1, 1, 8, {200}},
      {"two-colour checker", 9, 7, 1, Pattern(63, [](size_t i) { return uint8_t((i + i / 9) & 1); })},
      {"one long run", 1000, 70, 8, Bytes(70000, 7)},
      {"repeated ramp", 256, 40, 8, Pattern(256 * 40, [](size_t i) { return uint8_t(i * 7 % 251); })},
      {"random 2-bit", 300, 300, 2, RandomBytes(90000, 2, 1)},
      {"random 5-bit", 211, 97, 5, RandomBytes(211 * 97, 5, 2)},
      {"random 8-bit, several table resets", 200, 150, 8, RandomBytes(30000, 8, 3)},
  };
  for (const auto& c : cases) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(c.name + (interlaced ? " interlaced" : ""));
      Bytes block = EncodeGif(c.pixels, c.width, c.height, interlaced, c.bits);
      const auto block_size = static_cast<int64_t>(block.size());
      block.push_back(0x3B);  // whatever follows must stay unread
      const auto decoded = DecodeGif(block, c.width, c.height, interlaced);
      EXPECT_EQ(decoded.position, block_size);
      EXPECT_EQ(decoded.pixels, c.pixels);
    }
  }
}

TEST(GifLzwRoundTrip, EveryHeightSurvivesTheInterlacedPasses) {
  for (int height = 1; height <= 20; ++height) {
    SCOPED_TRACE(height);
    const Bytes pixels = RandomBytes(static_cast<size_t>(5 * height), 8, static_cast<uint32_t>(height));
    const auto decoded = DecodeGif(EncodeGif(pixels, 5, height, true, 8), 5, height, true);
    EXPECT_EQ(decoded.pixels, pixels);
  }
}

TEST(GifLzwPlacement, InterlacedRowsAreStoredPassByPass) {
  const int width = 3;
  const int height = 11;
  Bytes pixels;
  for (int row = 0; row < height; ++row) pixels.insert(pixels.end(), width, uint8_t(row));
  const Bytes block = EncodeGif(pixels, width, height, true, 4);

  // Read without de-interlacing, the rows come in storage order.
  const auto stored = DecodeGif(block, width, height, false);
  const int storage_order[] = {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9};
  for (int k = 0; k < height; ++k) EXPECT_EQ(stored.pixels[size_t(k * width)], storage_order[k]) << k;

  // A single-row interlaced picture is its row 0.
  EXPECT_EQ(DecodeGif(EncodeGif({1, 2, 3}, 3, 1, true, 2), 3, 1, true).pixels, (Bytes{1, 2, 3}));
}

struct HandMadeCase {
  std::string name;
  Bytes block;
  int width;
  int height;
  Bytes expected;    // 0xEE = untouched
  bool restored;     // the stream goes back to where it was
};

TEST(GifLzwDecode, HandMadeCodeStreams) {
  const uint8_t u = 0xEE;
  const HandMadeCase cases[] = {
      // 0, 1, then 6 = "0 1" and 8 = the code being defined ("0 1 0").
      {"string codes", GifCodes(2).Clear().Data(0).Data(1).Data(6).Data(8).End().Block(), 7, 1,
       {0, 1, 0, 1, 0, 1, 0}, false},
      {"no opening clear", GifCodes(2).Data(0).Data(1).Data(6).End().Block(), 4, 1, {0, 1, 0, 1}, false},
      {"repeated clears", GifCodes(2).Clear().Clear().Data(3).Clear().Data(2).Data(2).End().Block(), 4, 1,
       {3, 2, 2, u}, false},
      {"code size 1", {1, 1, 0x0C, 0}, 2, 1, {u, u}, true},
      {"code size 12", {12, 2, 0x00, 0x04, 0}, 2, 1, {u, u}, true},
      // Wide code sizes, as some encoders write for 8-bit pictures, hold byte roots only.
      {"code size 11", GifCodes(11).Clear().Data(5).Data(200).Data(2050).End().Block(), 4, 1, {5, 200, 5, 200},
       false},
      {"root above a byte", GifCodes(9).Clear().Data(7).Data(300).End().Block(), 2, 1, {7, u}, true},
      {"clear and end, then more data", GifCodes(2).Clear().End().Data(1).Data(1).Data(1).Block(), 2, 1,
       {u, u}, true},
      {"clear and end alone", GifCodes(2).Clear().End().Block(), 2, 1, {u, u}, false},
      {"no data", {2, 0}, 2, 1, {u, u}, false},
      {"code beyond the table", GifCodes(2).Clear().Data(0).Data(1).Data(6).Data(10).End().Block(), 6, 1,
       {0, 1, 0, 1, u, u}, true},
      {"surplus pixels dropped", GifCodes(2).Clear().Data(0).Data(1).Data(6).Data(8).End().Block(), 2, 2,
       {0, 1, 0, 1}, false},
      {"short data leaves the rest", GifCodes(2).Clear().Data(3).Data(2).End().Block(), 3, 2,
       {3, 2, u, u, u, u}, false},
      // 8-bit codes fill whole bytes, so no padding bits follow the last code.
      {"no end code", GifCodes(7).Clear().Data(1).Data(2).Block(), 3, 1, {1, 2, u}, false},
      {"no terminator", GifCodes(2).Clear().Data(1).Data(2).End().Block(false), 3, 1, {1, 2, u}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeGif(c.block, c.width, c.height, false, u);
    EXPECT_EQ(decoded.position, c.restored ? 0 : static_cast<int64_t>(c.block.size()));
    EXPECT_EQ(decoded.pixels, c.expected);
  }
}

// Once the table holds 4096 entries an encoder may go on with 12-bit codes of
// the strings it has and clear later (a "deferred clear"); the table then
// stays as it is until the Clear.
TEST(GifLzwDecode, AFullTableMayDeferItsClear) {
  GifCodes codes(2);
  codes.Clear();
  Bytes expected;
  codes.Data(0);
  expected.push_back(0);
  while (codes.next_free() < 4096) {
    codes.Data(0);
    expected.push_back(0);
  }
  // Every entry, 6 to the last one, 4095, is "0 0".
  codes.Data(3).Data(6).Data(4095).Data(3);
  for (const uint8_t byte : {3, 0, 0, 0, 0, 3}) expected.push_back(byte);
  GifCodes after_clear = codes;
  const Bytes deferred = codes.Clear().Data(1).Data(6).End().Block();
  for (const uint8_t byte : {1, 1, 1}) expected.push_back(byte);

  const auto decoded = DecodeGif(deferred, int(expected.size()), 1, false);
  EXPECT_EQ(decoded.position, static_cast<int64_t>(deferred.size()));
  EXPECT_EQ(decoded.pixels, expected);

  // Still corrupt: a code the full table does not hold after a Clear.
  const auto bad = DecodeGif(after_clear.Clear().Data(1).Data(7).End().Block(), int(expected.size()), 1, false);
  EXPECT_EQ(bad.position, 0);
}

TEST(GifLzwEncode, CodeSizeByteAndFirstCode) {
  for (const int bits : {0, 1, 2}) {
    const Bytes block = EncodeGif({1, 0, 1}, 3, 1, false, bits);
    ASSERT_GE(block.size(), 3u);
    EXPECT_EQ(block[0], 2) << bits;
    EXPECT_EQ(block[2] & 0x7, 4) << "Clear as the first 3-bit code, bits " << bits;
  }
  const Bytes wide = EncodeGif({200}, 1, 1, false, 8);
  EXPECT_EQ(wide[0], 8);
  EXPECT_EQ(wide[2] | ((wide[3] & 1) << 8), 256) << "Clear as the first 9-bit code";
  // An empty picture is a Clear and an End code: 100 then 101, low bits first.
  EXPECT_EQ(EncodeGif({}, 0, 0, false, 2), (Bytes{2, 1, 0x2C, 0}));
}

TEST(GifLzwEncode, SubBlocksHold254BytesAndEndWithATerminator) {
  const Bytes block = EncodeGif(RandomBytes(10000, 8, 9), 100, 100, false, 8);
  size_t at = 1;
  size_t blocks = 0;
  while (at < block.size() && block[at] != 0) {
    const size_t length = block[at];
    at += 1 + length;
    ++blocks;
    if (at < block.size() && block[at] != 0) {
      EXPECT_EQ(length, 254u) << "block " << blocks;
    }
  }
  EXPECT_GT(blocks, 10u);
  EXPECT_EQ(at, block.size() - 1);
  EXPECT_EQ(block.back(), 0);
}

}  // namespace
}  // namespace snaphook::testing
