#pragma once
// The OpenJPEG side of the JPEG 2000 codec: a codec handle, a stream bound to
// a TStream, and a decoded or encoded image, each released by its owner.
//
// OpenJPEG is C: nothing may unwind through its frames. The stream callbacks
// catch whatever the TStream raises and report it to OpenJPEG as the end of
// the data (reading) or a failed write; the binding remembers that it
// happened. Messages of every level go to a handler that drops them, so the
// library never prints.

#include <cstdint>
#include <memory>

#include <openjpeg.h>

#include "platform/toolkit/stream.h"

namespace snaphook::j2k {

// What the stream callbacks reach through OpenJPEG's user data. OpenJPEG
// counts offsets from where it started; `base` is that position in the
// caller's stream (a stream header may come before the image).
struct StreamBinding {
  explicit StreamBinding(toolkit::TStream& s);

  toolkit::TStream& stream;
  int64_t base = 0;
  bool stream_raised = false;  // a read, write or seek of the stream threw
  bool short_write = false;    // the stream took fewer bytes than given
};

struct CodecDeleter {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

// A decompressor or compressor of the given format with silent message
// handlers; null when OpenJPEG refused.
Codec MakeDecoder(OPJ_CODEC_FORMAT format);
Codec MakeEncoder(OPJ_CODEC_FORMAT format);

// An input stream over the bytes left after the binding's base, or an output
// stream writing from it. The binding must outlive the stream.
Stream MakeInputStream(StreamBinding& binding);
Stream MakeOutputStream(StreamBinding& binding);

}  // namespace snaphook::j2k
