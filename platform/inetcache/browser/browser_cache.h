#pragma once
// The user's browser caches behind the internet-cache service.
//
// A lookup finds every entry of the URL in the browser caches (see
// browser_sources.h), keeps those that can answer (a complete entry with a
// 200 or 203 response and a body that decodes), and lets the newest response
// win. Its body is written, decoded, to
//
//   $XDG_CACHE_HOME/snaphook/browser/XXXXXXXX/name[1].ext
//
// so that the entry names a real file; an unchanged entry is not written
// again. Nothing of the browsers' is ever written, locked or renamed.
//
// Which file holds which URL is kept in an SQLite index beside the bodies
// (index.sqlite: file name, size and mtime per entry file, revalidated on
// use, rebuilt when damaged) and, within a process, in memory: a cache folder
// is listed again only when its mtime changed, and that is looked at no more
// than once a second.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/inetcache/browser/browser_sources.h"
#include "platform/inetcache/url_cache_store.h"

namespace snaphook::inetcache {

struct BrowserCacheEntry {
  UrlCacheEntry entry;
  std::string source;  // the label of the cache that answered
};

struct BrowserSourceStatus {
  BrowserSource source;
  size_t entries = 0;    // entry files found
  std::string warning;   // why the cache cannot be read; "" when it can
};

class BrowserCaches {
public:
  // The one instance of the process, shared by every caller of the service.
  static BrowserCaches& Instance();

  // $XDG_CACHE_HOME/snaphook/browser (~/.cache/snaphook/browser).
  static std::filesystem::path DefaultFolder();

  BrowserCaches();
  ~BrowserCaches();
  BrowserCaches(const BrowserCaches&) = delete;
  BrowserCaches& operator=(const BrowserCaches&) = delete;

  // The entry that answers `url`, or nothing when no browser cache holds a
  // usable one. Throws UrlCacheError only when the body cannot be written
  // out; an unreadable browser cache is passed over.
  std::optional<BrowserCacheEntry> Lookup(const std::string& url);

  // Every cache found, brought up to date, with its entry count or warning.
  std::vector<BrowserSourceStatus> Sources();

  // Forgets what this process knows (tests and benchmarks start over with it).
  void Reset();
  // Waits until the index holds everything learnt so far (it is written in the background).
  void Flush();

private:
  struct State;
  std::unique_ptr<State> state_;
};

struct PruneResult {
  size_t removed = 0;
  size_t kept = 0;
  uint64_t bytes_removed = 0;
};

// Removes written-out bodies below `folder` that were not used for `age`.
PruneResult PruneBrowserBodies(const std::filesystem::path& folder, std::chrono::seconds age);

inline constexpr std::chrono::seconds kPruneAge{30LL * 24 * 3600};

}  // namespace snaphook::inetcache
