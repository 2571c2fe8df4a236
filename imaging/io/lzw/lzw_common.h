#pragma once
// Pieces shared by the GIF and TIFF coders: the decoders' string table, which
// records where each string was last written instead of its bytes, the exact
// short copy used to emit those strings, and the encoders' hashed dictionary.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace snaphook::lzw {

inline constexpr int kMaxCodes = 4096;

// A decoded string lives in the decoder's own output: every entry is the
// previous string plus the first byte of the one written right after it, so
// it can be copied back from where that previous string starts. An entry
// packs (output offset, first byte, length) into one word.
inline constexpr unsigned kLengthBits = 13;  // strings are shorter than 4096 + 1
inline constexpr unsigned kOffsetShift = kLengthBits + 8;
inline constexpr uint64_t kMaxOffset = uint64_t{1} << 42;

constexpr uint64_t PackEntry(uint64_t offset, unsigned first, unsigned length) {
  return (offset << kOffsetShift) | (uint64_t{first} << kLengthBits) | length;
}
constexpr uint64_t EntryOffset(uint64_t entry) { return entry >> kOffsetShift; }
constexpr unsigned EntryFirst(uint64_t entry) { return (entry >> kLengthBits) & 0xFF; }
constexpr unsigned EntryLength(uint64_t entry) { return entry & ((1u << kLengthBits) - 1); }

template <typename T>
inline T LoadUnaligned(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
template <typename T>
inline void StoreUnaligned(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

// Copies exactly n bytes from src to dst, src + n <= dst. Most LZW strings
// are a few bytes long, so the short cases use two overlapping loads instead
// of a call; nothing past dst + n is touched.
inline void CopyString(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n > 16) {
    std::memcpy(dst, src, n);
  } else if (n >= 8) {
    const auto head = LoadUnaligned<uint64_t>(src);
    const auto tail = LoadUnaligned<uint64_t>(src + n - 8);
    StoreUnaligned(dst, head);
    StoreUnaligned(dst + n - 8, tail);
  } else if (n >= 4) {
    const auto head = LoadUnaligned<uint32_t>(src);
    const auto tail = LoadUnaligned<uint32_t>(src + n - 4);
    StoreUnaligned(dst, head);
    StoreUnaligned(dst + n - 4, tail);
  } else if (n >= 2) {
    const auto head = LoadUnaligned<uint16_t>(src);
    const auto tail = LoadUnaligned<uint16_t>(src + n - 2);
    StoreUnaligned(dst, head);
    StoreUnaligned(dst + n - 2, tail);
  } else if (n == 1) {
    *dst = *src;
  }
}

// Copies n bytes from src to dst, src + n <= dst, in 16-byte steps: up to 15
// bytes past dst + n are overwritten with garbage and up to 15 bytes past
// src + n are read, so both must lie inside the buffer.
inline void CopyStringWithSlack(uint8_t* dst, const uint8_t* src, size_t n) {
  struct Block {
    uint64_t low, high;
  };
  for (size_t i = 0; i < n; i += 16) StoreUnaligned(dst + i, LoadUnaligned<Block>(src + i));
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  const auto word = LoadUnaligned<uint64_t>(p);
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
  return word;
}
inline uint64_t LoadLittleEndian64(const uint8_t* p) {
  const auto word = LoadUnaligned<uint64_t>(p);
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(word);
  return word;
}

// The encoders' dictionary: open addressing over a prime number of slots,
// keyed by (byte shl 12) + prefix code, with the secondary probe displacement
// (size - index). No string is ever allocated.
class HashedStringTable {
public:
  static constexpr int kSlots = 5003;

  void Clear() { keys_.fill(-1); }

  // The code of prefix + byte, or -1; on a miss the probe stops at the slot
  // that Insert fills.
  int Find(int prefix, int byte) {
    key_ = (byte << 12) + prefix;
    int i = (byte << kHashShift) ^ prefix;
    slot_ = i;
    if (keys_[i] == key_) return codes_[i];
    if (keys_[i] >= 0) {
      const int displacement = i == 0 ? 1 : kSlots - i;
      do {
        i -= displacement;
        if (i < 0) i += kSlots;
        if (keys_[i] == key_) return codes_[i];
      } while (keys_[i] > 0);
    }
    slot_ = i;
    return -1;
  }

  void Insert(int code) {
    keys_[slot_] = key_;
    codes_[slot_] = static_cast<uint16_t>(code);
  }

private:
  // 8 minus the number of doublings that take the table size past 65536.
  static constexpr int kHashShift = 4;

  std::array<int32_t, kSlots> keys_{};
  std::array<uint16_t, kSlots> codes_{};
  int key_ = 0;
  int slot_ = 0;
};

}  // namespace snaphook::lzw
