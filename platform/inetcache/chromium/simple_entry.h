#pragma once
// The Chromium family's "simple" disk cache, one file per entry
// (<16 hex>_0): a header with the key, the body (stream 1) and its closing
// record, the pickled response info (stream 0), an optional SHA-256 of the
// key, and a closing record that ends the file. All fields little-endian.
//
//   <cache>/index                      magic and version of the folder
//   <cache>/<hash>_0                   the entry
//   <cache>/<hash>_1, <hash>_s         side data, sparse (range) data
//   <cache>/todelete_*                 doomed entries
//
// Every read goes through the sticky reader: entry bytes and keys are shaped
// by web pages.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/inetcache/browser/cache_entry.h"

namespace snaphook::inetcache::chromium {

inline constexpr uint64_t kInitialMagic = 0xfcfb6d1ba7725c30ull;
inline constexpr uint64_t kFinalMagic = 0xf4fa6f45970d41d8ull;
inline constexpr uint32_t kEntryVersion = 5;
inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kEofSize = 24;
inline constexpr uint32_t kEofHasCrc32 = 1;
inline constexpr uint32_t kEofHasKeySha256 = 2;
inline constexpr uint32_t kResponseInfoTruncated = 1u << 12;
// Longer keys are refused; real ones are URLs with a short prefix.
inline constexpr size_t kMaxKeySize = 1 << 20;

// The key from the first bytes of an entry file. `needed` is set when the
// bytes end before the key does (read that many and ask again).
struct KeyProbe {
  std::optional<std::string> key;
  size_t needed = 0;
};
KeyProbe ReadEntryKey(std::span<const uint8_t> head, uint64_t file_size);

// The URL a cache key stands for: "<credentials>/<upload>/[_dk_<sites> ]<url>".
// Nothing for uploads (non-zero upload id) and keys of another shape.
std::optional<std::string> UrlOfKey(std::string_view key);

// "<16 hex>" of an entry's files: the first 8 bytes of SHA-1(key), read as a
// little-endian number.
std::string EntryHashName(std::string_view key);

// Reads and checks a whole _0 file. `file_name`, when given, must be the one
// the key hashes to.
ParsedEntry ParseEntry(std::span<const uint8_t> file, std::string_view file_name = {});

}  // namespace snaphook::inetcache::chromium
