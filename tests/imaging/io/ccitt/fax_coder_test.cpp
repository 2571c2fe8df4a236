// The fax coders: the code tables, the encoder's bit patterns for the
// cases the recommendation singles out, round trips of every coding in both
// fill orders, and decoding that stays inside damaged data.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/io/ccitt/fax_decoder.h"
#include "imaging/io/ccitt/fax_encoder.h"
#include "imaging/io/ccitt/fax_rows.h"
#include "imaging/io/ccitt/fax_tables.h"

namespace snaphook::ccitt {
namespace {

using Row = std::vector<uint8_t>;
using Picture = std::vector<Row>;

std::string BitsOf(const std::vector<uint8_t>& bytes) {
  std::string bits;
  for (const uint8_t byte : bytes)
    for (int bit = 7; bit >= 0; --bit) bits += (byte >> bit) & 1 ? '1' : '0';
  return bits;
}

// Zero bits up to the next byte boundary.
std::string Padded(std::string bits) {
  bits.resize((bits.size() + 7) / 8 * 8, '0');
  return bits;
}

std::vector<uint8_t> BytesOf(const std::string& bits) {
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return bytes;
}

std::string CodeBits(const FaxCode& code) {
  std::string bits;
  for (int bit = code.bits - 1; bit >= 0; --bit) bits += (code.code >> bit) & 1 ? '1' : '0';
  return bits;
}

// Every code of a colour, decoded through the lookup, gives its own run and
// length: the tables are prefix-free and the lookup complete.
TEST(FaxTables, EveryRunCodeLooksUpToItself) {
  for (const FaxColour colour : {kWhite, kBlack}) {
    std::vector<FaxCode> codes(TerminatingCodes(colour).begin(), TerminatingCodes(colour).end());
    codes.insert(codes.end(), MakeUpCodes(colour).begin(), MakeUpCodes(colour).end());
    codes.insert(codes.end(), ExtendedMakeUpCodes().begin(), ExtendedMakeUpCodes().end());
    std::set<std::string> seen;
    for (const FaxCode& code : codes) {
      const std::string bits = CodeBits(code);
      for (const std::string& other : seen)
        EXPECT_FALSE(bits.rfind(other, 0) == 0 || other.rfind(bits, 0) == 0) << bits << " / " << other;
      seen.insert(bits);
      const uint32_t index = static_cast<uint32_t>(code.code) << (kRunLookupBits - code.bits);
      const FaxRunEntry entry = RunLookup(colour)[index];
      EXPECT_EQ(entry.run, code.run);
      EXPECT_EQ(entry.bits, code.bits);
      EXPECT_EQ(entry.kind, code.run < 64 ? 1 : 2);
    }
    EXPECT_EQ(seen.size(), 104u);
  }
}

// A row of `width` pixels, black where `black(x)` is true; set bit = black.
template <typename Black>
Row MakeRow(int32_t width, Black black) {
  Row row(FaxRowBytes(width), 0);
  for (int32_t x = 0; x < width; ++x)
    if (black(x)) row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return row;
}

Row Inverted(Row row, int32_t width) {
  for (uint8_t& byte : row) byte = static_cast<uint8_t>(~byte);
  if (width % 8) row.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  return row;
}

std::vector<uint8_t> Encode(const Picture& picture, int32_t width, FaxCoding coding, int fill_order = 1) {
  FaxEncoder encoder(width, coding, fill_order);
  for (const Row& row : picture) encoder.EncodeRow(row.data());
  encoder.Finish();
  return encoder.Output();
}

// Decodes `rows` rows; the decoder's white-is-set rows come back as
// black-is-set rows to compare with the encoder's input.
Picture Decode(const std::vector<uint8_t>& data, int32_t width, size_t rows, FaxCoding coding, int fill_order,
               bool* complete = nullptr) {
  FaxDecoder decoder(data, width, coding, fill_order);
  Picture picture;
  bool all = true;
  for (size_t y = 0; y < rows; ++y) {
    Row row(FaxRowBytes(width));
    all = decoder.DecodeRow(row.data()) && all;
    picture.push_back(Inverted(row, width));
  }
  if (complete) *complete = all;
  return picture;
}

TEST(FaxEncoder, LongRunsAndRowsStartingBlack) {
  // 2560 + 64 white: make-up 2560, make-up 64, terminating 0, then black 0.
  const int32_t width = 2624;
  const Row white(FaxRowBytes(width), 0);
  const std::string bits = BitsOf(Encode({white}, width, FaxCoding::kModifiedHuffman));
  EXPECT_EQ(bits.substr(0, 12 + 5 + 8), "000000011111" "11011" "00110101");

  // A row starting black opens with the white terminating code for 0, then
  // the black run (8: 000101), then white 0..8 (8 white: 10011).
  const Row row = MakeRow(16, [](int32_t x) { return x < 8; });
  EXPECT_EQ(BitsOf(Encode({row}, 16, FaxCoding::kModifiedHuffman)), Padded("00110101" "000101" "10011"));
}

TEST(FaxEncoder, RowAlignmentPerCoding) {
  const int32_t width = 8;
  const Row white(1, 0);
  // Modified Huffman: white 8 (10011) padded to a byte, per row.
  EXPECT_EQ(BitsOf(Encode({white, white}, width, FaxCoding::kModifiedHuffman)), "10011000" "10011000");
  // Group 3 one-dimensional: end of line + codes, rows not aligned; the
  // last byte padded.
  EXPECT_EQ(BitsOf(Encode({white, white}, width, FaxCoding::kGroup3OneD)),
            Padded("000000000001" "10011" "000000000001" "10011"));
  // Group 4, one row: V0 (white row over a white reference), EOFB, padding.
  EXPECT_EQ(BitsOf(Encode({white}, width, FaxCoding::kGroup4)), Padded("1" "000000000001" "000000000001"));
  // Group 3 two-dimensional: EOL 1 (one-dimensional row), EOL 0 V0, EOL.
  EXPECT_EQ(BitsOf(Encode({white, white}, width, FaxCoding::kGroup3TwoD)),
            Padded("000000000001" "1" "10011" "000000000001" "0" "1" "000000000001"));
}

// Pictures that reach every mode: noise, stripes that pass, edges that
// shift by more than three pixels, rows starting black, full-width runs.
Picture TestPicture(int32_t width, int rows, unsigned seed) {
  std::mt19937 random(seed);
  Picture picture;
  for (int y = 0; y < rows; ++y) {
    switch (y % 6) {
      case 0:
        picture.push_back(MakeRow(width, [&](int32_t) { return random() % 3 == 0; }));
        break;
      case 1:
        picture.push_back(MakeRow(width, [&](int32_t x) { return (x / (1 + y % 5)) % 2 == 0; }));
        break;
      case 2:
        picture.push_back(MakeRow(width, [&](int32_t x) { return x >= width / 3 && x < width / 3 + 2 + y; }));
        break;
      case 3:
        picture.push_back(MakeRow(width, [](int32_t) { return true; }));
        break;
      case 4:
        picture.push_back(MakeRow(width, [&](int32_t x) { return x % 97 < 40 + (y % 7); }));
        break;
      default:
        picture.push_back(MakeRow(width, [](int32_t) { return false; }));
        break;
    }
  }
  return picture;
}

TEST(FaxCoders, EveryCodingRoundTripsInBothFillOrders) {
  for (const FaxCoding coding :
       {FaxCoding::kModifiedHuffman, FaxCoding::kGroup3OneD, FaxCoding::kGroup3TwoD, FaxCoding::kGroup4}) {
    for (const int32_t width : {1, 7, 8, 9, 100, 1728, 2700, 5200}) {
      const Picture picture = TestPicture(width, 30, static_cast<unsigned>(width));
      for (const int fill_order : {1, 2}) {
        const std::vector<uint8_t> data = Encode(picture, width, coding, fill_order);
        bool complete = false;
        EXPECT_EQ(Decode(data, width, picture.size(), coding, fill_order, &complete), picture)
            << "coding " << static_cast<int>(coding) << " width " << width << " fill order " << fill_order;
        EXPECT_TRUE(complete);
      }
    }
  }
}

TEST(FaxDecoder, FillOrderTwoIsTheBitReversedData) {
  const Picture picture = TestPicture(300, 12, 7);
  std::vector<uint8_t> data = Encode(picture, 300, FaxCoding::kGroup4);
  const Picture expected = Decode(data, 300, 12, FaxCoding::kGroup4, 1);
  for (uint8_t& byte : data) byte = BitReversal()[byte];
  EXPECT_EQ(Decode(data, 300, 12, FaxCoding::kGroup4, 2), expected);
}

// Damaged data: the decoder reports the incomplete row and never reads past
// the bytes it was given (the sanitizers watch the copies below, each cut
// to its exact size).
TEST(FaxDecoder, DamagedDataStaysInsideTheInput) {
  const int32_t width = 777;
  const Picture picture = TestPicture(width, 24, 3);
  for (const FaxCoding coding :
       {FaxCoding::kModifiedHuffman, FaxCoding::kGroup3OneD, FaxCoding::kGroup3TwoD, FaxCoding::kGroup4}) {
    const std::vector<uint8_t> data = Encode(picture, width, coding);
    const std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    bool complete = true;
    Decode(cut, width, picture.size(), coding, 1, &complete);
    EXPECT_FALSE(complete) << static_cast<int>(coding);
    std::mt19937 random(11);
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<uint8_t> noisy = data;
      for (int flips = 0; flips < 8; ++flips) noisy[random() % noisy.size()] ^= static_cast<uint8_t>(1 << (random() % 8));
      Decode(noisy, width, picture.size() + 5, coding, 1 + trial % 2);
    }
    Decode({}, width, 3, coding, 1, &complete);
    EXPECT_FALSE(complete);
  }
}

// A vertical code that puts a1 before a0 (here before the row's start) is
// taken as a0 itself, and the codes after it are read in step; data that
// ends inside a row leaves it incomplete.
TEST(FaxDecoder, ChangingElementBehindA0IsTakenAsA0) {
  // Row 1 horizontal (001, white 1: 000111, black 15: 000011000) gives a
  // reference with b1 = 1; row 2's VL3 (0000010) puts a1 at -2, read as 0,
  // then V0 (1) runs black to the end; row 3 has no data.
  const int32_t width = 16;
  const Row first = MakeRow(width, [](int32_t x) { return x >= 1; });
  const std::vector<uint8_t> data = BytesOf(Padded("001" "000111" "000011000" "0000010" "1"));
  FaxDecoder decoder(data, width, FaxCoding::kGroup4, 1);
  Row row(2);
  EXPECT_TRUE(decoder.DecodeRow(row.data()));
  EXPECT_EQ(Inverted(row, width), first);
  EXPECT_TRUE(decoder.DecodeRow(row.data()));
  EXPECT_EQ(Inverted(row, width), MakeRow(width, [](int32_t) { return true; }));
  EXPECT_FALSE(decoder.DecodeRow(row.data()));
}

// Runs of length 0 are changing elements of the reference row: white 0,
// black 0 leaves b1 at 0 for the next row, so a pass code there moves a0 to
// b2 = 0 (not past the next real change).
TEST(FaxDecoder, ZeroLengthRunsCountInTheReferenceRow) {
  // Row 1: H white 0 (00110101) black 0 (0000110111), H white 4 (1011)
  // black 4 (011), V0 to the end... white from 8: the reference is
  // 0, 0, 4, 8. Row 2: P (0001) to b2 = 0, then V0 (a1 = b1 = 4),
  // V0 (a1 = 8), V0 (to 16).
  const int32_t width = 16;
  const std::vector<uint8_t> data = BytesOf(Padded("001" "00110101" "0000110111" "001" "1011" "011" "1"
                                                   "0001" "1" "1" "1"));
  FaxDecoder decoder(data, width, FaxCoding::kGroup4, 1);
  Row row(2);
  const Row expected = MakeRow(width, [](int32_t x) { return x >= 4 && x < 8; });
  EXPECT_TRUE(decoder.DecodeRow(row.data()));
  EXPECT_EQ(Inverted(row, width), expected);
  EXPECT_TRUE(decoder.DecodeRow(row.data()));
  EXPECT_EQ(Inverted(row, width), expected);
}

TEST(FaxDecoder, EndOfLineInsideARowEndsItWithTheCurrentColour) {
  // One-dimensional: white 3 (1000), then an end of line while the colour
  // is black: the row is white 0..2, black from 3 to the end; the next row
  // starts after that end of line.
  const std::vector<uint8_t> data = BytesOf(Padded("1000" "000000000001" "10011"));
  FaxDecoder decoder(data, 8, FaxCoding::kGroup3OneD, 1);
  Row row(1);
  EXPECT_TRUE(decoder.DecodeRow(row.data()));
  EXPECT_EQ(row[0], 0xE0);
  EXPECT_TRUE(decoder.DecodeRow(row.data()));
  EXPECT_EQ(row[0], 0xFF);
}

}  // namespace
}  // namespace snaphook::ccitt
