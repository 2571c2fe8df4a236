/*
 * Implements a libjpeg source manager that feeds the decoder from a TStream in chunks of
 * kBufferSize bytes. The constructor puts static callbacks into the embedded jpeg_source_mgr, and
 * each callback finds its StreamSource again through the Manager's owner pointer. A refill that
 * yields nothing hands libjpeg a two-byte end-of-image marker and remembers the warning count at
 * that point. If that happens on the very first refill after InitSource, the abort flag is raised.
 */
#include "imaging/io/jpeg/jpeg_source.h"

#include <algorithm>

namespace snaphook::jpeg {
namespace {

constexpr JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

}  // namespace

StreamSource::StreamSource(j_decompress_ptr cinfo, toolkit::TStream& stream, bool* abort_flag)
    : stream_(stream), abort_flag_(abort_flag), buffer_(new JOCTET[kBufferSize]) {
  manager_.owner = this;
  manager_.pub.init_source = InitSource;
  manager_.pub.fill_input_buffer = FillInputBuffer;
  manager_.pub.skip_input_data = SkipInputData;
  manager_.pub.resync_to_restart = jpeg_resync_to_restart;
  manager_.pub.term_source = TermSource;
  manager_.pub.bytes_in_buffer = 0;
  manager_.pub.next_input_byte = nullptr;
  cinfo->src = &manager_.pub;
}

StreamSource& StreamSource::Of(j_decompress_ptr cinfo) {
  // This cast holds because pub is Manager's first member, so cinfo->src, which points at pub, is
  // also the Manager's address.
  return *reinterpret_cast<Manager*>(cinfo->src)->owner;
}

void StreamSource::InitSource(j_decompress_ptr cinfo) { Of(cinfo).start_of_file_ = true; }

// A stream that fails is treated like one that ended: no exception may cross
// libjpeg's frames.
int64_t StreamSource::ReadChunk() {
  try {
    // The clamp keeps bytes_in_buffer within the buffer even if Read reports more than it was
    // asked for.
    return std::min<int64_t>(stream_.Read(buffer_.get(), kBufferSize), kBufferSize);
  } catch (...) {
    return 0;
  }
}

boolean StreamSource::FillInputBuffer(j_decompress_ptr cinfo) {
  StreamSource& self = Of(cinfo);
  int64_t count = self.ReadChunk();
  if (count <= 0) {
    if (self.start_of_file_ && self.abort_flag_ != nullptr) *self.abort_flag_ = true;
    // Only the first exhaustion records the count, so later fake markers cannot move the baseline
    // that EndedInsideTheImage compares against.
    if (!self.ran_dry_) self.warnings_when_dry_ = cinfo->err->num_warnings;
    self.ran_dry_ = true;
    self.buffer_[0] = kFakeEndOfImage[0];
    self.buffer_[1] = kFakeEndOfImage[1];
    count = 2;
  }
  self.manager_.pub.next_input_byte = self.buffer_.get();
  self.manager_.pub.bytes_in_buffer = static_cast<size_t>(count);
  self.start_of_file_ = false;
  return TRUE;
}

void StreamSource::SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  StreamSource& self = Of(cinfo);
  auto remaining = static_cast<size_t>(count);
  // Example: 10 bytes buffered and a skip of 25 drains 10, refills, and if 65536 arrive, advances
  // 15 into them.
  while (remaining > self.manager_.pub.bytes_in_buffer) {
    remaining -= self.manager_.pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
    // Past the end every refill is the same fake marker; leave it for libjpeg to see.
    if (self.ran_dry_) return;
  }
  self.manager_.pub.next_input_byte += remaining;
  self.manager_.pub.bytes_in_buffer -= remaining;
}

void StreamSource::TermSource(j_decompress_ptr) {}

}  // namespace snaphook::jpeg
