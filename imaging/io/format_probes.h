#pragma once
// Content probes of the formats that cannot be told by a fixed signature at
// offset 0 alone (and of the few that can but belong to a codec). Each one
// looks at the bytes from the stream's current position and puts the stream
// back where it found it; a short stream simply answers "no".

#include <cstdint>

#include "platform/toolkit/stream.h"

namespace snaphook {

// Icon and cursor directories: header type 1 (icon) or 2 (cursor), at least
// one entry, every entry with reserved byte 0, a non-zero size and image data
// that starts after the entry.
bool ProbeIco(toolkit::TStream& stream);
bool ProbeCur(toolkit::TStream& stream);
// An 18-byte Targa header with a known image type and pixel depth that is not
// the start of a PNM header.
bool ProbeTga(toolkit::TStream& stream);
// "P1".."P6" followed by a positive width and height.
bool ProbePnm(toolkit::TStream& stream);
// The JPEG 2000 signature box: length 12, type "jP  ", content 0D 0A 87 0A.
bool ProbeJp2(toolkit::TStream& stream);
// A JPEG 2000 code stream: SOC (FF 4F) followed by SIZ (FF 51).
bool ProbeJ2k(toolkit::TStream& stream);

}  // namespace snaphook
