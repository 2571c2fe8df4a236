#pragma once
// The PNM codec as the I/O component sees it: reader of the six portable
// anymap variants, writer of the three raw ones, and the content probe.

#include "imaging/io/codec.h"

namespace snaphook {

extern const TIOCodecDescriptor kPnmCodec;

}  // namespace snaphook
