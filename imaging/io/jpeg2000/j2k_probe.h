#pragma once
// Which JPEG 2000 kind the bytes at the stream's position are: a JP2 file
// (the signature box) or a raw code stream (SOC followed by SIZ). Each
// check puts the stream back where it found it.

#include <optional>

#include "imaging/io/jpeg2000/iej2000.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

std::optional<TJpeg2000Kind> Jpeg2000KindOf(toolkit::TStream& stream);
bool Jp2Probe(toolkit::TStream& stream);
bool J2kProbe(toolkit::TStream& stream);

}  // namespace snaphook
