#pragma once
// Recognising a format from the first bytes of a stream. Formats registered
// with a probe are asked first, in registry order; then the built-in tests
// run in a fixed order, the first that holds deciding. Every test reads from
// the position the stream had on entry and puts it back, so the stream is
// where it was when the search ends. Errors end the search quietly with what
// was found so far (nothing). Metafiles are never recognised by content.

#include "imaging/core/types.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

// ioftUnknown (0) when nothing matches.
TIOFileTypeId FindStreamFormat(toolkit::TStream& stream);

}  // namespace snaphook
