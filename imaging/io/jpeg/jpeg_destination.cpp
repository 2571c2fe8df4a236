/*
 * Binds libjpeg's compressor output to a TStream. The constructor points cinfo->dest at the
 * embedded Manager, whose owner field leads the static callbacks back to this object. libjpeg
 * calls InitDestination at the start, EmptyOutputBuffer each time the buffer is full, and
 * TermDestination at the end.
 */
#include "imaging/io/jpeg/jpeg_destination.h"

namespace snaphook::jpeg {

StreamDestination::StreamDestination(j_compress_ptr cinfo, toolkit::TStream& stream,
                                     bool* abort_flag)
    : stream_(stream), abort_flag_(abort_flag), buffer_(new JOCTET[kBufferSize]) {
  manager_.owner = this;
  manager_.pub.init_destination = InitDestination;
  manager_.pub.empty_output_buffer = EmptyOutputBuffer;
  manager_.pub.term_destination = TermDestination;
  cinfo->dest = &manager_.pub;
}

StreamDestination& StreamDestination::Of(j_compress_ptr cinfo) {
  // The cast holds because pub is Manager's first member and cinfo->dest was set to its address.
  return *reinterpret_cast<Manager*>(cinfo->dest)->owner;
}

void StreamDestination::InitDestination(j_compress_ptr cinfo) {
  StreamDestination& self = Of(cinfo);
  self.manager_.pub.next_output_byte = self.buffer_.get();
  self.manager_.pub.free_in_buffer = kBufferSize;
}

// A stream that raises counts as one that took nothing: no exception may
// cross libjpeg's frames.
void StreamDestination::Flush(size_t count) {
  int64_t written = 0;
  try {
    written = stream_.Write(buffer_.get(), static_cast<int64_t>(count));
  } catch (...) {
    written = -1;
  }
  if (written != static_cast<int64_t>(count) && abort_flag_ != nullptr) *abort_flag_ = true;
}

boolean StreamDestination::EmptyOutputBuffer(j_compress_ptr cinfo) {
  StreamDestination& self = Of(cinfo);
  // A full buffer is always flushed whole. Returning TRUE tells libjpeg the buffer may be filled
  // again, even after a short write.
  self.Flush(kBufferSize);
  self.manager_.pub.next_output_byte = self.buffer_.get();
  self.manager_.pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void StreamDestination::TermDestination(j_compress_ptr cinfo) {
  StreamDestination& self = Of(cinfo);
  // Only the filled part is written: for example, 1000 bytes still free leaves 65536 - 1000 =
  // 64536 bytes to flush.
  const size_t used = kBufferSize - self.manager_.pub.free_in_buffer;
  if (used > 0) self.Flush(used);
}

}  // namespace snaphook::jpeg
