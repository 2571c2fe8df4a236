/*
 * Reads and checks a Firefox cache2 entry file, which holds the data first and the metadata after
 * it, with the metadata's start offset stored big-endian in the last 4 bytes. ReadLayout finds the
 * metadata from any tail window. ReadEntryKey uses it to take the key from a tail, or reports how
 * much tail it still needs. ParseEntry checks the metadata hash and the per-chunk data hashes,
 * reads the fixed fields and the key, walks the elements for the response head, alt-data and
 * request method, and sets the body size and a truncation mark.
 */
#include "platform/inetcache/firefox/cache2_entry.h"

#include <algorithm>
#include <charconv>

#include "platform/inetcache/browser/digests.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::inetcache::firefox {
namespace {

using toolkit::StickyReader;

constexpr uint32_t kOldestVersion = 3;
// Version 4 ends the metadata with one more word before the offset.
constexpr uint32_t kTrailerWordVersion = 4;
constexpr uint32_t kNewestVersion = 4;

// Metadata order from offset: u32 hash, one u16 hash per data chunk, the fixed header, the key and
// its NUL, the elements, one extra word from version 4 on, and the u32 offset.
struct Layout {
  size_t offset = 0;      // where the metadata starts (= size of the data)
  size_t chunk_count = 0;
  size_t header_at = 0;
  uint32_t version = 0;
  uint32_t key_size = 0;
};

// Rounds up: 0 bytes give 0 chunks, and kChunkSize + 1 bytes give 2.
size_t ChunkCount(uint64_t data_size) { return static_cast<size_t>((data_size + kChunkSize - 1) / kChunkSize); }

// The fixed part of the metadata from any window `in` that covers
// [window_start, file_size); false when the file cannot be an entry.
bool ReadLayout(const StickyReader& in, uint64_t window_start, uint64_t file_size, Layout& layout, size_t& needed) {
  if (file_size < 4 + 4 + kHeaderSize + 1 + 4) return false;
  StickyReader last = in.Window(static_cast<size_t>(file_size - 4 - window_start), 4);
  const uint32_t offset = last.U32BE();
  if (!last.ok()) return false;
  layout.offset = offset;
  layout.chunk_count = ChunkCount(offset);
  const uint64_t header_at = uint64_t{offset} + 4 + 2 * uint64_t{layout.chunk_count};
  if (header_at + kHeaderSize + 1 + 4 > file_size) return false;
  // When the metadata begins before the window, needed is the length from the offset to the file
  // end, so the next call can start its window there.
  if (offset < window_start) {
    needed = static_cast<size_t>(file_size - offset);
    return false;
  }
  layout.header_at = static_cast<size_t>(header_at);
  StickyReader header = in.Window(static_cast<size_t>(header_at - window_start), kHeaderSize);
  layout.version = header.U32BE();
  header.Skip(5 * 4);
  layout.key_size = header.U32BE();
  // Only versions 3 and 4 are accepted, and the key, its NUL and the closing offset must still fit
  // in the file.
  if (!header.ok() || layout.version < kOldestVersion || layout.version > kNewestVersion ||
      layout.key_size > kMaxKeySize || header_at + kHeaderSize + layout.key_size + 1 + 4 > file_size) {
    return false;
  }
  return true;
}

ParsedEntry Failed(ParsedEntry entry, EntryProblem problem) {
  entry.problem = problem;
  return entry;
}

// "1;<offset>,<type>": the HTTP body ends where the alt-data begins.
std::optional<size_t> AltDataOffset(std::string_view value) {
  if (value.substr(0, 2) != "1;") return std::nullopt;
  value.remove_prefix(2);
  uint64_t offset = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), offset);
  // Digits must follow "1;" and either end the value or stop at a comma: "1;5000,image/avif" gives
  // 5000, and "1;50x" gives nothing.
  if (error != std::errc{} || end == value.data() || (end != value.data() + value.size() && *end != ',')) {
    return std::nullopt;
  }
  return static_cast<size_t>(std::min<uint64_t>(offset, SIZE_MAX));
}

std::optional<int64_t> Seconds(uint32_t stored) {
  if (stored == 0) return std::nullopt;
  return int64_t{stored};
}

}  // namespace

KeyProbe ReadEntryKey(std::span<const uint8_t> tail, uint64_t file_size) {
  KeyProbe probe;
  // A tail longer than the file would make window_start wrap below zero.
  if (tail.size() > file_size) return probe;
  const StickyReader in(tail);
  const uint64_t window_start = file_size - tail.size();
  Layout layout;
  if (!ReadLayout(in, window_start, file_size, layout, probe.needed)) return probe;
  StickyReader key = in.Window(static_cast<size_t>(layout.header_at + kHeaderSize - window_start), layout.key_size);
  if (key.ok()) probe.key = key.String(layout.key_size);
  return probe;
}

std::optional<std::string> UrlOfKey(std::string_view key) {
  size_t at = 0;
  while (at < key.size()) {
    const char tag = key[at];
    if (tag == ':') return at + 1 < key.size() ? std::optional<std::string>{std::string{key.substr(at + 1)}} : std::nullopt;
    // A private window's entries never reach the disk; an id extension marks an upload or a variant.
    if (tag == 'p' || tag == '~') return std::nullopt;
    // The tag's value runs to the next comma that is not doubled.
    size_t end = at + 1;
    // A doubled comma belongs to the value, so the search resumes past it. Example: "a,:<url>"
    // ends tag a at the first comma and finds ':' next; a key with no ':' tag gives nothing.
    for (;;) {
      end = key.find(',', end);
      if (end == std::string_view::npos) return std::nullopt;
      if (end + 1 < key.size() && key[end + 1] == ',') {
        end += 2;
        continue;
      }
      break;
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::string EntryFileName(std::string_view key) { return HexText(Sha1(BytesOf(key)), true); }

ParsedEntry ParseEntry(std::span<const uint8_t> file, std::string_view file_name) {
  ParsedEntry entry;
  const StickyReader in(file);
  Layout layout;
  size_t needed = 0;
  // Every ReadLayout failure, a bad version or size included, is reported as kBeingWritten.
  if (!ReadLayout(in, 0, file.size(), layout, needed)) {
    // Before the browser closes an entry its file holds only data: no valid metadata.
    return Failed(std::move(entry), EntryProblem::kBeingWritten);
  }
  StickyReader meta = in.Window(layout.offset, file.size() - layout.offset);
  const uint32_t stored_hash = meta.U32BE();
  // The hashed range runs from just after the hash word up to the version 4 word and the closing
  // offset, leaving both out.
  const size_t elements_end = file.size() - 4 - (layout.version >= kTrailerWordVersion ? 4 : 0);
  const StickyReader hashed = in.Window(layout.offset + 4, elements_end - (layout.offset + 4));
  if (!meta.ok() || !hashed.ok() || JenkinsLookup2(hashed.Rest()) != stored_hash) {
    return Failed(std::move(entry), EntryProblem::kBeingWritten);
  }
  // Each chunk's data must match the low 16 bits of its stored hash. Example: an offset of
  // kChunkSize + 10 gives 2 chunks, the second one 10 bytes long.
  for (size_t chunk = 0; chunk < layout.chunk_count; ++chunk) {
    const size_t start = chunk * kChunkSize;
    const std::span<const uint8_t> data = in.Window(start, std::min(kChunkSize, layout.offset - start)).Rest();
    if ((JenkinsLookup2(data) & 0xFFFF) != meta.U16BE()) return Failed(std::move(entry), EntryProblem::kCorrupt);
  }
  meta.U32BE();  // version
  entry.fetch_count = meta.U32BE();
  entry.last_fetched = Seconds(meta.U32BE());
  entry.entry_modified = Seconds(meta.U32BE());
  meta.U32BE();  // frecency
  const uint32_t expiration = meta.U32BE();
  if (expiration != kNoExpiration) entry.expiry = int64_t{expiration};
  meta.U32BE();  // key size
  meta.U32BE();  // flags
  entry.key = meta.String(layout.key_size);
  if (meta.U8() != 0 || !meta.ok()) return Failed(std::move(entry), EntryProblem::kCorrupt);
  if (!file_name.empty() && file_name != EntryFileName(entry.key)) return Failed(std::move(entry), EntryProblem::kCorrupt);

  // Elements: pairs of zero-terminated texts up to the end of the hashed part.
  StickyReader elements = in.Window(meta.Position() + layout.offset, elements_end - (meta.Position() + layout.offset));
  std::optional<size_t> alt_data;
  std::string method = "GET";
  bool has_head = false;
  // Each element is a NUL-ended name followed by a NUL-ended value, and a missing NUL refuses the
  // entry. Unknown names are skipped, and a repeated name overwrites the earlier one.
  while (elements.ok() && !elements.AtEnd()) {
    const std::span<const uint8_t> rest = elements.Rest();
    const auto name_end = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (name_end == rest.end()) return Failed(std::move(entry), EntryProblem::kCorrupt);
    const auto value_end = std::find(name_end + 1, rest.end(), uint8_t{0});
    if (value_end == rest.end()) return Failed(std::move(entry), EntryProblem::kCorrupt);
    const std::string name = elements.String(static_cast<size_t>(name_end - rest.begin()));
    elements.U8();
    const std::string value = elements.String(static_cast<size_t>(value_end - name_end - 1));
    elements.U8();
    if (name == "response-head") {
      entry.head = ParseCrLfHead(value);
      has_head = true;
    } else if (name == "alt-data") {
      alt_data = AltDataOffset(value);
      if (!alt_data || *alt_data > layout.offset) return Failed(std::move(entry), EntryProblem::kCorrupt);
    } else if (name == "request-method") {
      method = value;
    }
  }
  if (!elements.ok() || !has_head) return Failed(std::move(entry), EntryProblem::kCorrupt);
  entry.body_offset = 0;
  // The body is all the data up to the metadata, or only the part before the alt-data offset.
  entry.body_size = alt_data.value_or(layout.offset);

  const std::optional<std::string> url = UrlOfKey(entry.key);
  // An entry with no request-method element counts as GET.
  if (!url || method != "GET") return Failed(std::move(entry), EntryProblem::kNotPlainGet);
  entry.url = *url;
  // Firefox keeps an interrupted download to resume it later: its body is shorter than announced.
  if (const auto length = entry.head.Header("Content-Length")) {
    uint64_t announced = 0;
    const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), announced);
    // Only a Content-Length that is wholly a number is compared, and one that cannot be parsed is
    // ignored. A truncated entry is still returned with its URL.
    if (error == std::errc{} && end == length->data() + length->size() && announced != entry.body_size) {
      entry.problem = EntryProblem::kTruncated;
    }
  }
  return entry;
}

}  // namespace snaphook::inetcache::firefox
