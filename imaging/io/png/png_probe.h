#pragma once
// Recognises a PNG by its 8-byte signature (137 80 78 71 13 10 26 10) at the
// stream's position; the stream is left where it was.

#include "platform/toolkit/stream.h"

namespace snaphook {

[[nodiscard]] bool PngProbe(toolkit::TStream& stream);

}  // namespace snaphook
