/*
 * Reads and writes a fixed-size block header holding a tag in its first bytes and a 32-bit
 * little-endian length at offset 8. A writer calls BeginStreamHeader to reserve a zeroed header
 * and keep its position, writes the payload, then calls EndStreamHeader.
 */
#include "imaging/io/stream_header.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/byte_reader.h"
#include "imaging/io/probe_support.h"

namespace snaphook {

TIEStreamHeader ReadStreamHeader(toolkit::TStream& stream) {
  const std::vector<uint8_t> bytes = probing::ReadUpTo(stream, kStreamHeaderSize);
  TIEStreamHeader header;
  // The tag ends at the first zero byte within the first five bytes, so "ABCD\0…" gives "ABCD".
  // With no zero there, the tag is five characters long.
  const size_t head = std::min<size_t>(5, bytes.size());
  const void* zero = std::memchr(bytes.data(), 0, head);
  const size_t tag_length = zero ? static_cast<const uint8_t*>(zero) - bytes.data() : head;
  header.Tag.assign(reinterpret_cast<const char*>(bytes.data()), tag_length);
  ByteReader reader(bytes.data(), bytes.size());
  // The length is read only when at least 12 bytes were present. A shorter read keeps the tag but
  // leaves Complete false.
  if (reader.Skip(8)) {
    if (const std::optional<uint32_t> length = reader.U32LE()) {
      header.Length = static_cast<int32_t>(*length);
      header.Complete = true;
    }
  }
  return header;
}

int64_t BeginStreamHeader(toolkit::TStream& stream) {
  const int64_t position = stream.Position();
  const uint8_t placeholder[kStreamHeaderSize] = {};
  stream.WriteBuffer(placeholder, kStreamHeaderSize);
  return position;
}

bool EndStreamHeader(toolkit::TStream& stream, int64_t header_position, const char* tag) {
  const int64_t end = stream.Position();
  const int64_t length = end - header_position - kStreamHeaderSize;
  // A position before the header or a payload too long for 32 bits returns false and writes
  // nothing.
  if (length < 0 || length > INT32_MAX) return false;
  uint8_t header[kStreamHeaderSize] = {};
  // At most four tag bytes are copied, and the rest of the header stays zero.
  std::memcpy(header, tag, std::min<size_t>(4, std::strlen(tag)));
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  stream.SetPosition(header_position);
  const bool written = stream.Write(header, kStreamHeaderSize) == kStreamHeaderSize;
  // The stream goes back to the payload's end even when the header write fails.
  stream.SetPosition(end);
  return written;
}

}  // namespace snaphook
