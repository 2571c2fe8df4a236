/*
 * Reads the structure of a TIFF image through a window of a stream. TiffData turns file offsets,
 * which count from an origin, into stream positions and refuses any range outside [begin, end).
 * ReadHeader takes the byte order and the first directory's offset from the first eight bytes, and
 * WalkChain follows the next-directory links from there. Directory::Load reads one directory's
 * 12-byte entries, and the typed getters decode values through ValueBytes, which finds a value
 * either inside the entry or at the offset it holds. Every count taken from the file is checked
 * against the window before it sizes a read or an allocation.
 */
#include "imaging/io/tiff/tiff_directory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace snaphook::tiff {

namespace {

// Each directory entry is a 2-byte tag, a 2-byte type, a 4-byte count and a 4-byte value field.
constexpr uint32_t kEntryBytes = 12;

// Builds the value from its bytes in the file's order, so the host's byte order does not matter.
uint16_t U16(const uint8_t* p, bool big_endian) {
  return big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t U32(const uint8_t* p, bool big_endian) {
  return big_endian ? static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                          static_cast<uint32_t>(p[2]) << 8 | p[3]
                    : static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                          static_cast<uint32_t>(p[1]) << 8 | p[0];
}

bool IsSigned(uint16_t type) { return type == kSByte || type == kSShort || type == kSLong || type == kSRational; }

}  // namespace

// A size of 0 marks an unknown type, and ValueBytes and Integers then read nothing.
uint32_t FieldTypeSize(uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
    case kSByte:
    case kUndefined:
      return 1;
    case kShort:
    case kSShort:
      return 2;
    case kLong:
    case kSLong:
    case kFloat:
      return 4;
    case kRational:
    case kSRational:
    case kDouble:
      return 8;
    default:
      return 0;
  }
}

// Start and end become file offsets by subtracting the origin and are clamped at 0. For example,
// origin 100, start 100 and end 1100 give the window [0, 1000). memory_ is null for any stream
// that is not a memory stream, and View then always returns an empty span.
TiffData::TiffData(toolkit::TStream& stream, int64_t origin, int64_t start, int64_t end)
    : stream_(stream), memory_(dynamic_cast<toolkit::TMemoryStream*>(&stream)), origin_(origin),
      begin_(static_cast<uint64_t>(std::max<int64_t>(start - origin, 0))),
      end_(static_cast<uint64_t>(std::max<int64_t>(end - origin, 0))) {}

bool TiffData::Contains(uint64_t offset, uint64_t count) const {
  // Comparing count with end_ - offset, once offset <= end_ holds, cannot wrap the way offset +
  // count could. An empty range exactly at end_ still counts as inside.
  return offset >= begin_ && offset <= end_ && count <= end_ - offset;
}

uint64_t TiffData::Available(uint64_t offset) const {
  return offset >= begin_ && offset < end_ ? end_ - offset : 0;
}

std::span<const uint8_t> TiffData::View(uint64_t offset, size_t count) {
  if (!memory_ || count == 0 || !Contains(offset, count)) return {};
  const uint64_t position = static_cast<uint64_t>(origin_) + offset;
  const int64_t size = memory_->Size();
  // The window may claim more than the memory stream holds, so the real size is checked as well.
  if (size < 0 || position + count > static_cast<uint64_t>(size) || memory_->Memory() == nullptr) return {};
  return std::span<const uint8_t>(memory_->Memory() + position, count);
}

bool TiffData::Read(uint64_t offset, void* out, size_t count) {
  if (!Contains(offset, count)) return false;
  if (count == 0) return true;
  stream_.SetPosition(origin_ + static_cast<int64_t>(offset));
  // Pipes and sockets may hand out fewer bytes per read.
  auto* bytes = static_cast<uint8_t*>(out);
  while (count > 0) {
    const int64_t got = stream_.Read(bytes, static_cast<int64_t>(count));
    // A read that returns zero or less ends with false.
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

bool Directory::Load(uint64_t offset) {
  // Clearing first means a failed Load leaves no entries and a next offset of 0.
  entries_.clear();
  next_ = 0;
  uint8_t count_bytes[2];
  if (!data_.Read(offset, count_bytes, 2)) return false;
  const uint32_t declared = U16(count_bytes, big_endian_);
  // A directory cut by the data's end is damaged: its missing entries
  // would silently take their defaults.
  if (uint64_t{declared} * kEntryBytes > data_.Available(offset + 2)) return false;
  const uint32_t count = declared;
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * kEntryBytes);
  if (!data_.Read(offset + 2, bytes.data(), bytes.size())) return false;
  entries_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes.data() + static_cast<size_t>(i) * kEntryBytes;
    Entry entry;
    entry.tag = U16(p, big_endian_);
    entry.type = U16(p + 2, big_endian_);
    entry.count = U32(p + 4, big_endian_);
    std::memcpy(entry.field, p + 8, 4);
    entries_.push_back(entry);
  }
  uint8_t next[4];
  // If the 4-byte link past the entries cannot be read, the directory is still loaded and next_
  // stays 0, which ends the chain.
  if (data_.Read(offset + 2 + uint64_t{declared} * kEntryBytes, next, 4))
    next_ = U32(next, big_endian_);
  return true;
}

const Entry* Directory::Find(uint16_t tag) const {
  // A linear scan; when a tag appears more than once, the first entry wins.
  for (const Entry& entry : entries_)
    if (entry.tag == tag) return &entry;
  return nullptr;
}

// A value of four bytes or less stands in the entry itself, whatever the
// tag; a longer one at the offset the field holds.
bool Directory::ValueBytes(const Entry& entry, uint64_t first, uint64_t count, uint8_t* out) const {
  const uint32_t size = FieldTypeSize(entry.type);
  // Rejects unknown types and element ranges past the declared count.
  if (size == 0 || first + count > entry.count) return false;
  if (count == 0) return true;
  const uint64_t total = uint64_t{entry.count} * size;
  // For example, a SHORT with count 2 (4 bytes) sits in the field; with count 3 (6 bytes) it lies
  // at the offset the field holds.
  if (total <= 4) {
    std::memcpy(out, entry.field + first * size, static_cast<size_t>(count * size));
    return true;
  }
  const uint64_t offset = U32(entry.field, big_endian_);
  return data_.Read(offset + first * size, out, static_cast<size_t>(count * size));
}

// Sizes 1 and 2 are read as such, and any other size reads four bytes; callers here pass only 1, 2
// or 4.
uint64_t Directory::Unsigned(const uint8_t* bytes, uint32_t size) const {
  switch (size) {
    case 1:
      return bytes[0];
    case 2:
      return U16(bytes, big_endian_);
    default:
      return U32(bytes, big_endian_);
  }
}

std::optional<double> Directory::Element(const Entry& entry, uint32_t index) const {
  uint8_t bytes[8];
  if (!ValueBytes(entry, index, 1, bytes)) return std::nullopt;
  const bool is_signed = IsSigned(entry.type);
  switch (entry.type) {
    case kRational:
    case kSRational: {
      const uint32_t numerator = U32(bytes, big_endian_);
      const uint32_t denominator = U32(bytes + 4, big_endian_);
      const double n = is_signed ? static_cast<int32_t>(numerator) : static_cast<double>(numerator);
      double d = is_signed ? static_cast<int32_t>(denominator) : static_cast<double>(denominator);
      // A zero denominator is treated as 1, so the result is the numerator, not an infinity.
      if (d == 0) d = 1;
      return n / d;
    }
    case kFloat: {
      const uint32_t raw = U32(bytes, big_endian_);
      float value;
      std::memcpy(&value, &raw, 4);
      // NaN and infinities become 0, so callers only ever see finite numbers.
      return std::isfinite(value) ? value : 0.0;
    }
    case kDouble: {
      // The two 32-bit halves are put together in the file's order, so the double's bits come out
      // right on either host.
      const uint64_t high = U32(bytes + (big_endian_ ? 0 : 4), big_endian_);
      const uint64_t low = U32(bytes + (big_endian_ ? 4 : 0), big_endian_);
      const uint64_t raw = high << 32 | low;
      double value;
      std::memcpy(&value, &raw, 8);
      return std::isfinite(value) ? value : 0.0;
    }
    default: {
      const uint32_t size = FieldTypeSize(entry.type);
      const uint64_t value = Unsigned(bytes, size);
      if (!is_signed) return static_cast<double>(value);
      // Signed types reinterpret the raw bits at their own width, so 0xFF as an SBYTE reads as -1.
      if (size == 1) return static_cast<int8_t>(value);
      if (size == 2) return static_cast<int16_t>(value);
      return static_cast<int32_t>(value);
    }
  }
}

std::optional<int64_t> Directory::Integer(uint16_t tag, uint32_t index) const {
  const Entry* entry = Find(tag);
  if (!entry) return std::nullopt;
  const std::optional<double> value = Element(*entry, index);
  if (!value) return std::nullopt;
  // The clamp keeps the double inside int64_t's range before the cast, which truncates toward
  // zero. For example, the rational 7/2 gives 3.
  return static_cast<int64_t>(std::clamp(*value, -9.0e18, 9.0e18));
}

double Directory::Real(uint16_t tag, uint32_t index) const {
  const Entry* entry = Find(tag);
  if (!entry) return 0;
  return Element(*entry, index).value_or(0);
}

std::vector<uint64_t> Directory::Integers(uint16_t tag, uint32_t limit) const {
  const Entry* entry = Find(tag);
  if (!entry) return {};
  const uint32_t size = FieldTypeSize(entry->type);
  if (size == 0 || size > 4) return {};
  // The element count is capped by `limit`, and for values stored at an offset also by the bytes
  // left there. For example, a LONG of count 1000 with 40 bytes available yields 10 values.
  // ValueBytes still decides between the field and the offset from the entry's full count, so the
  // smaller count does not move where the bytes are read from.
  uint64_t count = std::min<uint64_t>(entry->count, limit);
  const uint64_t total = uint64_t{entry->count} * size;
  if (total > 4) count = std::min<uint64_t>(count, data_.Available(U32(entry->field, big_endian_)) / size);
  std::vector<uint8_t> bytes(static_cast<size_t>(count * size));
  if (!ValueBytes(*entry, 0, count, bytes.data())) return {};
  std::vector<uint64_t> values(static_cast<size_t>(count));
  for (size_t i = 0; i < values.size(); ++i) values[i] = Unsigned(bytes.data() + i * size, size);
  return values;
}

std::vector<uint8_t> Directory::Raw(uint16_t tag, uint32_t limit) const {
  const Entry* entry = Find(tag);
  // Only 1-byte types qualify, so a value's byte count equals its element count.
  if (!entry || FieldTypeSize(entry->type) != 1) return {};
  uint64_t count = std::min<uint64_t>(entry->count, limit);
  if (entry->count > 4) count = std::min<uint64_t>(count, data_.Available(U32(entry->field, big_endian_)));
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  if (!ValueBytes(*entry, 0, count, bytes.data())) return {};
  return bytes;
}

std::string Directory::Text(uint16_t tag, uint32_t limit) const {
  const std::vector<uint8_t> bytes = Raw(tag, limit);
  // Without a zero byte the whole value, up to the limit, becomes the text.
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

std::optional<Header> ReadHeader(TiffData& data) {
  uint8_t bytes[8];
  // The header is read at the window's first offset. The first-directory offset it holds counts
  // from the origin, like every other file offset.
  if (!data.Read(data.Begin(), bytes, 8)) return std::nullopt;
  Header header;
  if (bytes[0] == 'I' && bytes[1] == 'I') {
    header.big_endian = false;
  } else if (bytes[0] == 'M' && bytes[1] == 'M') {
    header.big_endian = true;
  } else {
    return std::nullopt;
  }
  // BigTIFF (43) has 8-byte offsets this reader does not parse.
  if (U16(bytes + 2, header.big_endian) == 43) return std::nullopt;
  header.first_directory = U32(bytes + 4, header.big_endian);
  return header;
}

std::vector<uint64_t> WalkChain(TiffData& data, const Header& header) {
  std::vector<uint64_t> chain;
  std::unordered_set<uint64_t> visited;
  uint64_t offset = header.first_directory;
  // The visited set ends a chain whose links loop back. A directory is recorded once its entry
  // count can be read, even if its next link cannot; the walk simply stops after it.
  while (offset != 0 && data.Contains(offset, 2) && visited.insert(offset).second) {
    uint8_t count_bytes[2];
    if (!data.Read(offset, count_bytes, 2)) break;
    chain.push_back(offset);
    const uint64_t count = U16(count_bytes, header.big_endian);
    uint8_t next[4];
    // The link sits right after the count and the entries: offset + 2 + 12 × count.
    if (!data.Read(offset + 2 + count * kEntryBytes, next, 4)) break;
    offset = U32(next, header.big_endian);
  }
  return chain;
}

}  // namespace snaphook::tiff
