#pragma once
// Writes browser cache entries the way the browsers lay them out on disk
// (Chromium's simple cache, Firefox's cache2), including the ones a real
// browser run cannot produce on demand: an entry still being written, a bad
// checksum, a truncated download, alt-data, either metadata version.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace snaphook::testing {

struct CachedResponse {
  std::string status_line = "HTTP/1.1 200 OK";
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "image/jpeg"}};
  std::string body{};
  int64_t response_time = 1765000000;  // Unix seconds
};

namespace chromium_cache {

struct Options {
  bool still_being_written = false;  // no closing records yet
  bool bad_body_crc = false;
  bool truncated_flag = false;
  bool key_sha256 = true;
  bool body_crc = true;
};

// "1/0/_dk_<top> <frame> <url>" for a partitioned key, "1/0/<url>" without sites.
std::string Key(const std::string& url, const std::string& top_site = {}, const std::string& frame_site = {});
std::string EntryBytes(const std::string& key, const CachedResponse& response, const Options& options = {});
// Writes <folder>/<hash>_0 (and the folder's index file) and returns its path.
std::filesystem::path Write(const std::filesystem::path& folder, const std::string& key,
                            const CachedResponse& response, const Options& options = {});

// The cache's own index of last uses (index-dir/the-real-index): key -> Unix seconds.
std::string IndexBytes(const std::vector<std::pair<std::string, int64_t>>& last_used);
void WriteIndex(const std::filesystem::path& folder, const std::vector<std::pair<std::string, int64_t>>& last_used);

}  // namespace chromium_cache

namespace firefox_cache {

struct Options {
  uint32_t version = 4;
  bool still_being_written = false;  // body only, no metadata yet
  bool bad_chunk_hash = false;
  std::string alt_data{};            // appended after the body and announced in "alt-data"
  std::string method{};              // a "request-method" element when set
  uint32_t fetch_count = 1;
  uint32_t last_fetched = 1765000100;
  uint32_t expiration = 0xFFFFFFFFu;
};

// "O^partitionKey=%28http%2C<site>%29,:<url>" for a partitioned key, "a,:<url>" without a site.
std::string Key(const std::string& url, const std::string& partition_site = {});
std::string EntryBytes(const std::string& key, const CachedResponse& response, const Options& options = {});
// Writes <cache2>/entries/<SHA1> and returns its path.
std::filesystem::path Write(const std::filesystem::path& cache2, const std::string& key,
                            const CachedResponse& response, const Options& options = {});

}  // namespace firefox_cache

}  // namespace snaphook::testing
