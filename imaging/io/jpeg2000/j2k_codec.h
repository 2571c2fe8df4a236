#pragma once
// The JPEG 2000 codec as the I/O component sees it: one reader for both
// kinds, a writer per kind (JP2 file, raw code stream), a probe per kind.

#include "imaging/io/codec.h"

namespace snaphook {

extern const TIOCodecDescriptor kJp2Codec;
extern const TIOCodecDescriptor kJ2kCodec;

}  // namespace snaphook
