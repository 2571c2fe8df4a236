#pragma once
// Inside the browser-cache lookup (browser_cache.h): what one process knows
// of the browsers' caches, shared by the parts that list the caches
// (browser_listing.cpp), keep the index (browser_index.cpp) and read entries
// and write their bodies out (browser_bodies.cpp).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/inetcache/browser/browser_cache.h"
#include "platform/inetcache/browser/entry_files.h"
#include "platform/inetcache/index_db.h"

namespace snaphook::inetcache::browser {

using Clock = std::chrono::steady_clock;

inline constexpr const char kIndexFileName[] = "index.sqlite";
inline constexpr const char kIncomingFolderName[] = ".incoming";
inline constexpr int64_t kIndexVersion = 1;
// How often a process looks again at a cache folder's mtime, and at the set of caches.
inline constexpr auto kRecheckInterval = std::chrono::seconds(1);
// What is read of an entry file to find its key: Chromium puts it right after
// a 24-byte header (URLs are rarely longer than a few hundred bytes), Firefox
// in the metadata at the end, after the response head. A longer key costs a
// second read.
inline constexpr size_t kChromiumProbeSize = 512;
inline constexpr size_t kFirefoxProbeSize = 4096;
inline constexpr size_t kMaxDecodedSize = size_t{1} << 30;
// A second call for the same URL soon after the first (the size query, then the record) reuses the answer.
inline constexpr auto kRepeatWindow = std::chrono::seconds(2);
// The mtime of a body file marks its last use; it is refreshed at most this often.
inline constexpr int64_t kTouchIntervalSeconds = 3600;

uint64_t TicksFromUnixSeconds(int64_t seconds);
uint64_t TicksFromUnixMicroseconds(int64_t microseconds);

struct FileInfo {
  int64_t size = 0;
  int64_t mtime_ns = 0;
  std::string url;  // "" when the file names no URL (yet)
};

// Rows for the index's file table, packed into one text so that a listing of
// tens of thousands of new files hands them over without an allocation each.
class FileRows {
public:
  void Add(std::string_view name, const FileInfo& info) {
    rows_.push_back(Row{text_.size(), name.size(), text_.size() + name.size(), info.url.size(), info.size,
                        info.mtime_ns});
    text_.append(name);
    text_.append(info.url);
  }
  void Reserve(size_t rows) {
    rows_.reserve(rows);
    text_.reserve(rows * 96);
  }
  bool empty() const { return rows_.empty(); }

  // Calls visit(name, size, mtime_ns, url) for every row, in name order.
  template <typename Visit>
  void ForEachByName(Visit&& visit) {
    std::sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) { return Name(a) < Name(b); });
    for (const Row& row : rows_) visit(Name(row), row.size, row.mtime_ns, Url(row));
  }

private:
  struct Row {
    size_t name_at, name_size, url_at, url_size;
    int64_t size, mtime_ns;
  };
  std::string_view Name(const Row& row) const { return std::string_view{text_}.substr(row.name_at, row.name_size); }
  std::string_view Url(const Row& row) const { return std::string_view{text_}.substr(row.url_at, row.url_size); }

  std::string text_;
  std::vector<Row> rows_;
};

// What is known of one entry file once it has been read whole.
struct BodyRecord {
  int64_t size = -1;
  int64_t mtime_ns = 0;
  bool answerable = false;
  std::string problem;
  int64_t response_us = 0;
  int64_t written_us = 0;  // breaks ties between responses of the same time
  UrlCacheEntry entry;     // local_file is empty until the body is written out
};

// Writes to the index happen on a thread of their own with its own
// connection, so that recording a scan of tens of thousands of files never
// holds up the lookup that caused it. The index only saves work: a write
// lost to a crash or a failure costs a rescan, nothing else.
class IndexWriter {
public:
  using Job = std::function<void(IndexDb&)>;

  explicit IndexWriter(std::filesystem::path file);
  ~IndexWriter();  // finishes the jobs posted so far
  IndexWriter(const IndexWriter&) = delete;
  IndexWriter& operator=(const IndexWriter&) = delete;

  void Post(Job job);
  // Waits until every job posted so far is done.
  void Drain();

private:
  void Run();

  std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  bool busy_ = false;
  std::thread thread_;
};

struct SourceState {
  BrowserSource source;
  int64_t id = -1;  // in the index; -1 without one
  bool loaded = false;
  int64_t folder_mtime_ns = -1;
  Clock::time_point last_check{};
  std::unordered_map<std::string, FileInfo> files;
  // URL -> entry file name; both look into the nodes of `files`.
  std::unordered_multimap<std::string_view, std::string_view> by_url;
  std::unordered_set<std::string> sparse;   // Chromium hash names with range data
  std::unordered_set<std::string> unkeyed;  // files whose key could not be read yet
  std::unordered_map<std::string, BodyRecord> bodies;
  std::string warning;
  // Chromium's own index of last uses, and the mtime it was read at.
  int64_t last_used_mtime_ns = -1;
  std::unordered_map<uint64_t, int64_t> last_used;
};

// An entry file that may answer, with its decoded body when it was just read.
struct Candidate {
  SourceState* source = nullptr;
  std::string name;
  BodyRecord record;
  std::optional<std::string> body;
};

// What the index on disk knows of a cache's files, read through a
// connection of the caller's own (listings run side by side).
void LoadKnownFiles(SourceState& source, const std::filesystem::path& index_file);

// The URL of an entry file from its key, reading only the bytes that hold it.
std::string ProbeUrl(BrowserFormat format, int fd, uint64_t size, std::vector<uint8_t>& buffer);

// True when the body file an entry names is there, whole.
bool BodyFileIntact(const UrlCacheEntry& entry);
// Marks a body file as used now (its mtime), so that prune keeps it.
void Touch(const std::filesystem::path& file);
// When a Chromium entry was last used, from the cache's own index (re-read
// when it changed); nothing when the index does not know.
std::optional<int64_t> ChromiumLastUse(SourceState& source, const std::string& name);

}  // namespace snaphook::inetcache::browser

namespace snaphook::inetcache {

struct BrowserCaches::State {
  std::mutex mutex;
  std::filesystem::path folder;  // the body folder the index belongs to
  bool folder_open = false;
  browser::Clock::time_point folder_checked_at{};
  std::unique_ptr<IndexDb> db;
  std::unique_ptr<browser::IndexWriter> writer;  // declared after db: finishes its writes first
  browser::Clock::time_point discovered_at{};
  bool discovered = false;
  std::vector<std::unique_ptr<browser::SourceState>> sources;
  // The last answer, for the second call of the size protocol.
  std::thread::id memo_thread;
  std::string memo_url;
  browser::Clock::time_point memo_time{};
  std::optional<BrowserCacheEntry> memo;

  void OpenIndex();
  void DropIndex(const UrlCacheError& error);
  template <typename Work>
  void WithIndex(Work&& work);
  int64_t SourceId(const std::filesystem::path& folder);
  void SaveFiles(browser::SourceState& source, browser::FileRows rows, std::vector<std::string> removed);
  std::optional<browser::BodyRecord> LoadBody(browser::SourceState& source, const std::string& name);
  void SaveBody(browser::SourceState& source, const std::string& name, const browser::BodyRecord& record);

  // The body folder (and its index) as the environment names it, looked at
  // no more than once a second.
  void UseFolder(browser::Clock::time_point now);
  // Each at most once a second unless forced (Reset, Sources): finding the
  // caches again, and looking at a cache folder's mtime.
  void DiscoverIfDue(browser::Clock::time_point now);
  void RefreshAll(bool force, browser::Clock::time_point now);
  bool NeedsListing(browser::SourceState& source, bool force, browser::Clock::time_point now);
  std::optional<browser::Candidate> Examine(browser::SourceState& source, const std::string& name);
  void WriteBody(browser::Candidate& candidate);
};

template <typename Work>
void BrowserCaches::State::WithIndex(Work&& work) {
  if (!db) return;
  try {
    work(*db);
  } catch (const UrlCacheError& error) {
    DropIndex(error);
  }
}

}  // namespace snaphook::inetcache
