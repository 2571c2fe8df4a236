#pragma once
// The Targa codec as the I/O component sees it: reader (with the alpha
// mask) and writer (given the mask to write).

#include "imaging/io/codec.h"

namespace snaphook {

extern const TIOCodecDescriptor kTgaCodec;

}  // namespace snaphook
