/*
 * Holds the run-length and mode codes of T.4/T.6 and derives the lookup tables from them, all as
 * constexpr data. Code turns a written bit string into a right-aligned value and a length. Enter
 * and EnterMode then fill every slot whose leading bits equal a code, so one index with the next
 * 13 bits (runs) or 7 bits (modes) gives the run or mode and how many bits it took. The exported
 * functions hand out spans over the code arrays, pointers to the lookup tables and the byte
 * reversal table.
 */
#include "imaging/io/ccitt/fax_tables.h"

#include <string_view>

namespace snaphook::ccitt {

namespace {

// Codes written as in the recommendation's tables, bit by bit.
constexpr FaxCode Code(std::string_view bits, uint16_t run) {
  // Each character shifts one bit in, and any character other than '1' counts as 0. For example,
  // "0111" gives value 7 and length 4. The longest code here is 13 bits, which fits the 16-bit
  // value.
  uint16_t value = 0;
  for (const char bit : bits) value = static_cast<uint16_t>((value << 1) | (bit == '1' ? 1 : 0));
  return {value, static_cast<uint8_t>(bits.size()), run};
}

// Element i has run i, so the array doubles as a table indexed by run length; the black
// terminating array keeps the same rule.
constexpr std::array<FaxCode, 64> kWhiteTerminating{{
    Code("00110101", 0),  Code("000111", 1),   Code("0111", 2),     Code("1000", 3),     Code("1011", 4),
    Code("1100", 5),      Code("1110", 6),     Code("1111", 7),     Code("10011", 8),    Code("10100", 9),
    Code("00111", 10),    Code("01000", 11),   Code("001000", 12),  Code("000011", 13),  Code("110100", 14),
    Code("110101", 15),   Code("101010", 16),  Code("101011", 17),  Code("0100111", 18), Code("0001100", 19),
    Code("0001000", 20),  Code("0010111", 21), Code("0000011", 22), Code("0000100", 23), Code("0101000", 24),
    Code("0101011", 25),  Code("0010011", 26), Code("0100100", 27), Code("0011000", 28), Code("00000010", 29),
    Code("00000011", 30), Code("00011010", 31), Code("00011011", 32), Code("00010010", 33), Code("00010011", 34),
    Code("00010100", 35), Code("00010101", 36), Code("00010110", 37), Code("00010111", 38), Code("00101000", 39),
    Code("00101001", 40), Code("00101010", 41), Code("00101011", 42), Code("00101100", 43), Code("00101101", 44),
    Code("00000100", 45), Code("00000101", 46), Code("00001010", 47), Code("00001011", 48), Code("01010010", 49),
    Code("01010011", 50), Code("01010100", 51), Code("01010101", 52), Code("00100100", 53), Code("00100101", 54),
    Code("01011000", 55), Code("01011001", 56), Code("01011010", 57), Code("01011011", 58), Code("01001010", 59),
    Code("01001011", 60), Code("00110010", 61), Code("00110011", 62), Code("00110100", 63),
}};

// Runs 64 to 1728 in steps of 64, so element i has run 64 * (i + 1); the black make-up array
// follows the same order.
constexpr std::array<FaxCode, 27> kWhiteMakeUp{{
    Code("11011", 64),       Code("10010", 128),      Code("010111", 192),     Code("0110111", 256),
    Code("00110110", 320),   Code("00110111", 384),   Code("01100100", 448),   Code("01100101", 512),
    Code("01101000", 576),   Code("01100111", 640),   Code("011001100", 704),  Code("011001101", 768),
    Code("011010010", 832),  Code("011010011", 896),  Code("011010100", 960),  Code("011010101", 1024),
    Code("011010110", 1088), Code("011010111", 1152), Code("011011000", 1216), Code("011011001", 1280),
    Code("011011010", 1344), Code("011011011", 1408), Code("010011000", 1472), Code("010011001", 1536),
    Code("010011010", 1600), Code("011000", 1664),    Code("010011011", 1728),
}};

constexpr std::array<FaxCode, 64> kBlackTerminating{{
    Code("0000110111", 0),   Code("010", 1),          Code("11", 2),           Code("10", 3),
    Code("011", 4),          Code("0011", 5),         Code("0010", 6),         Code("00011", 7),
    Code("000101", 8),       Code("000100", 9),       Code("0000100", 10),     Code("0000101", 11),
    Code("0000111", 12),     Code("00000100", 13),    Code("00000111", 14),    Code("000011000", 15),
    Code("0000010111", 16),  Code("0000011000", 17),  Code("0000001000", 18),  Code("00001100111", 19),
    Code("00001101000", 20), Code("00001101100", 21), Code("00000110111", 22), Code("00000101000", 23),
    Code("00000010111", 24), Code("00000011000", 25), Code("000011001010", 26), Code("000011001011", 27),
    Code("000011001100", 28), Code("000011001101", 29), Code("000001101000", 30), Code("000001101001", 31),
    Code("000001101010", 32), Code("000001101011", 33), Code("000011010010", 34), Code("000011010011", 35),
    Code("000011010100", 36), Code("000011010101", 37), Code("000011010110", 38), Code("000011010111", 39),
    Code("000001101100", 40), Code("000001101101", 41), Code("000011011010", 42), Code("000011011011", 43),
    Code("000001010100", 44), Code("000001010101", 45), Code("000001010110", 46), Code("000001010111", 47),
    Code("000001100100", 48), Code("000001100101", 49), Code("000001010010", 50), Code("000001010011", 51),
    Code("000000100100", 52), Code("000000110111", 53), Code("000000111000", 54), Code("000000100111", 55),
    Code("000000101000", 56), Code("000001011000", 57), Code("000001011001", 58), Code("000000101011", 59),
    Code("000000101100", 60), Code("000001011010", 61), Code("000001100110", 62), Code("000001100111", 63),
}};

constexpr std::array<FaxCode, 27> kBlackMakeUp{{
    Code("0000001111", 64),     Code("000011001000", 128),  Code("000011001001", 192),  Code("000001011011", 256),
    Code("000000110011", 320),  Code("000000110100", 384),  Code("000000110101", 448),  Code("0000001101100", 512),
    Code("0000001101101", 576), Code("0000001001010", 640), Code("0000001001011", 704), Code("0000001001100", 768),
    Code("0000001001101", 832), Code("0000001110010", 896), Code("0000001110011", 960), Code("0000001110100", 1024),
    Code("0000001110101", 1088), Code("0000001110110", 1152), Code("0000001110111", 1216),
    Code("0000001010010", 1280), Code("0000001010011", 1344), Code("0000001010100", 1408),
    Code("0000001010101", 1472), Code("0000001011010", 1536), Code("0000001011011", 1600),
    Code("0000001100100", 1664), Code("0000001100101", 1728),
}};

// Runs 1792 to 2560 in steps of 64; MakeRunTable adds these to the tables of both colours.
constexpr std::array<FaxCode, 13> kExtendedMakeUp{{
    Code("00000001000", 1792),  Code("00000001100", 1856),  Code("00000001101", 1920),  Code("000000010010", 1984),
    Code("000000010011", 2048), Code("000000010100", 2112), Code("000000010101", 2176), Code("000000010110", 2240),
    Code("000000010111", 2304), Code("000000011100", 2368), Code("000000011101", 2432), Code("000000011110", 2496),
    Code("000000011111", 2560),
}};

// 8192 slots, one for each possible value of the next 13 input bits.
constexpr int kRunLookupSize = 1 << kRunLookupBits;
using RunTable = std::array<FaxRunEntry, kRunLookupSize>;

// Every index whose top code.bits bits equal the code gets the entry. For example, white run 2 is
// "0111" (4 bits): spare is 9, first is 7 << 9 = 3584, and slots 3584 through 4095 are filled.
constexpr void Enter(RunTable& table, const FaxCode& code, uint8_t kind) {
  const int spare = kRunLookupBits - code.bits;
  const int first = code.code << spare;
  // Kind 1 marks a terminating code and kind 2 a make-up code.
  for (int i = 0; i < (1 << spare); ++i) table[static_cast<size_t>(first + i)] = {code.run, code.bits, kind};
}

// The zero-initialised table leaves kind 0 in every slot no code reaches, including index 0 (13
// zeros). Because the codes of one colour form a prefix-free set, no fill overwrites another.
constexpr RunTable MakeRunTable(const std::array<FaxCode, 64>& terminating, const std::array<FaxCode, 27>& make_up) {
  RunTable table{};
  for (const FaxCode& code : terminating) Enter(table, code, 1);
  for (const FaxCode& code : make_up) Enter(table, code, 2);
  for (const FaxCode& code : kExtendedMakeUp) Enter(table, code, 2);
  return table;
}

// Built at compile time: no start-up order and nothing shared to lock when
// loads run on worker threads.
constexpr RunTable kWhiteRuns = MakeRunTable(kWhiteTerminating, kWhiteMakeUp);
constexpr RunTable kBlackRuns = MakeRunTable(kBlackTerminating, kBlackMakeUp);

using ModeTable = std::array<FaxModeEntry, 1 << kModeLookupBits>;

// Works like Enter over 7 bits. For example, V0 is "1" (1 bit): spare is 6, and slots 64 through
// 127 (top bit set) all become vertical with offset 0.
constexpr void EnterMode(ModeTable& table, const FaxCode& code, FaxMode mode, int8_t offset) {
  const int spare = kModeLookupBits - code.bits;
  const int first = code.code << spare;
  for (int i = 0; i < (1 << spare); ++i) table[static_cast<size_t>(first + i)] = {mode, code.bits, offset};
}

// Zero-initialised slots hold mode kInvalid, the first enumerator, with length 0. So any 7-bit
// prefix that matches no code reads as invalid.
constexpr ModeTable MakeModeTable() {
  ModeTable table{};
  EnterMode(table, kPassCode, FaxMode::kPass, 0);
  EnterMode(table, kHorizontalCode, FaxMode::kHorizontal, 0);
  // Offsets -3 to 3 map to kVerticalCodes indexes 0 to 6.
  for (int offset = -3; offset <= 3; ++offset)
    EnterMode(table, kVerticalCodes[static_cast<size_t>(offset + 3)], FaxMode::kVertical, static_cast<int8_t>(offset));
  // 0000001 starts the extension codes (three more bits say which).
  table[1] = {FaxMode::kExtension, 7, 0};
  // Index 0 is seven zeros, the start of an end of line or fill. The entry has length 0, so the
  // lookup itself accounts for none of those bits.
  table[0] = {FaxMode::kEndOfLine, 0, 0};
  return table;
}

constexpr ModeTable kModes = MakeModeTable();

// Bit `bit` of i moves to bit 7 - bit. For example, 0x01 becomes 0x80 and 0x06 becomes 0x60.
constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (i & (1 << bit)) reversed |= 0x80 >> bit;
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(reversed);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();

}  // namespace

// Any colour other than kWhite selects the black table. The same holds in MakeUpCodes and
// RunLookup.
std::span<const FaxCode> TerminatingCodes(FaxColour colour) {
  return colour == kWhite ? std::span<const FaxCode>(kWhiteTerminating) : std::span<const FaxCode>(kBlackTerminating);
}

std::span<const FaxCode> MakeUpCodes(FaxColour colour) {
  return colour == kWhite ? std::span<const FaxCode>(kWhiteMakeUp) : std::span<const FaxCode>(kBlackMakeUp);
}

std::span<const FaxCode> ExtendedMakeUpCodes() { return kExtendedMakeUp; }

// The pointer covers 1 << kRunLookupBits entries, so an index must be built from no more than the
// next 13 bits.
const FaxRunEntry* RunLookup(FaxColour colour) { return colour == kWhite ? kWhiteRuns.data() : kBlackRuns.data(); }

// The table has 1 << kModeLookupBits (128) entries, so an index must be built from no more than
// the next 7 bits.
const FaxModeEntry* ModeLookup() { return kModes.data(); }

const std::array<uint8_t, 256>& BitReversal() { return kBitReversal; }

}  // namespace snaphook::ccitt
