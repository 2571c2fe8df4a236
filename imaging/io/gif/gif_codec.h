#pragma once
// The GIF codec as the I/O component sees it: one frame of a GIF87a or
// GIF89a file read into a picture (with its transparency as a mask), a
// picture written as a one-frame GIF89a file. The LZW coding goes through
// the hook slots (imaging/io/lzw/slots.h); without an installed coder reads
// and writes give up through the abort flag. After a load the attached view
// takes the colour behind the picture (the transparent colour, else the
// screen's background).

#include "imaging/io/codec.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

extern const TIOCodecDescriptor kGifCodec;

// True when the stream holds a whole 13-byte GIF header starting with "GIF"
// (the version is not looked at); the stream is put back.
bool GifProbe(toolkit::TStream& stream);

}  // namespace snaphook
