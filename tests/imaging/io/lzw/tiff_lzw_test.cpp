/*
 * Tests the TIFF LZW encoder and decoder that the support header exposes as EncodeTiff, DecodeTiff
 * and TiffLzwDecode. TiffCodes writes hand-picked code streams with the early-change width rule.
 * ListCodes reads an encoded strip back into codes with the same rule, so the shape of a stream
 * can be checked apart from the decoder. The round-trip tests feed the decoder in several chunk
 * sizes. The hand-made cases fix the edge behaviour: bad codes give nullopt, and missing data is
 * filled with zero bytes. The last test calls the stateful TiffLzwDecode repeatedly and releases
 * its state with a null call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/imaging/io/lzw/lzw_test_support.h"

namespace snaphook::testing {
namespace {

// Clear and End follow the 256 one-byte roots, so the first entry a stream defines is 258.
constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;

// Builds a TIFF code stream code by code with the format's early change:
// one more bit once the next free code reaches 2^width - 1, up to 12.
class TiffCodes {
public:
  // Clear is written at the current width before the width drops back to 9, because a reader is
  // still at the old width when it meets the code.
  TiffCodes& Clear() {
    packer_.Put(kClear, width_);
    width_ = 9;
    next_free_ = 258;
    first_ = true;
    return *this;
  }
  // The first data code after a Clear defines no entry, since there is no earlier string to
  // extend. Each later code defines one entry. Example: at width 9, once next_free_ reaches 511
  // (2^9 - 1), the next code is written with 10 bits.
  TiffCodes& Data(unsigned code, int times = 1) {
    for (int i = 0; i < times; ++i) {
      packer_.Put(code, width_);
      if (first_) {
        first_ = false;
      } else if (++next_free_ >= (1u << width_) - 1 && width_ < 12) {
        ++width_;
      }
    }
    return *this;
  }
  // End leaves the width and table state as they are, so Data calls after it still append codes at
  // the same width.
  TiffCodes& End() {
    packer_.Put(kEnd, width_);
    return *this;
  }
  unsigned next_free() const { return next_free_; }
  Bytes Strip() { return packer_.Finish(); }

private:
  MsbPacker packer_;
  unsigned width_ = 9;
  unsigned next_free_ = 258;
  bool first_ = true;
};

// The codes of a strip, read with the same width rule.
std::vector<unsigned> ListCodes(const Bytes& strip) {
  // Codes are read most significant bit first. Reading stops at End, or when fewer than width bits
  // remain, so trailing pad bits yield no code.
  std::vector<unsigned> codes;
  unsigned width = 9;
  unsigned next_free = 258;
  bool first = true;
  size_t bit = 0;
  while (bit + width <= strip.size() * 8) {
    unsigned code = 0;
    for (unsigned i = 0; i < width; ++i, ++bit) code = (code << 1) | ((strip[bit / 8] >> (7 - bit % 8)) & 1);
    codes.push_back(code);
    if (code == kEnd) break;
    if (code == kClear) {
      width = 9;
      next_free = 258;
      first = true;
    } else if (first) {
      first = false;
    } else if (++next_free >= (1u << width) - 1 && width < 12) {
      ++width;
    }
  }
  return codes;
}

// The values i * 13 mod 241 repeat every 241 bytes, which gives the encoder long repeated strings
// to find.
Bytes Ramp(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 13 % 241);
  return bytes;
}

struct RoundTripCase {
  std::string name;
  Bytes data;
  // The row length passed to EncodeTiff, also reused as one of the decode chunk sizes.
  size_t row;
};

TEST(TiffLzwRoundTrip, StripsDecodeToThemselvesWhateverTheChunkSize) {
  const RoundTripCase cases[] = {
      {"empty", {}, 1},
      {"one byte", {42}, 1},
      {"one long run", Bytes(100000, 0), 1000},
      {"repeated ramp", Ramp(60000), 600},
      {"random 2-bit values", RandomBytes(100000, 2, 4), 4000},
      {"random bytes, several table resets", RandomBytes(50000, 8, 5), 333},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes strip = EncodeTiff(c.data, c.row);
    const auto codes = ListCodes(strip);
    // Even empty input must encode to at least a Clear and an End.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.front(), kClear);
    EXPECT_EQ(codes.back(), kEnd);
    // Codes may rise to 4093 but no higher, which matches the encoder clearing before the table
    // reaches 4094.
    EXPECT_LE(*std::max_element(codes.begin(), codes.end()), 4093u);
    // The chunk sizes are 1 byte, an odd 7, one row, and the whole strip. The max with 1 keeps the
    // empty case from asking for zero-byte chunks.
    for (const size_t chunk : {size_t{1}, size_t{7}, c.row, std::max<size_t>(c.data.size(), 1)}) {
      SCOPED_TRACE(chunk);
      const auto decoded = DecodeTiff(strip, c.data.size(), chunk);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(*decoded, c.data);
    }
  }
}

// The row length only changes how the input is fed to the encoder, so the strip bytes must come
// out identical.
TEST(TiffLzwEncode, RowSplitDoesNotChangeTheCodeStream) {
  const Bytes data = RandomBytes(20000, 3, 6);
  const Bytes whole = EncodeTiff(data, data.size());
  EXPECT_EQ(EncodeTiff(data, 1), whole);
  EXPECT_EQ(EncodeTiff(data, 777), whole);
}

TEST(TiffLzwEncode, ClearsBeforeTheTableReaches4094) {
  // Random full bytes hardly compress, so almost every code defines an entry and the table fills
  // several times.
  const auto codes = ListCodes(EncodeTiff(RandomBytes(40000, 8, 7), 40000));
  // Between two Clears at most 4094 - 258 entries are defined, one per code
  // after the first.
  size_t since_clear = 0;
  size_t clears = 0;
  for (const unsigned code : codes) {
    if (code == kClear) {
      ++clears;
      since_clear = 0;
    } else {
      EXPECT_LE(++since_clear, 4094u - 258 + 1);
    }
  }
  EXPECT_GE(clears, 3u);
}

struct HandMadeCase {
  std::string name;
  Bytes strip;
  size_t total;
  std::optional<Bytes> expected;  // nullopt: reported as corrupt
};

Bytes CountUp(unsigned n) {
  Bytes bytes(n);
  for (unsigned i = 0; i < n; ++i) bytes[i] = uint8_t(i);
  return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Worked example: the first root defines nothing and the other 253 roots define 258..510.
// next_free then reaches 511, so code 300 is written with 10 bits. Code 300 is entry 258 + 42,
// which decodes to 42, 43.
TEST(TiffLzwDecode, HandMadeCodeStreams) {
  // Roots 0..253 define entries 258..510; entry 258 + j is (j, j + 1). The
  // next code is already 10 bits wide.
  TiffCodes early;
  early.Clear();
  for (unsigned i = 0; i < 254; ++i) early.Data(i);
  const Bytes early_change = early.Data(300).End().Strip();

  TiffCodes full;
  // That is 1 + 3838 codes of root 0: the first defines nothing and the rest define 258..4095,
  // each decoding to a single 0 byte. overfull adds one more defining code, which would need entry
  // 4096.
  full.Clear().Data(0, 1 + (4096 - 258));  // entries up to 4095
  TiffCodes overfull = full;
  const Bytes full_then_clear = full.Clear().Data(9).End().Strip();
  const Bytes past_4095 = overfull.Data(0).End().Strip();
  const Bytes zeros_then_nine = Concat(Bytes(1 + 4096 - 258, 0), {9});

  const HandMadeCase cases[] = {
      {"width grows at 511", early_change, 256, Concat(CountUp(254), {42, 43})},
      {"end right after clear", TiffCodes().Clear().End().Data(5).Data(6).Strip(), 3, Bytes{0, 0, 0}},
      {"no opening clear", TiffCodes().Data(0).Data(1).Data(258).End().Strip(), 4, Bytes{0, 1, 0, 1}},
      {"repeated clears", TiffCodes().Clear().Clear().Data(7).End().Strip(), 1, Bytes{7}},
      {"code being defined", TiffCodes().Clear().Data(4).Data(258).End().Strip(), 3, Bytes{4, 4, 4}},
      {"no end code, short strip", TiffCodes().Clear().Data(1).Data(2).Strip(), 4, Bytes{1, 2, 0, 0}},
      {"empty strip", {}, 2, Bytes{0, 0}},
      {"table filled to 4095, then clear", full_then_clear, zeros_then_nine.size(), zeros_then_nine},
      {"code after clear beyond the roots", TiffCodes().Clear().Data(300).End().Strip(), 2, std::nullopt},
      {"code far beyond the table", TiffCodes().Clear().Data(0).Data(400).Data(1).End().Strip(), 10,
       std::nullopt},
      {"table growing past 4095", past_4095, zeros_then_nine.size() + 5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case must give the same result whether the output is read in one chunk or one byte at
    // a time.
    EXPECT_EQ(DecodeTiff(c.strip, c.total, std::max<size_t>(c.total, 1)), c.expected);
    EXPECT_EQ(DecodeTiff(c.strip, c.total, 1), c.expected) << "one byte at a time";
  }
}

// Each code is at most 12 bits and yields at least one byte, so keeping keep bytes should restore
// about keep * 8 / 12 bytes. Example: keep = 2 gives 16 / 12 - 2 = -1, a bound any output meets.
TEST(TiffLzwDecode, ACutStripGivesItsPrefixThenZeros) {
  const Bytes data = RandomBytes(30000, 4, 8);
  const Bytes strip = EncodeTiff(data, 30000);
  for (const size_t keep : {strip.size() * 3 / 5, strip.size() - 1, size_t{1}, size_t{2}}) {
    SCOPED_TRACE(keep);
    const Bytes cut(strip.begin(), strip.begin() + static_cast<long>(keep));
    const auto decoded = DecodeTiff(cut, data.size(), 1000);
    ASSERT_TRUE(decoded.has_value());
    const auto diverge = std::mismatch(decoded->begin(), decoded->end(), data.begin()).first;
    EXPECT_TRUE(std::all_of(diverge, decoded->end(), [](uint8_t b) { return b == 0; }));
    EXPECT_GE(diverge - decoded->begin(), std::ptrdiff_t(keep * 8 / 12) - 2);
  }
}

// Each call returns the next count bytes from where the state left off. Past the strip's data, the
// returned bytes are zero.
TEST(TiffLzwDecode, ReleasingTheStateClearsTheCallersVariable) {
  const Bytes strip = EncodeTiff({1, 2, 3}, 3);
  TTiffLzwDecodeState* state = nullptr;
  const uint8_t* first = TiffLzwDecode(strip.data(), int64_t(strip.size()), 2, state);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first[0], 1);
  EXPECT_EQ(first[1], 2);
  const uint8_t* second = TiffLzwDecode(strip.data(), int64_t(strip.size()), 2, state);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second[0], 3);
  EXPECT_EQ(second[1], 0) << "past the strip's data";
  // A call with null data releases the state, returns null and sets the caller's pointer to null.
  EXPECT_EQ(TiffLzwDecode(nullptr, 0, 0, state), nullptr);
  EXPECT_EQ(state, nullptr);
}

}  // namespace
}  // namespace snaphook::testing
