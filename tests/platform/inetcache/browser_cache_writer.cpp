/*
 * Builds byte-exact cache entry files for tests in the two on-disk layouts the readers parse, one
 * namespace per browser. Each EntryBytes assembles a whole file in memory from a CachedResponse
 * and an Options set whose flags leave out closing records or spoil a checksum. Write then stores
 * those bytes at the path derived from the key, creating folders as needed. Little-endian helpers
 * serve the Chromium layout and big-endian ones the Firefox layout. The Chromium side also writes
 * an index stub and a separate last-used index with its own CRC.
 */
#include "tests/platform/inetcache/browser_cache_writer.h"

#include <fstream>
#include <stdexcept>

#include "platform/inetcache/browser/digests.h"
#include "platform/inetcache/chromium/simple_entry.h"
#include "platform/inetcache/chromium/simple_index.h"
#include "platform/inetcache/firefox/cache2_entry.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;
using namespace snaphook::inetcache;

// Appends the low bytes of value, least significant first; callers here pass 4 or 8.
void PutLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}
// Same bytes as PutLE in reverse order, most significant first, e.g. PutBE(out, 0x1234, 2) appends
// 0x12 then 0x34.
void PutBE(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
}

// Creates missing parent folders first and truncates any existing file, so a second write to the
// same path replaces it; a failed write throws runtime_error naming the path.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Builds a 24-byte closing record: the final magic, flags, a CRC, the stream size and four zero
// bytes. The body record passes size 0, and the stream 0 record passes its real size.
std::string EofRecord(uint32_t flags, uint32_t crc, uint32_t stream_size) {
  std::string out;
  PutLE(out, chromium::kFinalMagic, 8);
  PutLE(out, flags, 4);
  PutLE(out, crc, 4);
  PutLE(out, stream_size, 4);
  PutLE(out, 0, 4);
  return out;
}

}  // namespace

namespace chromium_cache {

std::string Key(const std::string& url, const std::string& top_site, const std::string& frame_site) {
  if (top_site.empty()) return "1/0/" + url;
  return "1/0/_dk_" + top_site + " " + (frame_site.empty() ? top_site : frame_site) + " " + url;
}

// File order: a 24-byte header (magic, version, key length, SuperFastHash of the key, four zero
// bytes), then the key, the body, the body's closing record, stream 0, an optional key SHA-256,
// and stream 0's closing record.
std::string EntryBytes(const std::string& key, const CachedResponse& response, const Options& options) {
  std::string out;
  PutLE(out, chromium::kInitialMagic, 8);
  PutLE(out, chromium::kEntryVersion, 4);
  PutLE(out, key.size(), 4);
  PutLE(out, SuperFastHash(BytesOf(key)), 4);
  PutLE(out, 0, 4);
  out += key;
  out += response.body;
  // An entry still being written stops after the body, with 64 zero bytes in place of any closing
  // record.
  if (options.still_being_written) return out + std::string(64, '\0');
  uint32_t body_crc = Crc32(BytesOf(response.body));
  if (options.bad_body_crc) body_crc ^= 1;
  // With body_crc off, both the flag and the CRC field are zero, so bad_body_crc then has no
  // effect.
  out += EofRecord(options.body_crc ? chromium::kEofHasCrc32 : 0, options.body_crc ? body_crc : 0, 0);

  // Stream 0: the pickled response info.
  std::string raw = response.status_line + '\0';
  for (const auto& [name, value] : response.headers) raw += name + ": " + value + '\0';
  raw += '\0';
  std::string payload;
  uint32_t flags = 3 | (1u << 31);
  if (options.truncated_flag) flags |= chromium::kResponseInfoTruncated;
  PutLE(payload, flags, 4);
  PutLE(payload, 4, 4);  // extra flags: an original response time follows
  // Times are microseconds plus a fixed offset, which the reader removes (the tests expect
  // response_time * 1000000 back). The request time is one second before the response time: for
  // 1765000000 the response time is 1765000000000000 plus the offset.
  const int64_t base_time = (response.response_time - 1) * 1000000 + 11644473600000000ll;
  PutLE(payload, static_cast<uint64_t>(base_time), 8);            // request time
  PutLE(payload, static_cast<uint64_t>(base_time + 1000000), 8);  // response time
  PutLE(payload, static_cast<uint64_t>(base_time + 1000000), 8);  // original response time
  PutLE(payload, raw.size(), 4);
  payload += raw;
  // Pads the header text to a multiple of 4 bytes, e.g. 45 bytes gets 3 zeros and 48 gets none.
  payload.append((4 - raw.size() % 4) % 4, '\0');
  PutLE(payload, 9, 4);  // a field this reader skips (the socket address length and so on)
  payload += "127.0.0.1";
  payload.append(3, '\0');
  std::string stream0;
  // Stream 0 is the payload behind its own 4-byte length, and the CRC in its closing record covers
  // both.
  PutLE(stream0, payload.size(), 4);
  stream0 += payload;
  out += stream0;
  uint32_t flags0 = chromium::kEofHasCrc32;
  if (options.key_sha256) {
    const Sha256Digest digest = Sha256(BytesOf(key));
    out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    flags0 |= chromium::kEofHasKeySha256;
  }
  out += EofRecord(flags0, Crc32(BytesOf(stream0)), static_cast<uint32_t>(stream0.size()));
  return out;
}

// The index stub is written only when absent, so several entries written into one folder keep the
// first stub. The entry file, named by the key's hash name plus "_0", is overwritten each time.
fs::path Write(const fs::path& folder, const std::string& key, const CachedResponse& response, const Options& options) {
  if (!fs::exists(folder / "index")) {
    std::string index;
    PutLE(index, chromium::kInitialMagic, 8);
    PutLE(index, 9, 4);
    index.append(12, '\0');
    WriteBytes(folder / "index", index);
  }
  const fs::path path = folder / (chromium::EntryHashName(key) + "_0");
  WriteBytes(path, EntryBytes(key, response, options));
  return path;
}

// Payload: magic, a 4-byte value, the entry count, 4096 per entry, four zero bytes, then per key
// its hash, last-use time and a fixed value, then a zero folder mtime. The 8-byte outer header
// holds the payload size and the payload CRC. Duplicate keys give duplicate records.
std::string IndexBytes(const std::vector<std::pair<std::string, int64_t>>& last_used) {
  std::string payload;
  PutLE(payload, chromium::kIndexMagic, 8);
  PutLE(payload, 9, 4);
  PutLE(payload, last_used.size(), 8);
  PutLE(payload, 4096 * last_used.size(), 8);
  PutLE(payload, 0, 4);
  for (const auto& [key, seconds] : last_used) {
    // EntryHashName yields hex text, and parsing it in base 16 gives the 64-bit hash the reader
    // keys its map by.
    PutLE(payload, std::stoull(chromium::EntryHashName(key), nullptr, 16), 8);
    PutLE(payload, static_cast<uint64_t>(seconds * 1000000 + 11644473600000000ll), 8);
    PutLE(payload, 16 << 8, 8);
  }
  PutLE(payload, 0, 8);  // the folder's mtime
  std::string out;
  PutLE(out, payload.size(), 4);
  PutLE(out, Crc32(BytesOf(payload)), 4);
  return out + payload;
}

void WriteIndex(const fs::path& folder, const std::vector<std::pair<std::string, int64_t>>& last_used) {
  WriteBytes(folder / "index-dir" / "the-real-index", IndexBytes(last_used));
}

}  // namespace chromium_cache

namespace firefox_cache {

std::string Key(const std::string& url, const std::string& partition_site) {
  if (partition_site.empty()) return "a,:" + url;
  std::string site = partition_site;
  const size_t scheme = site.find("://");
  const std::string encoded = "%28" + site.substr(0, scheme) + "%2C" + site.substr(scheme + 3) + "%29";
  return "O^partitionKey=" + encoded + ",:" + url;
}

// Layout: data (body then alt data), a Jenkins hash of the metadata, the metadata, a version
// marker only for version 4 and above, and last the size of data, which tells a reader where the
// metadata starts.
std::string EntryBytes(const std::string& key, const CachedResponse& response, const Options& options) {
  std::string data = response.body + options.alt_data;
  if (options.still_being_written) return data;
  std::string meta;  // everything after the metadata hash
  // One 16-bit hash per kChunkSize slice of data, alt data included; the last slice may be
  // shorter, and empty data gets no hashes.
  for (size_t start = 0; start < data.size(); start += firefox::kChunkSize) {
    const std::string chunk = data.substr(start, firefox::kChunkSize);
    uint32_t hash = JenkinsLookup2(BytesOf(chunk)) & 0xFFFF;
    if (options.bad_chunk_hash) hash ^= 1;
    PutBE(meta, hash, 2);
  }
  PutBE(meta, options.version, 4);
  PutBE(meta, options.fetch_count, 4);
  PutBE(meta, options.last_fetched, 4);
  PutBE(meta, static_cast<uint64_t>(response.response_time), 4);  // last modified (entry)
  PutBE(meta, 100, 4);                                             // frecency
  PutBE(meta, options.expiration, 4);
  PutBE(meta, key.size(), 4);
  PutBE(meta, 0, 4);  // flags
  meta += key;
  meta += '\0';
  auto element = [&meta](const std::string& name, const std::string& value) {
    meta += name;
    meta += '\0';
    meta += value;
    meta += '\0';
  };
  if (!options.method.empty()) element("request-method", options.method);
  std::string head = response.status_line + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  element("response-head", head);
  element("net-response-time-onstart", "12");
  // The element records the body size, which is the offset where alt data begins, so a reader can
  // cut the alt data off.
  if (!options.alt_data.empty()) element("alt-data", "1;" + std::to_string(response.body.size()) + ",javascript/moz-bytecode");
  std::string out = data;
  // The metadata hash covers the chunk hashes, fields, key and elements, but not data itself.
  PutBE(out, JenkinsLookup2(BytesOf(meta)), 4);
  out += meta;
  if (options.version >= 4) PutBE(out, 4, 4);
  PutBE(out, data.size(), 4);
  return out;
}

fs::path Write(const fs::path& cache2, const std::string& key, const CachedResponse& response, const Options& options) {
  const fs::path path = cache2 / "entries" / firefox::EntryFileName(key);
  WriteBytes(path, EntryBytes(key, response, options));
  return path;
}

}  // namespace firefox_cache

}  // namespace snaphook::testing
