#pragma once
// Readers of untrusted bytes that remember their first failure. Fields are
// read in layout order; once a read fails (the data ended, a count was
// implausible, a parser called Fail), every later read yields 0 or nothing
// and ok() stays false, so a parser reads like the layout and checks once
// per record instead of after every field.
//
//   StickyReader        over a span whose extent is known (a mapped file,
//                       a DataLength, a chunk or directory entry);
//   StreamStickyReader  over a TStream read through a 64 KiB buffer, for
//                       data whose extent is not known in advance.
//
// Both offer the same field reads. Nothing here throws: a stream that raises
// while it is read counts as the end of the data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/toolkit/byte_reader.h"

namespace snaphook::toolkit {

class TStream;

// The field reads shared by both readers. `Source` supplies
// `bool Fetch(void* out, size_t count)` (all or nothing) and `size_t Left()`.
template <typename Source>
class StickyFields {
public:
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }

  uint8_t U8() { return Field<uint8_t>(false); }
  uint16_t U16LE() { return Field<uint16_t>(false); }
  uint32_t U32LE() { return Field<uint32_t>(false); }
  uint64_t U64LE() { return Field<uint64_t>(false); }
  uint16_t U16BE() { return Field<uint16_t>(true); }
  uint32_t U32BE() { return Field<uint32_t>(true); }
  uint64_t U64BE() { return Field<uint64_t>(true); }
  int16_t I16LE() { return static_cast<int16_t>(U16LE()); }
  int32_t I32LE() { return static_cast<int32_t>(U32LE()); }
  int16_t I16BE() { return static_cast<int16_t>(U16BE()); }
  int32_t I32BE() { return static_cast<int32_t>(U32BE()); }

  // Copies `count` bytes into `out`; on failure `out` is zero-filled.
  bool Read(void* out, size_t count) {
    if (ok_ && Self().Fetch(out, count)) return true;
    ok_ = false;
    if (count) std::memset(out, 0, count);
    return false;
  }

  // `count` bytes as a vector, refused (empty, failed) beyond `limit` or the
  // bytes left, so a length field cannot make the reader allocate at will.
  std::vector<uint8_t> Vector(size_t count, size_t limit = SIZE_MAX) {
    if (!ok_ || count > limit || count > Self().Left()) {
      ok_ = false;
      return {};
    }
    std::vector<uint8_t> bytes(count);
    if (!Read(bytes.data(), count)) return {};
    return bytes;
  }

  // A count of records of at least `min_bytes` each; 0 (and failure) when
  // the remaining bytes cannot hold that many or it exceeds `limit`.
  size_t Count(uint64_t count, size_t min_bytes, size_t limit) {
    const size_t each = min_bytes ? min_bytes : 1;
    if (!ok_ || count > limit || count > Self().Left() / each) {
      ok_ = false;
      return 0;
    }
    return static_cast<size_t>(count);
  }

protected:
  bool ok_ = true;

private:
  Source& Self() { return static_cast<Source&>(*this); }

  template <typename T>
  T Field(bool big_endian) {
    std::array<uint8_t, sizeof(T)> raw{};
    if (!Read(raw.data(), raw.size())) return 0;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      const size_t shift = 8 * (big_endian ? sizeof(T) - 1 - i : i);
      value = static_cast<T>(value | static_cast<T>(T{raw[i]} << shift));
    }
    return value;
  }
};

class StickyReader : public StickyFields<StickyReader> {
public:
  StickyReader() = default;
  explicit StickyReader(std::span<const uint8_t> bytes) : in_(bytes) {}
  StickyReader(const void* data, size_t size) : in_(data, size) {}

  size_t Position() const { return in_.Position(); }
  size_t Size() const { return in_.Size(); }
  size_t Remaining() const { return in_.Remaining(); }
  bool AtEnd() const { return in_.AtEnd(); }

  bool Seek(size_t position) { return Check(in_.Seek(position)); }
  bool Skip(size_t count) { return Check(ok_ && in_.Skip(count)); }

  // The next `count` bytes (consumed), or an empty span and failure.
  std::span<const uint8_t> Bytes(size_t count) {
    auto bytes = ok_ ? in_.Bytes(count) : std::nullopt;
    if (!Check(bytes.has_value())) return {};
    return *bytes;
  }
  std::string String(size_t count) {
    const std::span<const uint8_t> bytes = Bytes(count);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // A reader over the next `count` bytes (consumed); a failed reader when
  // fewer remain. The sub-reader's failures do not reach this one.
  StickyReader Sub(size_t count) {
    const std::span<const uint8_t> bytes = Bytes(count);
    StickyReader sub(bytes);
    if (!ok_) sub.Fail();
    return sub;
  }
  // A reader over [offset, offset + count) of the whole data; this reader's
  // position is unchanged. A failed reader when the window leaves the data.
  StickyReader Window(size_t offset, size_t count) const {
    const std::optional<ByteReader> window = in_.Window(offset, count);
    if (!window) {
      StickyReader failed;
      failed.Fail();
      return failed;
    }
    return StickyReader(window->Rest());
  }
  std::span<const uint8_t> Rest() const { return in_.Rest(); }

  // For StickyFields.
  bool Fetch(void* out, size_t count) { return in_.Read(out, count); }
  size_t Left() const { return in_.Remaining(); }

private:
  bool Check(bool success) {
    if (!success) ok_ = false;
    return success;
  }

  ByteReader in_;
};

class StreamStickyReader : public StickyFields<StreamStickyReader> {
public:
  // Reads from the stream's current position; at most `limit` bytes are
  // taken (the image's extent when a header states one).
  explicit StreamStickyReader(TStream& stream, uint64_t limit = UINT64_MAX);
  StreamStickyReader(const StreamStickyReader&) = delete;
  StreamStickyReader& operator=(const StreamStickyReader&) = delete;

  // Bytes consumed since construction.
  uint64_t Consumed() const { return consumed_; }
  // Bytes left before the limit or the stream's end, whichever comes first.
  size_t Left() const;
  bool AtEnd() { return !Refill(); }
  bool Skip(uint64_t count);
  // Puts the stream at the first byte not consumed, so a caller can go on
  // reading it directly (the reader buffers ahead).
  void SyncStream();

  bool Fetch(void* out, size_t count);

private:
  bool Refill();

  TStream& stream_;
  uint64_t stream_left_;
  uint64_t consumed_ = 0;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace snaphook::toolkit
