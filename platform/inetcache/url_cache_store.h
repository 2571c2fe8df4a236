#pragma once
// The URL cache behind the internet-cache service: an SQLite index of entries
// plus the cached files themselves, kept as real files named like
// photo[1].jpg in sub-folders of eight random characters:
//
//   <store>/index.sqlite
//   <store>/K3J9QX2A/photo.jpg
//   <store>/7TQ0ZB1M/photo[1].jpg
//
// The store folder is $SNAPHOOK_URLCACHE when set, else
// $XDG_CACHE_HOME/snaphook/urlcache (~/.cache/snaphook/urlcache).
//
// The index runs in WAL mode and every change is one transaction, so any
// number of processes and threads may read and write the store at once.
// Readers never create or change anything.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/inetcache/wininet.h"

namespace snaphook::inetcache {

// A failure of the store, with the platform's last-error code that the
// service call reports for it (e.g. ERROR_FILE_CORRUPT for a damaged index).
class UrlCacheError : public std::runtime_error {
public:
  UrlCacheError(DWORD code, const std::string& message) : std::runtime_error(message), code_(code) {}
  DWORD code() const { return code_; }

private:
  DWORD code_;
};

struct UrlCacheEntry {
  std::string source_url;
  std::filesystem::path local_file;  // full path of the cached copy
  DWORD entry_type = NORMAL_CACHE_ENTRY;
  DWORD use_count = 0;
  DWORD hit_rate = 0;
  uint64_t size = 0;
  // FILETIME ticks (UTC); 0 means "not set".
  uint64_t last_modified = 0;
  uint64_t expire = 0;
  uint64_t last_access = 0;
  uint64_t last_sync = 0;
  std::string header_info;
  std::string file_extension;  // without the dot
  DWORD exempt_delta = 0;
};

struct AddOptions {
  std::string header_info;
};

class UrlCacheStore {
public:
  // Resolves the default store folder from the environment (absolute path).
  static std::filesystem::path DefaultFolder();

  UrlCacheStore();  // the default folder
  explicit UrlCacheStore(std::filesystem::path folder);

  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path IndexPath() const;

  // The entry of `url`, or nothing when it is not cached (also when the store
  // does not exist yet). Throws UrlCacheError when the index cannot be read.
  std::optional<UrlCacheEntry> Find(const std::string& url) const;
  std::vector<UrlCacheEntry> List() const;

  // Copies `file` into the store under a name derived from the URL and records
  // it; an entry already cached for `url` is replaced (its file removed after
  // the new one is recorded). Returns the new entry.
  UrlCacheEntry Add(const std::string& url, const std::filesystem::path& file,
                    const AddOptions& options = {});

  // Removes the entry and its file; false when `url` was not cached.
  bool Remove(const std::string& url);

private:
  std::filesystem::path folder_;
};

}  // namespace snaphook::inetcache
