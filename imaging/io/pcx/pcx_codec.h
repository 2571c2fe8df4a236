#pragma once
// The PCX codec as the I/O component sees it: reader and writer, the
// "PCX2" stream header (or the legacy one) on stream loads and saves.

#include "imaging/io/codec.h"

namespace snaphook {

extern const TIOCodecDescriptor kPcxCodec;

}  // namespace snaphook
