/*
 * Implements the stream-backed reader: bytes move from the stream into a 64 KiB buffer on demand,
 * and stream_left_ counts what may still be taken from the stream, never more than the limit.
 * Fetch and Skip drain the buffer before touching the stream, and consumed_ counts every byte
 * handed out or skipped. An empty or failed stream read, or a failed skip, zeroes stream_left_, so
 * the reader stays at its end from then on.
 */
#include "platform/toolkit/sticky_reader.h"

#include <algorithm>

#include "platform/toolkit/stream.h"

namespace snaphook::toolkit {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

// Bytes between the stream's position and its end; 0 when the stream cannot say.
uint64_t StreamLeft(TStream& stream) {
  try {
    const int64_t left = stream.Size() - stream.Position();
    // A stream positioned past its end gives a negative difference, which counts as nothing left.
    return left > 0 ? static_cast<uint64_t>(left) : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

StreamStickyReader::StreamStickyReader(TStream& stream, uint64_t limit)
    : stream_(stream), stream_left_(std::min(limit, StreamLeft(stream))) {}

size_t StreamStickyReader::Left() const {
  // Buffered bytes count too; the 64-bit total is clamped to what size_t can hold.
  const uint64_t left = stream_left_ + (end_ - begin_);
  return static_cast<size_t>(std::min<uint64_t>(left, SIZE_MAX));
}

bool StreamStickyReader::Refill() {
  // Unread buffered bytes are served first; the stream is read only once the buffer is empty.
  if (begin_ < end_) return true;
  if (!ok_ || stream_left_ == 0) return false;
  buffer_.resize(kBufferBytes);
  const auto wanted = static_cast<int64_t>(std::min<uint64_t>(kBufferBytes, stream_left_));
  int64_t got = 0;
  try {
    got = stream_.Read(buffer_.data(), wanted);
  } catch (...) {
    got = 0;
  }
  // A short read is kept, but zero bytes or an exception ends the data for good.
  if (got <= 0) {
    stream_left_ = 0;
    return false;
  }
  stream_left_ -= static_cast<uint64_t>(got);
  begin_ = 0;
  end_ = static_cast<size_t>(got);
  return true;
}

bool StreamStickyReader::Fetch(void* out, size_t count) {
  auto* target = static_cast<uint8_t*>(out);
  while (count > 0) {
    if (!Refill()) return false;
    // A request larger than the buffer takes several refills; on failure the bytes already copied
    // stay consumed.
    const size_t step = std::min(count, end_ - begin_);
    std::memcpy(target, buffer_.data() + begin_, step);
    begin_ += step;
    consumed_ += step;
    target += step;
    count -= step;
  }
  return true;
}

bool StreamStickyReader::Skip(uint64_t count) {
  if (!ok_) return false;
  const uint64_t buffered = end_ - begin_;
  // Example: with 100 bytes buffered, Skip(300) consumes those 100, drops the buffer and seeks the
  // stream 200 bytes forward.
  if (count <= buffered) {
    begin_ += static_cast<size_t>(count);
    consumed_ += count;
    return true;
  }
  count -= buffered;
  consumed_ += buffered;
  begin_ = end_ = 0;
  // Skipping past the limit or the stream's end fails without seeking and leaves the reader
  // failed.
  if (count > stream_left_) {
    stream_left_ = 0;
    ok_ = false;
    return false;
  }
  try {
    stream_.Seek(static_cast<int64_t>(count), TSeekOrigin::soCurrent);
  } catch (...) {
    stream_left_ = 0;
    ok_ = false;
    return false;
  }
  stream_left_ -= count;
  consumed_ += count;
  return true;
}

void StreamStickyReader::SyncStream() {
  const uint64_t buffered = end_ - begin_;
  if (buffered == 0) return;
  try {
    // The stream sits as many bytes ahead of what the caller consumed as are still buffered, so it
    // is moved back by that many.
    stream_.Seek(-static_cast<int64_t>(buffered), TSeekOrigin::soCurrent);
  } catch (...) {
    ok_ = false;
  }
  // Those bytes become readable from the stream again, so they count toward stream_left_ instead
  // of the buffer.
  stream_left_ += buffered;
  begin_ = end_ = 0;
}

}  // namespace snaphook::toolkit
