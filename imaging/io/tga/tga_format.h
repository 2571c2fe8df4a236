#pragma once
// The Targa header, extension area and footer, and the date conversion
// both directions share.

#include <cstdint>
#include <string_view>

#include "imaging/io/params/ioparams.h"

namespace snaphook::tga {

inline constexpr int kHeaderBytes = 18;
inline constexpr int kExtensionBytes = 495;
inline constexpr int kFooterBytes = 26;
inline constexpr std::string_view kSignature{"TRUEVISION-XFILE.\0", 18};
inline constexpr int kNameBytes = 41;  // author and job names, with their zero byte

// Offsets inside the extension area.
inline constexpr int kAuthorOffset = 2;
inline constexpr int kDateOffset = 367;
inline constexpr int kJobOffset = 379;
inline constexpr int kKeyColourOffset = 470;
inline constexpr int kAspectOffset = 474;
inline constexpr int kGammaOffset = 478;

// Image descriptor bits.
inline constexpr uint8_t kAlphaBit = 0x08;
inline constexpr uint8_t kRightToLeft = 0x10;
inline constexpr uint8_t kTopToBottom = 0x20;

[[nodiscard]] constexpr bool KnownImageType(int type) {
  return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}
[[nodiscard]] constexpr bool KnownDepth(int depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The date as the parameters keep it; false (and nothing) for a date or
// time that does not exist (month 13, 31 February, hour 24...).
bool ToIODateTime(const DateTime& date, TIODateTime& value);
// The parameters' date split into fields (years 1..9999; others give zeros).
DateTime FromIODateTime(TIODateTime value);

}  // namespace snaphook::tga
