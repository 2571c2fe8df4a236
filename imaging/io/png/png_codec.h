#pragma once
// The PNG codec as the I/O component sees it: reader (with transparency),
// writer (with the mask), probe, and the background colour handed to and
// from the component around a load.

#include "imaging/io/codec.h"

namespace snaphook {

extern const TIOCodecDescriptor kPngCodec;

}  // namespace snaphook
