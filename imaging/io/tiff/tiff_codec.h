#pragma once
// The TIFF codec as the I/O component sees it (also the reader of the Exif
// block of JPEG files, through the component's HostReader).

#include "imaging/io/codec.h"

namespace snaphook {

extern const TIOCodecDescriptor kTiffCodec;

}  // namespace snaphook
