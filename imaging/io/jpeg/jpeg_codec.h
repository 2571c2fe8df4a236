#pragma once
// The JPEG codec as the I/O component sees it: reader, writer, probe, its
// optional "JFIF" stream header, and the follow-ups around a load (IPTC and
// Exif from the markers) and a save (the IPTC marker).

#include "imaging/io/codec.h"

namespace snaphook {

extern const TIOCodecDescriptor kJpegCodec;

}  // namespace snaphook
