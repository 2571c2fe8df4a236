#pragma once
// The icon and cursor codecs as the I/O component sees them: readers only,
// with transparency.

#include "imaging/io/codec.h"

namespace snaphook {

extern const TIOCodecDescriptor kIcoCodec;
extern const TIOCodecDescriptor kCurCodec;

}  // namespace snaphook
