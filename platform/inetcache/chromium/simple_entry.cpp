/*
 * Reads and checks one entry file of the simple cache. ReadEntryKey checks the 24-byte header
 * against the file size and returns the key, or how many leading bytes it still needs. ParseEntry
 * starts from that key, then checks the key hash and the file name, and finds the two closing
 * records by working back from the file end. It then checks their CRCs and the optional key
 * SHA-256, decodes stream 0 into the head and response time, and asks UrlOfKey for the URL. Each
 * failure returns the entry as filled so far, with its problem set.
 */
#include "platform/inetcache/chromium/simple_entry.h"

#include <algorithm>
#include <cstring>

#include "platform/inetcache/browser/digests.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::inetcache::chromium {
namespace {

using toolkit::StickyReader;

// base::Time counts microseconds from 1601-01-01 UTC.
constexpr int64_t kUnixEpochInBaseTime = 11644473600000000ll;

constexpr uint32_t kResponseInfoVersionMask = 0xff;
constexpr uint32_t kResponseInfoVersion = 3;
constexpr uint32_t kResponseInfoHasExtraFlags = 1u << 31;
constexpr uint32_t kExtraHasOriginalResponseTime = 4;
// A response head bigger than this is not one a browser stored.
constexpr size_t kMaxHeadSize = 1 << 20;

// One 24-byte closing record: u64 magic, u32 flags, u32 CRC-32, u32 stream size, then one u32 that
// is read and dropped.
struct EofRecord {
  uint64_t magic = 0;
  uint32_t flags = 0;
  uint32_t crc32 = 0;
  uint32_t stream_size = 0;
};

EofRecord ReadEof(StickyReader in) {
  EofRecord eof;
  eof.magic = in.U64LE();
  eof.flags = in.U32LE();
  eof.crc32 = in.U32LE();
  eof.stream_size = in.U32LE();
  in.U32LE();
  // ok() is tested once, after all five reads. A window shorter than kEofSize zeroes the magic, so
  // callers only compare the magic with kFinalMagic.
  if (!in.ok()) eof.magic = 0;
  return eof;
}

// Pickle strings and numbers are padded to 4 bytes.
bool SkipPadding(StickyReader& in, size_t count) { return in.Skip((4 - count % 4) % 4); }

// Stream 0: a pickle (u32 payload size, then the fields) of the response info.
bool ReadResponseInfo(StickyReader in, ParsedEntry& entry) {
  const uint32_t payload_size = in.U32LE();
  if (!in.ok() || payload_size > in.Remaining()) return false;
  StickyReader payload = in.Sub(payload_size);
  const uint32_t flags = payload.U32LE();
  if ((flags & kResponseInfoVersionMask) != kResponseInfoVersion) return false;
  // The extra flags word is read only when bit 31 is set, so every field after it sits 4 bytes
  // later when the flag is on.
  const uint32_t extra_flags = (flags & kResponseInfoHasExtraFlags) ? payload.U32LE() : 0;
  payload.U64LE();  // request time
  const int64_t response_time = static_cast<int64_t>(payload.U64LE());
  if (extra_flags & kExtraHasOriginalResponseTime) payload.U64LE();
  const int32_t head_size = payload.I32LE();
  // This one ok() covers every read since Sub, so a payload that ends early is refused here. The
  // signed head size is refused when it is negative or over kMaxHeadSize.
  if (!payload.ok() || head_size < 0 || static_cast<size_t>(head_size) > kMaxHeadSize) return false;
  const std::string raw = payload.String(static_cast<size_t>(head_size));
  // Example: a 37-byte head is followed by 3 padding bytes and a 40-byte head by none; a payload
  // too short for them fails the next check.
  SkipPadding(payload, static_cast<size_t>(head_size));
  if (!payload.ok()) return false;
  entry.head = ParseNulSeparatedHead(raw);
  // Zero or less means no time was stored; any other value is moved to the Unix epoch but stays in
  // microseconds.
  if (response_time > 0) entry.response_time_us = response_time - kUnixEpochInBaseTime;
  if (flags & kResponseInfoTruncated) entry.problem = EntryProblem::kTruncated;
  return true;
}

ParsedEntry Failed(ParsedEntry entry, EntryProblem problem) {
  entry.problem = problem;
  return entry;
}

}  // namespace

// Header layout: u64 magic, u32 version, u32 key size, u32 key hash and one more u32, 24 bytes in
// all, with the key right after. Fewer than 24 bytes, a wrong magic or version, or a key too big
// for a file that must also hold two closing records all give an empty probe. Example: a 200-byte
// key with only 100 bytes given sets needed to 224.
KeyProbe ReadEntryKey(std::span<const uint8_t> head, uint64_t file_size) {
  StickyReader in(head);
  const uint64_t magic = in.U64LE();
  const uint32_t version = in.U32LE();
  const uint32_t key_size = in.U32LE();
  in.U32LE();  // key hash, checked when the whole entry is read
  in.U32LE();
  KeyProbe probe;
  if (!in.ok() || magic != kInitialMagic || version != kEntryVersion || key_size == 0 || key_size > kMaxKeySize ||
      uint64_t{key_size} + kHeaderSize + 2 * kEofSize > file_size) {
    return probe;
  }
  if (in.Remaining() < key_size) {
    probe.needed = kHeaderSize + key_size;
    return probe;
  }
  probe.key = in.String(key_size);
  return probe;
}

std::optional<std::string> UrlOfKey(std::string_view key) {
  // "<credentials>/<upload id>/": both decimal numbers; only upload id 0 is a plain GET.
  std::string_view rest = key;
  // Each of the two leading fields must be 1 to 20 decimal digits ended by a slash, and the second
  // must be exactly 0. Example: "1/0/<url>" leaves "<url>", while "1/5/<url>" gives nothing.
  for (int field = 0; field < 2; ++field) {
    const size_t slash = rest.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash > 20) return std::nullopt;
    const std::string_view number = rest.substr(0, slash);
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    if (field == 1 && number != "0") return std::nullopt;
    rest.remove_prefix(slash + 1);
  }
  // A split key names the top-frame and frame sites first; a URL holds no space.
  if (rest.substr(0, 4) == "_dk_") {
    const size_t space = rest.rfind(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space + 1);
  }
  // The two-byte view puts NUL into the search set, so a URL that is empty or still holds a space
  // or a NUL is refused.
  if (rest.empty() || rest.find_first_of(std::string_view{" \0", 2}) != std::string_view::npos) return std::nullopt;
  return std::string{rest};
}

std::string EntryHashName(std::string_view key) {
  const Sha1Digest digest = Sha1(BytesOf(key));
  uint64_t hash = 0;
  // Digest bytes 0 to 7 are read as a little-endian number and then written into big_endian most
  // significant byte first, so big_endian holds digest bytes 7 down to 0.
  for (int i = 7; i >= 0; --i) hash = (hash << 8) | digest[static_cast<size_t>(i)];
  uint8_t big_endian[8];
  for (int i = 0; i < 8; ++i) big_endian[i] = static_cast<uint8_t>(hash >> (56 - 8 * i));
  return HexText(big_endian, false);
}

ParsedEntry ParseEntry(std::span<const uint8_t> file, std::string_view file_name) {
  ParsedEntry entry;
  const KeyProbe probe = ReadEntryKey(file, file.size());
  if (!probe.key) return Failed(std::move(entry), EntryProblem::kCorrupt);
  entry.key = *probe.key;
  StickyReader in(file);
  in.Skip(16);
  const uint32_t key_hash = in.U32LE();
  if (!in.ok() || key_hash != SuperFastHash(BytesOf(entry.key))) return Failed(std::move(entry), EntryProblem::kCorrupt);
  if (!file_name.empty() && file_name != EntryHashName(entry.key) + "_0") {
    return Failed(std::move(entry), EntryProblem::kCorrupt);
  }

  // Both closing records are written only when the browser closes the entry.
  const size_t size = file.size();
  const EofRecord eof0 = ReadEof(in.Window(size - kEofSize, kEofSize));
  if (eof0.magic != kFinalMagic) return Failed(std::move(entry), EntryProblem::kBeingWritten);
  const size_t sha_size = (eof0.flags & kEofHasKeySha256) ? 32 : 0;
  const uint64_t fixed = uint64_t{kHeaderSize} + entry.key.size() + 2 * kEofSize + sha_size;
  if (uint64_t{eof0.stream_size} + fixed > size) return Failed(std::move(entry), EntryProblem::kCorrupt);
  // Layout from the start of the file: header, key, body, closing record 1, stream 0, optional
  // SHA-256, closing record 0. Example: a 1000-byte file with a 30-byte key, no SHA-256 and a
  // 100-byte stream 0 puts stream 0 at 876 and record 1 at 852, and gives a body at 54 of 798
  // bytes. The size check above keeps these subtractions from wrapping.
  const size_t stream0_offset = size - kEofSize - sha_size - eof0.stream_size;
  const size_t eof1_offset = stream0_offset - kEofSize;
  const EofRecord eof1 = ReadEof(in.Window(eof1_offset, kEofSize));
  if (eof1.magic != kFinalMagic) return Failed(std::move(entry), EntryProblem::kCorrupt);

  entry.body_offset = kHeaderSize + entry.key.size();
  entry.body_size = eof1_offset - entry.body_offset;
  const StickyReader body = in.Window(entry.body_offset, entry.body_size);
  const StickyReader stream0 = in.Window(stream0_offset, eof0.stream_size);
  if (!body.ok() || !stream0.ok()) return Failed(std::move(entry), EntryProblem::kCorrupt);
  if ((eof1.flags & kEofHasCrc32) && Crc32(body.Rest()) != eof1.crc32) {
    return Failed(std::move(entry), EntryProblem::kCorrupt);
  }
  if ((eof0.flags & kEofHasCrc32) && Crc32(stream0.Rest()) != eof0.crc32) {
    return Failed(std::move(entry), EntryProblem::kCorrupt);
  }
  if (sha_size) {
    const std::span<const uint8_t> stored = in.Window(size - kEofSize - sha_size, sha_size).Rest();
    const Sha256Digest digest = Sha256(BytesOf(entry.key));
    if (stored.size() != sha_size || !std::equal(stored.begin(), stored.end(), digest.begin())) {
      return Failed(std::move(entry), EntryProblem::kCorrupt);
    }
  }
  if (!ReadResponseInfo(stream0, entry)) return Failed(std::move(entry), EntryProblem::kCorrupt);
  // An entry that is not a plain GET is still returned, but without a URL. A kTruncated set while
  // reading stream 0 is kept, not replaced.
  if (const std::optional<std::string> url = UrlOfKey(entry.key)) {
    entry.url = *url;
  } else if (entry.problem == EntryProblem::kNone) {
    entry.problem = EntryProblem::kNotPlainGet;
  }
  return entry;
}

}  // namespace snaphook::inetcache::chromium
