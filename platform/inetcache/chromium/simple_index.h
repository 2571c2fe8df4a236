#pragma once
// The simple cache's own index (<cache>/index-dir/the-real-index): a pickle
// with a CRC-32 that records, per entry hash, when the entry was last used.
// The browser rewrites it only now and then, so it may be stale; the entry
// files stay the truth for everything else.
//
//   u32 payload size, u32 CRC-32 of the payload, then the payload:
//   u64 magic, u32 version, u64 entry count, u64 cache size, u32 write reason,
//   entry count x { u64 entry hash, i64 last used, u64 size and flags },
//   i64 cache folder mtime

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

namespace snaphook::inetcache::chromium {

inline constexpr uint64_t kIndexMagic = 0x656e74657220796full;

// Entry hash (the 16 hex digits of its file names) -> last use in Unix
// seconds; nothing when the bytes are not an index this reader knows.
std::optional<std::unordered_map<uint64_t, int64_t>> ReadIndexLastUsed(std::span<const uint8_t> bytes);

}  // namespace snaphook::inetcache::chromium
