#pragma once
// The BMP codec as the I/O component sees it: reader and writer of
// BMP, DIB and RLE files, given the file's size on file loads.

#include "imaging/io/codec.h"

namespace snaphook {

extern const TIOCodecDescriptor kBmpCodec;

}  // namespace snaphook
