#pragma once
// The code tables of ITU-T T.4 (run lengths of both colours, make-up codes,
// the extended make-up codes 1792..2560 shared by both colours) and the
// two-dimensional mode codes of T.4 / T.6, with the lookup tables the
// decoders index by the next bits of the input.

#include <array>
#include <cstdint>
#include <span>

namespace snaphook::ccitt {

enum FaxColour : uint8_t { kWhite = 0, kBlack = 1 };

// One code of the tables: `bits` long, value right-aligned in `code`.
struct FaxCode {
  uint16_t code;
  uint8_t bits;
  uint16_t run;
};

// Terminating codes (runs 0..63) and make-up codes (64..1728) of a colour,
// followed by the extended make-up codes (1792..2560).
std::span<const FaxCode> TerminatingCodes(FaxColour colour);
std::span<const FaxCode> MakeUpCodes(FaxColour colour);
std::span<const FaxCode> ExtendedMakeUpCodes();

// Two-dimensional modes.
enum class FaxMode : uint8_t {
  kInvalid,
  kPass,
  kHorizontal,
  kVertical,    // offset in FaxModeEntry::offset (-3..3)
  kExtension,   // 0000001xxx: uncompressed mode when xxx = 111
  kEndOfLine,   // eleven or more zeros
};

inline constexpr FaxCode kEndOfLineCode{0x001, 12, 0};
inline constexpr FaxCode kPassCode{0x1, 4, 0};
inline constexpr FaxCode kHorizontalCode{0x1, 3, 0};
// Vertical codes by offset + 3 (VL3 .. VR3).
inline constexpr std::array<FaxCode, 7> kVerticalCodes{{
    {0x02, 7, 0}, {0x02, 6, 0}, {0x2, 3, 0}, {0x1, 1, 0}, {0x3, 3, 0}, {0x03, 6, 0}, {0x03, 7, 0},
}};

// Run lookup, indexed by the next 13 bits of the input (most significant
// first). kind 0: no code starts with these bits; 1: terminating code;
// 2: make-up code. Eleven leading zeros (an end of line or fill) are tested
// before the lookup.
struct FaxRunEntry {
  uint16_t run;
  uint8_t bits;
  uint8_t kind;
};
inline constexpr int kRunLookupBits = 13;
const FaxRunEntry* RunLookup(FaxColour colour);

// Mode lookup, indexed by the next 7 bits.
struct FaxModeEntry {
  FaxMode mode;
  uint8_t bits;
  int8_t offset;
};
inline constexpr int kModeLookupBits = 7;
const FaxModeEntry* ModeLookup();

// Byte with its bits in reverse order (fill order 2).
const std::array<uint8_t, 256>& BitReversal();

}  // namespace snaphook::ccitt
