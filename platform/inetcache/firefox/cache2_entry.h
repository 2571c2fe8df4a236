#pragma once
// Firefox's disk cache (cache2): one file per entry in <cache2>/entries/,
// named by the upper-case SHA-1 of its key. All fields big-endian:
//
//   [0, offset)      the body as received, possibly followed by alt-data
//   offset:          u32 hash of the metadata (Jenkins lookup2, seed 0)
//                    u16 hash of each 256 KiB chunk of [0, offset)
//                    32-byte header: version, fetch count, last fetched,
//                      last modified, frecency, expiration, key size, flags
//                    key, NUL
//                    elements: "name\0value\0" ...
//                    [version 4: one u32 that the hash does not cover]
//   last 4 bytes:    u32 offset
//
// Every read goes through the sticky reader: entry bytes and keys are shaped
// by web pages.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/inetcache/browser/cache_entry.h"

namespace snaphook::inetcache::firefox {

inline constexpr size_t kChunkSize = 256 * 1024;
inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kMaxKeySize = 1 << 20;
inline constexpr uint32_t kNoExpiration = 0xFFFFFFFFu;

// The key from the last bytes of an entry file (`tail` ends where the file
// ends). `needed` is set when the tail starts after the metadata does (read
// that many final bytes and ask again).
struct KeyProbe {
  std::optional<std::string> key;
  size_t needed = 0;
};
KeyProbe ReadEntryKey(std::span<const uint8_t> tail, uint64_t file_size);

// The URL of "<tags>,:<url>" (tags end with ","; ",," escapes a comma).
// Nothing for private-window keys, keys with an id extension (uploads) and
// keys of another shape.
std::optional<std::string> UrlOfKey(std::string_view key);

// The entry file name of a key: upper-case hex SHA-1.
std::string EntryFileName(std::string_view key);

// Reads and checks a whole entry file. `file_name`, when given, must be the
// one the key hashes to.
ParsedEntry ParseEntry(std::span<const uint8_t> file, std::string_view file_name = {});

}  // namespace snaphook::inetcache::firefox
