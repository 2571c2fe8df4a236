#pragma once
// A cursor over untrusted bytes. Every read checks the remaining length and
// reports failure instead of reading past the end, so codecs never do pointer
// arithmetic on file data. Sub-readers cover one chunk, strip or directory
// entry and cannot reach outside it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace snaphook::toolkit {

class ByteReader {
public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  ByteReader(const void* data, size_t size)
      : bytes_(static_cast<const uint8_t*>(data), size) {}

  size_t Position() const { return position_; }
  size_t Size() const { return bytes_.size(); }
  size_t Remaining() const { return bytes_.size() - position_; }
  bool AtEnd() const { return position_ >= bytes_.size(); }
  bool Has(size_t count) const { return count <= Remaining(); }

  [[nodiscard]] bool Seek(size_t position) {
    if (position > bytes_.size()) return false;
    position_ = position;
    return true;
  }
  [[nodiscard]] bool Skip(size_t count) {
    if (!Has(count)) return false;
    position_ += count;
    return true;
  }

  [[nodiscard]] std::optional<uint8_t> U8() {
    if (!Has(1)) return std::nullopt;
    return bytes_[position_++];
  }
  [[nodiscard]] std::optional<uint16_t> U16LE() { return Little<uint16_t>(); }
  [[nodiscard]] std::optional<uint32_t> U32LE() { return Little<uint32_t>(); }
  [[nodiscard]] std::optional<uint16_t> U16BE() { return Big<uint16_t>(); }
  [[nodiscard]] std::optional<uint32_t> U32BE() { return Big<uint32_t>(); }

  // Copies `count` bytes into `out`; false (and nothing consumed) when fewer remain.
  [[nodiscard]] bool Read(void* out, size_t count) {
    if (!Has(count)) return false;
    if (count) std::memcpy(out, bytes_.data() + position_, count);
    position_ += count;
    return true;
  }

  // The next `count` bytes as a span (consumed), or nullopt.
  [[nodiscard]] std::optional<std::span<const uint8_t>> Bytes(size_t count) {
    if (!Has(count)) return std::nullopt;
    auto span = bytes_.subspan(position_, count);
    position_ += count;
    return span;
  }

  // A reader over the next `count` bytes (consumed from this one), or nullopt.
  [[nodiscard]] std::optional<ByteReader> Sub(size_t count) {
    auto span = Bytes(count);
    if (!span) return std::nullopt;
    return ByteReader(*span);
  }

  // A reader over [offset, offset + count) of the whole buffer; position unchanged.
  [[nodiscard]] std::optional<ByteReader> Window(size_t offset, size_t count) const {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return std::nullopt;
    return ByteReader(bytes_.subspan(offset, count));
  }

  std::span<const uint8_t> Rest() const { return bytes_.subspan(position_); }

private:
  template <typename T>
  std::optional<T> Little() {
    if (!Has(sizeof(T))) return std::nullopt;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{bytes_[position_ + i]} << (8 * i));
    position_ += sizeof(T);
    return value;
  }
  template <typename T>
  std::optional<T> Big() {
    if (!Has(sizeof(T))) return std::nullopt;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | bytes_[position_ + i]);
    position_ += sizeof(T);
    return value;
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace snaphook::toolkit
