#pragma once
// Finds a JPEG start-of-image marker (FF D8 FF) at the stream's position or
// within the 99 bytes after it; more leading junk than that is not a JPEG.

#include <cstdint>

#include "platform/toolkit/stream.h"

namespace snaphook {

// Absolute position of the start-of-image marker, or -1. The stream is left
// where it was.
[[nodiscard]] int64_t JpegFindStart(toolkit::TStream& stream);

// Content test of the format sniffing: a start-of-image marker was found.
[[nodiscard]] bool JpegProbe(toolkit::TStream& stream);

}  // namespace snaphook
