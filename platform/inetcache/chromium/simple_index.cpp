/*
 * Builds a map from entry hash to last-use time. The CRC-32 must match the whole payload, and the
 * magic and version (8 or 9) must be known before any entry record is walked.
 */
#include "platform/inetcache/chromium/simple_index.h"

#include "platform/inetcache/browser/digests.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::inetcache::chromium {
namespace {

constexpr uint32_t kOldestVersion = 8;
constexpr uint32_t kNewestVersion = 9;
constexpr size_t kEntryRecordSize = 24;
// base::Time counts microseconds from 1601-01-01 UTC.
constexpr int64_t kUnixEpochInBaseTime = 11644473600000000ll;

}  // namespace

std::optional<std::unordered_map<uint64_t, int64_t>> ReadIndexLastUsed(std::span<const uint8_t> bytes) {
  toolkit::StickyReader in(bytes);
  const uint32_t payload_size = in.U32LE();
  const uint32_t crc = in.U32LE();
  if (!in.ok() || payload_size > in.Remaining()) return std::nullopt;
  toolkit::StickyReader payload = in.Sub(payload_size);
  if (Crc32(payload.Rest()) != crc) return std::nullopt;
  const uint64_t magic = payload.U64LE();
  const uint32_t version = payload.U32LE();
  const uint64_t declared = payload.U64LE();
  payload.U64LE();  // cache size
  payload.U32LE();  // why it was written
  if (!payload.ok() || magic != kIndexMagic || version < kOldestVersion || version > kNewestVersion) return std::nullopt;
  const size_t count = payload.Count(declared, kEntryRecordSize, SIZE_MAX);
  if (!payload.ok()) return std::nullopt;
  std::unordered_map<uint64_t, int64_t> last_used;
  last_used.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t hash = payload.U64LE();
    const int64_t time = static_cast<int64_t>(payload.U64LE());
    payload.U64LE();
    // Times at or before the Unix epoch are dropped; the rest become whole Unix seconds. Example:
    // a value 2,500,000 microseconds past the epoch gives 2. A repeated hash keeps its last
    // record.
    if (time > kUnixEpochInBaseTime) last_used[hash] = (time - kUnixEpochInBaseTime) / 1000000;
  }
  // A single ok() after the loop refuses an index whose records end early.
  if (!payload.ok()) return std::nullopt;
  return last_used;
}

}  // namespace snaphook::inetcache::chromium
