#pragma once
// Which JPEG 2000 kind the bytes at the stream's position are: a JP2 file
// (the signature box) or a raw code stream (SOC followed by SIZ). Each
// check puts the stream back where it found it.

#include <cstdint>
#include <optional>

#include "imaging/io/jpeg2000/iej2000.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

std::optional<TJpeg2000Kind> Jpeg2000KindOf(toolkit::TStream& stream);

// What the image and tile size marker (SIZ) declares.
struct TCodeStreamSize {
  uint64_t Width = 0;   // Xsiz - XOsiz
  uint64_t Height = 0;  // Ysiz - YOsiz
  uint64_t Tiles = 0;
  uint32_t Components = 0;
};

// Reads the SIZ marker at the start of the code stream: right at the
// stream's position for a code stream, inside the contiguous code stream
// box for a JP2 file. nullopt when the boxes or the marker are malformed.
// Puts the stream back where it found it.
std::optional<TCodeStreamSize> ReadCodeStreamSize(toolkit::TStream& stream, TJpeg2000Kind kind);
bool Jp2Probe(toolkit::TStream& stream);
bool J2kProbe(toolkit::TStream& stream);

}  // namespace snaphook
