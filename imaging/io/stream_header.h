#pragma once
// The 12-byte header that can precede a JPEG, TIFF or PCX image stored in a
// stream, so that several images can follow each other:
//   offset 0  4 bytes  ASCII tag "JFIF", "TIFF" or "PCX2"
//   offset 4  4 bytes  zero
//   offset 8  4 bytes  little-endian signed length of the image data after the header
// Older PCX streams start with "PCX" and one more byte, with the image running
// to the end of the stream.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/toolkit/stream.h"

namespace snaphook {

inline constexpr int64_t kStreamHeaderSize = 12;
inline constexpr int64_t kLegacyPcxHeaderSize = 4;
inline constexpr char kJpegStreamTag[] = "JFIF";
inline constexpr char kTiffStreamTag[] = "TIFF";
inline constexpr char kPcxStreamTag[] = "PCX2";

struct TIEStreamHeader {
  std::string Tag;  // the leading bytes up to the first zero within the first five
  int32_t Length = 0;
  bool Complete = false;  // all 12 bytes were there (Length is only valid then)
};

// Reads up to 12 bytes; a shorter stream gives what it has, incomplete.
TIEStreamHeader ReadStreamHeader(toolkit::TStream& stream);

// Writes the 12 placeholder bytes and returns the header's position.
int64_t BeginStreamHeader(toolkit::TStream& stream);
// Goes back to `header_position`, writes the tag, four zero bytes and the
// number of bytes written after the header, and returns to the end of the
// data. False when the data does not fit the 31-bit length field or a write
// fell short.
[[nodiscard]] bool EndStreamHeader(toolkit::TStream& stream, int64_t header_position, const char* tag);

}  // namespace snaphook
