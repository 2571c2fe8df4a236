#include "platform/inetcache/browser/browser_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <span>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/inetcache/browser/body_file_name.h"
#include "platform/inetcache/browser/digests.h"
#include "platform/inetcache/cache_file_names.h"
#include "platform/inetcache/chromium/simple_entry.h"
#include "platform/inetcache/chromium/simple_index.h"
#include "platform/inetcache/firefox/cache2_entry.h"
#include "platform/inetcache/index_db.h"

namespace snaphook::inetcache {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char kIndexFileName[] = "index.sqlite";
constexpr const char kIncomingFolderName[] = ".incoming";
constexpr int64_t kIndexVersion = 1;
// How often a process looks again at a cache folder's mtime, and at the set of caches.
constexpr auto kRecheckInterval = std::chrono::seconds(1);
// The key of an entry sits in its first (Chromium) or last (Firefox) bytes.
constexpr size_t kProbeSize = 4096;
// Entry files beyond this are not read (no picture comes near it).
constexpr uint64_t kMaxEntryFileSize = 1ull << 30;
constexpr size_t kMaxDecodedSize = size_t{1} << 30;
// A second call for the same URL soon after the first (the size query, then the record) reuses the answer.
constexpr auto kRepeatWindow = std::chrono::seconds(2);
// The mtime of a body file marks its last use; it is refreshed at most this often.
constexpr int64_t kTouchIntervalSeconds = 3600;

constexpr const char kCreateSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS sources(id INTEGER PRIMARY KEY, folder TEXT UNIQUE NOT NULL);
CREATE TABLE IF NOT EXISTS files(
  source INTEGER NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL,
  url TEXT NOT NULL, PRIMARY KEY(source, name)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS bodies(
  source INTEGER NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL,
  answerable INTEGER NOT NULL, problem TEXT NOT NULL, response_us INTEGER NOT NULL, written_us INTEGER NOT NULL,
  url TEXT NOT NULL, local_path TEXT NOT NULL, body_size INTEGER NOT NULL, use_count INTEGER NOT NULL,
  last_modified INTEGER NOT NULL, expire INTEGER NOT NULL, last_access INTEGER NOT NULL, last_sync INTEGER NOT NULL,
  header_info BLOB NOT NULL, file_extension TEXT NOT NULL, PRIMARY KEY(source, name)) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

int64_t MtimeOf(const struct stat& status) {
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

uint64_t TicksFromUnixSeconds(int64_t seconds) {
  const int64_t ticks = seconds * static_cast<int64_t>(kTicksPerSecond) + static_cast<int64_t>(kUnixEpochTicks);
  return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

uint64_t TicksFromUnixMicroseconds(int64_t microseconds) {
  const int64_t ticks = microseconds * 10 + static_cast<int64_t>(kUnixEpochTicks);
  return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Opens without following links or blocking on a FIFO: the folder is not ours.
int OpenEntry(int dir_fd, const char* name) {
  return ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

bool PreadAll(int fd, uint8_t* out, size_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    count -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

struct WholeFile {
  std::vector<uint8_t> bytes;
  int64_t mtime_ns = 0;
};

// The whole file, or nothing when it is not a regular file, vanished, or
// changed while it was read: the browser may rewrite or delete it at any time.
std::optional<WholeFile> ReadWholeFile(int dir_fd, const std::string& name) {
  Fd fd{OpenEntry(dir_fd, name.c_str())};
  struct stat before {};
  if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  if (static_cast<uint64_t>(before.st_size) > kMaxEntryFileSize) return std::nullopt;
  WholeFile file;
  file.bytes.resize(static_cast<size_t>(before.st_size));
  if (!PreadAll(fd.get(), file.bytes.data(), file.bytes.size(), 0)) return std::nullopt;
  struct stat after {};
  uint8_t extra = 0;
  if (::fstat(fd.get(), &after) != 0 || after.st_size != before.st_size || MtimeOf(after) != MtimeOf(before) ||
      ::pread(fd.get(), &extra, 1, before.st_size) != 0) {
    return std::nullopt;
  }
  file.mtime_ns = MtimeOf(after);
  return file;
}

struct FileInfo {
  int64_t size = 0;
  int64_t mtime_ns = 0;
  std::string url;  // "" when the file names no URL (yet)
};

// One row of the index's file table.
struct FileRow {
  std::string name;
  FileInfo info;
};

// The URL of an entry file from its key, reading only the bytes that hold it
// into `buffer` (kept by the caller from file to file).
std::string ProbeUrl(BrowserFormat format, int fd, uint64_t size, std::vector<uint8_t>& buffer) {
  size_t want = static_cast<size_t>(std::min<uint64_t>(size, kProbeSize));
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (buffer.size() < want) buffer.resize(want);
    const uint64_t offset = format == BrowserFormat::kChromium ? 0 : size - want;
    if (!PreadAll(fd, buffer.data(), want, offset)) return {};
    const std::span<const uint8_t> bytes(buffer.data(), want);
    size_t needed = 0;
    if (format == BrowserFormat::kChromium) {
      const chromium::KeyProbe probe = chromium::ReadEntryKey(bytes, size);
      if (probe.key) return chromium::UrlOfKey(*probe.key).value_or("");
      needed = probe.needed;
    } else {
      const firefox::KeyProbe probe = firefox::ReadEntryKey(bytes, size);
      if (probe.key) return firefox::UrlOfKey(*probe.key).value_or("");
      needed = probe.needed;
    }
    if (needed <= want || needed > size) return {};
    want = needed;
  }
  return {};
}

bool IsHex(std::string_view text, bool upper) {
  return std::all_of(text.begin(), text.end(), [upper](char c) {
    return (c >= '0' && c <= '9') || (upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f'));
  });
}

bool IsEntryFileName(BrowserFormat format, std::string_view name) {
  if (format == BrowserFormat::kChromium) return name.size() == 18 && name.ends_with("_0") && IsHex(name.substr(0, 16), false);
  return name.size() == 40 && IsHex(name, true);
}

bool IsSparseFileName(std::string_view name) {
  return name.size() == 18 && name.ends_with("_s") && IsHex(name.substr(0, 16), false);
}

std::string UrlWithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    throw UrlCacheError(ERROR_PATH_NOT_FOUND, "cannot find the browser body folder: HOME is not set");
  }
  return home;
}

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

  explicit IndexWriter(fs::path file) : file_(std::move(file)), thread_([this] { Run(); }) {}
  ~IndexWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  IndexWriter(const IndexWriter&) = delete;
  IndexWriter& operator=(const IndexWriter&) = delete;

  void Post(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  // Waits until every job posted so far is done.
  void Drain() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  }

private:
  void Run() {
    std::unique_ptr<IndexDb> db;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and everything is written
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      lock.unlock();
      try {
        if (!db) {
          db = std::make_unique<IndexDb>(file_, IndexDb::Access::kRead);
          db->Exec("PRAGMA synchronous=OFF");
        }
        job(*db);
      } catch (const std::exception&) {
        db.reset();  // a failed write is dropped with its connection
      }
      lock.lock();
      busy_ = false;
      if (jobs_.empty()) drained_.notify_all();
    }
  }

  fs::path file_;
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
  std::unordered_multimap<std::string, std::string> by_url;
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

}  // namespace


struct BrowserCaches::State {
  std::mutex mutex;
  fs::path folder;  // the body folder the index belongs to
  bool folder_open = false;
  std::unique_ptr<IndexDb> db;
  std::unique_ptr<IndexWriter> writer;  // declared after db: finishes its writes first
  std::string discovery_inputs;
  Clock::time_point discovered_at{};
  bool discovered = false;
  std::vector<std::unique_ptr<SourceState>> sources;
  // The last answer, for the second call of the size protocol.
  std::thread::id memo_thread;
  std::string memo_url;
  Clock::time_point memo_time{};
  std::optional<BrowserCacheEntry> memo;

  void OpenIndex();
  void DropIndex(const UrlCacheError& error);
  template <typename Work>
  void WithIndex(Work&& work);
  int64_t SourceId(const fs::path& folder);
  void SaveFiles(SourceState& source, std::vector<FileRow> rows, std::vector<std::string> removed);
  std::optional<BodyRecord> LoadBody(SourceState& source, const std::string& name);
  void SaveBody(SourceState& source, const std::string& name, const BodyRecord& record);

  void UseFolder();
  void DiscoverIfDue();
  void RefreshAll(bool force);
  bool NeedsListing(SourceState& source, bool force);
  std::optional<Candidate> Examine(SourceState& source, const std::string& name);
  void WriteBody(Candidate& candidate);
};

namespace {

std::string DiscoveryInputs() {
  std::string inputs;
  for (const char* name : {"SNAPHOOK_BROWSER_CACHES", "HOME", "XDG_CACHE_HOME"}) {
    const char* value = std::getenv(name);
    inputs += value ? "=" + std::string{value} : "-";
    inputs += '\n';
  }
  return inputs;
}

}  // namespace

// --- the index -------------------------------------------------------------

void BrowserCaches::State::OpenIndex() {
  writer.reset();
  db.reset();
  std::error_code error;
  fs::create_directories(folder, error);
  const fs::path file = folder / kIndexFileName;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      auto opened = std::make_unique<IndexDb>(file, IndexDb::Access::kWrite);
      opened->Exec("PRAGMA journal_mode=WAL");
      // The index only speeds lookups up: losing its last writes in a crash costs a rescan.
      opened->Exec("PRAGMA synchronous=OFF");
      IndexStatement version(*opened, "PRAGMA user_version");
      const int64_t found = version.Step() ? version.Int(0) : 0;
      if (found != 0 && found != kIndexVersion) {
        throw UrlCacheError(ERROR_FILE_CORRUPT, "browser cache index has an unknown version");
      }
      if (found == 0) opened->Exec(kCreateSchema);
      IndexStatement check(*opened, "SELECT count(*) FROM sources");
      check.Step();
      db = std::move(opened);
      writer = std::make_unique<IndexWriter>(file);
      return;
    } catch (const UrlCacheError& failure) {
      // A damaged index is rebuilt; one that cannot be created at all is done without.
      if (failure.code() != ERROR_FILE_CORRUPT) return;
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix, error);
    }
  }
}

void BrowserCaches::State::DropIndex(const UrlCacheError& error) {
  writer.reset();
  db.reset();
  for (auto& source : sources) source->id = -1;
  if (error.code() == ERROR_FILE_CORRUPT) {
    std::error_code ignored;
    const fs::path file = folder / kIndexFileName;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix, ignored);
  }
}

template <typename Work>
void BrowserCaches::State::WithIndex(Work&& work) {
  if (!db) return;
  try {
    work(*db);
  } catch (const UrlCacheError& error) {
    DropIndex(error);
  }
}

int64_t BrowserCaches::State::SourceId(const fs::path& source_folder) {
  int64_t id = -1;
  WithIndex([&](IndexDb& index) {
    for (int attempt = 0; attempt < 2 && id < 0; ++attempt) {
      IndexStatement select(index, "SELECT id FROM sources WHERE folder = ?1");
      select.Bind(1, source_folder.string());
      if (select.Step()) {
        id = select.Int(0);
      } else if (attempt == 0) {
        IndexStatement(index, "INSERT OR IGNORE INTO sources(folder) VALUES (?1)").Bind(1, source_folder.string()).Step();
      }
    }
  });
  return id;
}

void BrowserCaches::State::SaveFiles(SourceState& source, std::vector<FileRow> rows, std::vector<std::string> removed) {
  if (source.id < 0 || !writer || (rows.empty() && removed.empty())) return;
  writer->Post([id = source.id, rows = std::move(rows), removed = std::move(removed)](IndexDb& index) {
    IndexTransaction transaction(index);
    IndexStatement insert(index, "INSERT OR REPLACE INTO files VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const FileRow& row : rows) {
      insert.Bind(1, id).Bind(2, row.name).Bind(3, row.info.size).Bind(4, row.info.mtime_ns).Bind(5, row.info.url);
      insert.Step();
      insert.Reset();
    }
    IndexStatement remove(index, "DELETE FROM files WHERE source = ?1 AND name = ?2");
    IndexStatement remove_body(index, "DELETE FROM bodies WHERE source = ?1 AND name = ?2");
    for (const std::string& name : removed) {
      remove.Bind(1, id).Bind(2, name).Step();
      remove.Reset();
      remove_body.Bind(1, id).Bind(2, name).Step();
      remove_body.Reset();
    }
    transaction.Commit();
  });
}

std::optional<BodyRecord> BrowserCaches::State::LoadBody(SourceState& source, const std::string& name) {
  std::optional<BodyRecord> found;
  if (source.id < 0) return found;
  WithIndex([&](IndexDb& index) {
    IndexStatement select(index,
                          "SELECT size, mtime, answerable, problem, response_us, written_us, url, local_path,"
                          " body_size, use_count, last_modified, expire, last_access, last_sync, header_info,"
                          " file_extension FROM bodies WHERE source = ?1 AND name = ?2");
    select.Bind(1, source.id).Bind(2, name);
    if (!select.Step()) return;
    BodyRecord record;
    record.size = select.Int(0);
    record.mtime_ns = select.Int(1);
    record.answerable = select.Int(2) != 0;
    record.problem = select.Text(3);
    record.response_us = select.Int(4);
    record.written_us = select.Int(5);
    record.entry.source_url = select.Text(6);
    record.entry.local_file = select.Text(7);
    record.entry.size = static_cast<uint64_t>(select.Int(8));
    record.entry.use_count = static_cast<DWORD>(select.Int(9));
    record.entry.last_modified = static_cast<uint64_t>(select.Int(10));
    record.entry.expire = static_cast<uint64_t>(select.Int(11));
    record.entry.last_access = static_cast<uint64_t>(select.Int(12));
    record.entry.last_sync = static_cast<uint64_t>(select.Int(13));
    record.entry.header_info = select.Blob(14);
    record.entry.file_extension = select.Text(15);
    found = std::move(record);
  });
  return found;
}

void BrowserCaches::State::SaveBody(SourceState& source, const std::string& name, const BodyRecord& record) {
  if (source.id < 0 || !writer) return;
  writer->Post([id = source.id, name, record](IndexDb& index) {
    IndexStatement insert(index,
                          "INSERT OR REPLACE INTO bodies VALUES"
                          " (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
    const UrlCacheEntry& entry = record.entry;
    insert.Bind(1, id).Bind(2, name).Bind(3, record.size).Bind(4, record.mtime_ns);
    insert.Bind(5, int64_t{record.answerable}).Bind(6, record.problem).Bind(7, record.response_us);
    insert.Bind(8, record.written_us).Bind(9, entry.source_url).Bind(10, entry.local_file.string());
    insert.Bind(11, static_cast<int64_t>(entry.size)).Bind(12, int64_t{entry.use_count});
    insert.Bind(13, static_cast<int64_t>(entry.last_modified)).Bind(14, static_cast<int64_t>(entry.expire));
    insert.Bind(15, static_cast<int64_t>(entry.last_access)).Bind(16, static_cast<int64_t>(entry.last_sync));
    insert.BindBlob(17, entry.header_info).Bind(18, entry.file_extension);
    insert.Step();
  });
}

// --- sources and their file lists ------------------------------------------

void BrowserCaches::State::UseFolder() {
  const fs::path wanted = BrowserCaches::DefaultFolder();
  if (folder_open && wanted == folder) return;
  folder = wanted;
  folder_open = true;
  memo.reset();
  // What was learnt belongs to the index of the old folder.
  for (auto& source : sources) {
    SourceState fresh;
    fresh.source = std::move(source->source);
    *source = std::move(fresh);
  }
  OpenIndex();
}

void BrowserCaches::State::DiscoverIfDue() {
  const Clock::time_point now = Clock::now();
  const std::string inputs = DiscoveryInputs();
  if (discovered && inputs == discovery_inputs && now - discovered_at < kRecheckInterval) return;
  discovered = true;
  discovered_at = now;
  discovery_inputs = inputs;
  std::vector<std::unique_ptr<SourceState>> next;
  for (BrowserSource& found : FindBrowserCaches()) {
    auto same = std::find_if(sources.begin(), sources.end(), [&](const auto& known) {
      return known && known->source.entries_folder == found.entries_folder && known->source.format == found.format;
    });
    if (same != sources.end()) {
      (*same)->source = std::move(found);
      next.push_back(std::move(*same));
    } else {
      auto state = std::make_unique<SourceState>();
      state->source = std::move(found);
      next.push_back(std::move(state));
    }
  }
  sources = std::move(next);
}

namespace {

// What the index on disk knows of a cache's files, read through a
// connection of the caller's own.
void LoadKnownFiles(SourceState& source, const fs::path& index_file) {
  if (source.id < 0) return;
  try {
    IndexDb index(index_file, IndexDb::Access::kRead);
    IndexStatement select(index, "SELECT name, size, mtime, url FROM files WHERE source = ?1");
    select.Bind(1, source.id);
    while (select.Step()) source.files.emplace(select.Text(0), FileInfo{select.Int(1), select.Int(2), select.Text(3)});
  } catch (const std::exception&) {
    source.files.clear();  // listed from scratch instead
  }
}

// Lists the entry folder: files known with the same size and mtime keep what
// is known of them, others have their key read. Touches nothing but `source`
// (and opens its own index connection), so several caches can be listed at once.
struct Listing {
  std::vector<FileRow> rows;  // new or changed files, in name order
  std::vector<std::string> removed;
};

Listing ListFolder(SourceState& source, const fs::path& index_file) {
  Listing listing;
  if (!source.loaded) {
    source.files.clear();
    LoadKnownFiles(source, index_file);
  }
  const BrowserFormat format = source.source.format;
  DIR* dir = ::opendir(source.source.entries_folder.c_str());
  if (!dir) {
    source.warning = std::string{"cannot be listed: "} + std::strerror(errno);
    return listing;
  }
  std::unordered_map<std::string, FileInfo> listed;
  listed.reserve(source.files.size() + 64);
  source.sparse.clear();
  source.unkeyed.clear();
  std::vector<uint8_t> buffer;
  const int list_fd = ::dirfd(dir);
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (format == BrowserFormat::kChromium && IsSparseFileName(name)) {
      source.sparse.emplace(name.substr(0, 16));
      continue;
    }
    if (!IsEntryFileName(format, name)) continue;
    std::string key{name};
    auto known = source.files.find(key);
    if (known != source.files.end()) {
      struct stat status {};
      if (::fstatat(list_fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
      if (status.st_size == known->second.size && MtimeOf(status) == known->second.mtime_ns) {
        if (known->second.url.empty()) source.unkeyed.insert(key);
        listed.emplace(std::move(key), std::move(known->second));
        continue;
      }
    }
    Fd fd{OpenEntry(list_fd, item->d_name)};
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    FileInfo info{status.st_size, MtimeOf(status),
                  ProbeUrl(format, fd.get(), static_cast<uint64_t>(status.st_size), buffer)};
    if (info.url.empty()) source.unkeyed.insert(key);
    listing.rows.push_back(FileRow{key, info});
    listed.emplace(std::move(key), std::move(info));
  }
  ::closedir(dir);
  for (const auto& [name, info] : source.files) {
    if (!listed.count(name)) listing.removed.push_back(name);
  }
  for (const std::string& name : listing.removed) source.bodies.erase(name);
  source.files = std::move(listed);
  source.by_url.clear();
  source.by_url.reserve(source.files.size());
  for (const auto& [name, info] : source.files) {
    if (!info.url.empty()) source.by_url.emplace(info.url, name);
  }
  // In name order the rows go to the end of the index's b-tree pages: far fewer page splits.
  std::sort(listing.rows.begin(), listing.rows.end(), [](const FileRow& a, const FileRow& b) { return a.name < b.name; });
  source.warning.clear();
  return listing;
}

}  // namespace

// True when the folder must be listed (again); also re-reads the keys of
// files that had none yet, which the browser may have completed in place
// without touching the folder's mtime.
bool BrowserCaches::State::NeedsListing(SourceState& source, bool force) {
  const Clock::time_point now = Clock::now();
  if (source.loaded && !force && now - source.last_check < kRecheckInterval) return false;
  source.last_check = now;
  struct stat dir_status {};
  errno = 0;
  if (::stat(source.source.entries_folder.c_str(), &dir_status) != 0 || !S_ISDIR(dir_status.st_mode)) {
    source.warning = std::string{"cannot be read: "} + std::strerror(errno ? errno : ENOTDIR);
    source.files.clear();
    source.by_url.clear();
    source.loaded = false;
    return false;
  }
  if (!source.source.recognised) {
    source.warning = "holds no Chromium or Firefox cache";
    return false;
  }
  if (!source.loaded || MtimeOf(dir_status) != source.folder_mtime_ns) {
    source.folder_mtime_ns = MtimeOf(dir_status);  // taken before listing: a change while listing is seen next time
    return true;
  }
  std::vector<FileRow> changed;
  std::vector<uint8_t> buffer;
  for (auto it = source.unkeyed.begin(); it != source.unkeyed.end();) {
    const fs::path path = source.source.entries_folder / *it;
    struct stat status {};
    auto known = source.files.find(*it);
    if (known == source.files.end() || ::lstat(path.c_str(), &status) != 0) {
      it = source.unkeyed.erase(it);
      continue;
    }
    if (status.st_size != known->second.size || MtimeOf(status) != known->second.mtime_ns) {
      Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
      known->second = FileInfo{status.st_size, MtimeOf(status),
                               fd.get() >= 0 ? ProbeUrl(source.source.format, fd.get(),
                                                        static_cast<uint64_t>(status.st_size), buffer)
                                             : ""};
      changed.push_back(FileRow{*it, known->second});
      if (!known->second.url.empty()) {
        source.by_url.emplace(known->second.url, *it);
        it = source.unkeyed.erase(it);
        continue;
      }
    }
    ++it;
  }
  SaveFiles(source, std::move(changed), {});
  return false;
}

// Brings every cache up to date; caches that must be listed are listed side by side.
void BrowserCaches::State::RefreshAll(bool force) {
  std::vector<SourceState*> due;
  for (const auto& source : sources) {
    if (!NeedsListing(*source, force)) continue;
    if (source->id < 0) source->id = SourceId(source->source.entries_folder);
    due.push_back(source.get());
  }
  const fs::path index_file = folder / kIndexFileName;
  std::vector<Listing> listings(due.size());
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < due.size(); ++i) {
    try {
      helpers.emplace_back([&listings, &due, &index_file, i] { listings[i] = ListFolder(*due[i], index_file); });
    } catch (const std::system_error&) {
      listings[i] = ListFolder(*due[i], index_file);  // no thread to spare: list it here
    }
  }
  if (!due.empty()) listings[0] = ListFolder(*due[0], index_file);
  for (std::thread& helper : helpers) helper.join();
  for (size_t i = 0; i < due.size(); ++i) {
    SaveFiles(*due[i], std::move(listings[i].rows), std::move(listings[i].removed));
    due[i]->loaded = true;
  }
}

// --- entries ---------------------------------------------------------------

namespace {

bool BodyFileIntact(const UrlCacheEntry& entry) {
  struct stat status {};
  return !entry.local_file.empty() && ::lstat(entry.local_file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         static_cast<uint64_t>(status.st_size) == entry.size;
}

// Marks a body file as used now (its mtime), so that prune keeps it.
void Touch(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return;
  if (std::time(nullptr) - status.st_mtim.tv_sec < kTouchIntervalSeconds) return;
  ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
}

// Newer Chromium builds can keep a body zstd-compressed in the cache on top
// of what the server sent. Such a body starts with the zstd frame magic
// although neither its Content-Encoding nor its type says zstd; no picture
// format starts that way.
bool StoredCompressed(const HttpHead& head, const std::string& body) {
  static constexpr char kZstdMagic[] = "\x28\xb5\x2f\xfd";
  if (body.compare(0, 4, kZstdMagic, 4) != 0) return false;
  const std::string_view encoding = head.Header("Content-Encoding").value_or("");
  const std::string_view type = head.Header("Content-Type").value_or("");
  return encoding.find("zstd") == std::string_view::npos && type.find("zstd") == std::string_view::npos;
}

BodyRecord Refused(int64_t size, int64_t mtime_ns, std::string problem) {
  BodyRecord record;
  record.size = size;
  record.mtime_ns = mtime_ns;
  record.problem = std::move(problem);
  return record;
}

}  // namespace

std::optional<Candidate> BrowserCaches::State::Examine(SourceState& source, const std::string& name) {
  const fs::path path = source.source.entries_folder / name;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  Candidate candidate;
  candidate.source = &source;
  candidate.name = name;

  auto known = source.bodies.find(name);
  if (known == source.bodies.end()) {
    if (std::optional<BodyRecord> stored = LoadBody(source, name)) known = source.bodies.emplace(name, std::move(*stored)).first;
  }
  if (known != source.bodies.end() && known->second.size == status.st_size && known->second.mtime_ns == MtimeOf(status)) {
    if (!known->second.answerable) return std::nullopt;
    if (BodyFileIntact(known->second.entry)) {
      candidate.record = known->second;
      return candidate;
    }
  }

  // Read whole, then checked: the browser may change the file at any moment.
  Fd dir_fd{::open(source.source.entries_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  const std::optional<WholeFile> file = dir_fd.get() >= 0 ? ReadWholeFile(dir_fd.get(), name) : std::nullopt;
  if (!file) return std::nullopt;
  const int64_t size = static_cast<int64_t>(file->bytes.size());
  const BrowserFormat format = source.source.format;
  const ParsedEntry parsed =
      format == BrowserFormat::kChromium ? chromium::ParseEntry(file->bytes, name) : firefox::ParseEntry(file->bytes, name);
  BodyRecord record;
  std::string body;
  const bool sparse = format == BrowserFormat::kChromium && source.sparse.count(name.substr(0, 16));
  if (parsed.problem != EntryProblem::kNone) {
    record = Refused(size, file->mtime_ns, EntryProblemText(parsed.problem));
  } else if (sparse) {
    record = Refused(size, file->mtime_ns, "sparse");
  } else if (parsed.head.status != 200 && parsed.head.status != 203) {
    record = Refused(size, file->mtime_ns, "response " + std::to_string(parsed.head.status));
  } else {
    body.assign(reinterpret_cast<const char*>(file->bytes.data() + parsed.body_offset), parsed.body_size);
    std::string encoding{parsed.head.Header("Content-Encoding").value_or("")};
    if (format == BrowserFormat::kChromium && StoredCompressed(parsed.head, body)) encoding += encoding.empty() ? "zstd" : ", zstd";
    const DecodeProblem decoded = DecodeContent(encoding, body, kMaxDecodedSize);
    if (decoded != DecodeProblem::kNone) {
      record = Refused(size, file->mtime_ns, "body cannot be decoded");
    } else {
      record.size = size;
      record.mtime_ns = file->mtime_ns;
      record.answerable = true;
      UrlCacheEntry& entry = record.entry;
      entry.source_url = parsed.url;
      entry.size = body.size();
      entry.use_count = parsed.fetch_count;
      entry.header_info = parsed.head.Text();
      const int64_t entry_mtime_s = file->mtime_ns / 1000000000;
      if (parsed.response_time_us) {
        record.response_us = *parsed.response_time_us;
      } else if (const auto date = parsed.head.Header("Date"); date && ParseHttpDate(*date)) {
        record.response_us = *ParseHttpDate(*date) * 1000000;
      } else {
        record.response_us = parsed.entry_modified.value_or(entry_mtime_s) * 1000000;
      }
      record.written_us = parsed.entry_modified ? *parsed.entry_modified * 1000000 : file->mtime_ns / 1000;
      entry.last_sync = TicksFromUnixMicroseconds(record.response_us);
      if (const auto modified = parsed.head.Header("Last-Modified")) {
        if (const auto seconds = ParseHttpDate(*modified)) entry.last_modified = TicksFromUnixSeconds(*seconds);
      }
      const std::optional<int64_t> expiry = parsed.expiry ? parsed.expiry
                                                          : ExpiryOf(parsed.head, record.response_us / 1000000);
      if (expiry) entry.expire = TicksFromUnixSeconds(*expiry);
      entry.last_access = TicksFromUnixSeconds(parsed.last_fetched.value_or(entry_mtime_s));
      // A body written out earlier for this entry is replaced in place.
      if (known != source.bodies.end()) entry.local_file = known->second.entry.local_file;
    }
  }
  if (!record.answerable) {
    source.bodies[name] = record;
    SaveBody(source, name, record);
    return std::nullopt;
  }
  candidate.record = std::move(record);
  candidate.body = std::move(body);
  return candidate;
}

namespace {

[[noreturn]] void FailWrite(const std::string& what, int error_number) {
  throw UrlCacheError(error_number == ENOSPC ? ERROR_IO_DEVICE : ERROR_ACCESS_DENIED,
                      what + ": " + std::strerror(error_number));
}

void MakeFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) FailWrite("cannot create " + folder.string(), errno);
}

// A new file in <folder>/.incoming holding `bytes`, closed.
fs::path WriteIncoming(const fs::path& folder, const std::string& bytes) {
  const fs::path incoming = folder / kIncomingFolderName;
  MakeFolder(incoming);
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 64; ++attempt) {
    const fs::path path = incoming / (std::to_string(random()) + ".part");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) FailWrite("cannot create " + path.string(), errno);
    Fd guard{fd};
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      const ssize_t written = ::write(fd, data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        const int error_number = written < 0 ? errno : EIO;
        ::unlink(path.c_str());
        FailWrite("cannot write " + path.string(), error_number);
      }
      data += written;
      left -= static_cast<size_t>(written);
    }
    return path;
  }
  throw UrlCacheError(ERROR_INTERNAL_ERROR, "no free temporary name in " + incoming.string());
}

}  // namespace

namespace {

// True when `path` is a regular file holding exactly `bytes`.
bool HoldsExactly(const fs::path& path, const std::string& bytes) {
  Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) != bytes.size()) {
    return false;
  }
  std::vector<uint8_t> held(bytes.size());
  return PreadAll(fd.get(), held.data(), held.size(), 0) && std::memcmp(held.data(), bytes.data(), bytes.size()) == 0;
}

}  // namespace

void BrowserCaches::State::WriteBody(Candidate& candidate) {
  SourceState& source = *candidate.source;
  UrlCacheEntry& entry = candidate.record.entry;
  const std::string& body = *candidate.body;
  MakeFolder(folder);
  // One sub-folder per entry file, named from where that file lives, so that
  // the same entry always lands in the same place.
  const std::string identity = source.source.entries_folder.string() + '\0' + candidate.name;
  const std::string subfolder_name = HexText(std::span<const uint8_t>(Sha1(BytesOf(identity)).data(), 4), true);
  const fs::path subfolder = folder / subfolder_name;
  MakeFolder(subfolder);
  const std::string base_name =
      BodyFileName(entry.source_url, ParseCrLfHead(entry.header_info).Header("Content-Type").value_or(""));
  fs::path placed;
  std::optional<fs::path> temporary;
  for (unsigned number = 0; placed.empty() && number < 1000; ++number) {
    const fs::path target = subfolder / NumberedFileName(base_name, number);
    struct stat status {};
    const bool taken = ::lstat(target.c_str(), &status) == 0;
    // The same body written out before (its record lost, or another entry's
    // identical copy) is used as it is: nothing is written twice.
    if (taken && HoldsExactly(target, body)) {
      placed = target;
      break;
    }
    if (!temporary) temporary = WriteIncoming(folder, body);
    // An older body of this very entry is replaced in place; any other file is left alone.
    const bool replace = taken && target == entry.local_file;
    if (taken && !replace) continue;
    if ((replace ? ::rename(temporary->c_str(), target.c_str())
                 : ::renameat2(AT_FDCWD, temporary->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE)) == 0) {
      placed = target;
      temporary.reset();
    } else if (errno != EEXIST) {
      const int error_number = errno;
      ::unlink(temporary->c_str());
      FailWrite("cannot create " + target.string(), error_number);
    }
  }
  if (temporary) ::unlink(temporary->c_str());
  if (placed.empty()) throw UrlCacheError(ERROR_INTERNAL_ERROR, "no free file name left in " + subfolder.string());
  entry.local_file = placed;
  entry.file_extension = FileExtensionOf(placed.filename().string());
  source.bodies[candidate.name] = candidate.record;
  SaveBody(source, candidate.name, candidate.record);
}

namespace {

constexpr uint64_t kMaxIndexFileSize = 64ull << 20;

// When a Chromium entry was last used, from the cache's own index (re-read
// when it changed); nothing when the index does not know.
std::optional<int64_t> ChromiumLastUse(SourceState& source, const std::string& name) {
  const fs::path file = source.source.entries_folder / "index-dir" / "the-real-index";
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    source.last_used.clear();
    source.last_used_mtime_ns = -1;
  } else if (MtimeOf(status) != source.last_used_mtime_ns) {
    source.last_used.clear();
    source.last_used_mtime_ns = MtimeOf(status);
    Fd dir_fd{::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir_fd.get() >= 0 && static_cast<uint64_t>(status.st_size) <= kMaxIndexFileSize) {
      if (const std::optional<WholeFile> index = ReadWholeFile(dir_fd.get(), file.filename().string())) {
        if (auto read = chromium::ReadIndexLastUsed(index->bytes)) source.last_used = std::move(*read);
      }
    }
  }
  uint64_t hash = 0;
  for (char c : std::string_view{name}.substr(0, 16)) hash = (hash << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  const auto found = source.last_used.find(hash);
  if (found == source.last_used.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// --- the public face -------------------------------------------------------

BrowserCaches& BrowserCaches::Instance() {
  // Never destroyed: the service library may be unloaded late or never.
  static BrowserCaches* instance = new BrowserCaches;
  // A short-lived program (a tool, an import) ends right after its lookups:
  // what it learnt still reaches the index for the next one.
  static struct FlushAtExit {
    ~FlushAtExit() { instance->Flush(); }
  } flush_at_exit;
  return *instance;
}

void BrowserCaches::Flush() {
  std::lock_guard lock(state_->mutex);
  if (state_->writer) state_->writer->Drain();
}

fs::path BrowserCaches::DefaultFolder() {
  // The XDG base-directory rules ignore relative values.
  if (const char* cache_home = std::getenv("XDG_CACHE_HOME"); cache_home && *cache_home == '/') {
    return fs::path{cache_home} / "snaphook" / "browser";
  }
  return fs::path{HomeFolder()} / ".cache" / "snaphook" / "browser";
}

BrowserCaches::BrowserCaches() : state_(std::make_unique<State>()) {}
BrowserCaches::~BrowserCaches() = default;

void BrowserCaches::Reset() {
  std::lock_guard lock(state_->mutex);
  state_->writer.reset();  // finishes the writes it was given
  state_->db.reset();
  state_->sources.clear();
  state_->discovered = false;
  state_->folder.clear();
  state_->folder_open = false;
  state_->memo.reset();
}

std::optional<BrowserCacheEntry> BrowserCaches::Lookup(const std::string& url) {
  std::lock_guard lock(state_->mutex);
  State& state = *state_;
  const Clock::time_point now = Clock::now();
  if (state.memo && state.memo_thread == std::this_thread::get_id() && state.memo_url == url &&
      now - state.memo_time < kRepeatWindow && BodyFileIntact(state.memo->entry)) {
    return state.memo;
  }
  state.DiscoverIfDue();
  // Without any browser cache nothing is created, not even the body folder.
  if (state.sources.empty()) return std::nullopt;
  state.UseFolder();
  const std::string wanted = UrlWithoutFragment(url);
  std::vector<Candidate> candidates;
  state.RefreshAll(false);
  for (const auto& source : state.sources) {
    const auto [begin, end] = source->by_url.equal_range(wanted);
    std::vector<std::string> names;
    for (auto it = begin; it != end; ++it) names.push_back(it->second);
    for (const std::string& name : names) {
      if (std::optional<Candidate> candidate = state.Examine(*source, name)) candidates.push_back(std::move(*candidate));
    }
  }
  if (candidates.empty()) return std::nullopt;
  auto newest = std::max_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.record.response_us, a.record.written_us) < std::tie(b.record.response_us, b.record.written_us);
  });
  if (newest->body) {
    state.WriteBody(*newest);
  } else {
    Touch(newest->record.entry.local_file);
  }
  BrowserCacheEntry answer{newest->record.entry, newest->source->source.label};
  if (newest->source->source.format == BrowserFormat::kChromium) {
    if (const std::optional<int64_t> used = ChromiumLastUse(*newest->source, newest->name)) {
      answer.entry.last_access = TicksFromUnixSeconds(*used);
    }
  }
  state.memo = answer;
  state.memo_url = url;
  state.memo_thread = std::this_thread::get_id();
  state.memo_time = now;
  return answer;
}

std::vector<BrowserSourceStatus> BrowserCaches::Sources() {
  std::lock_guard lock(state_->mutex);
  State& state = *state_;
  state.discovered = false;
  state.DiscoverIfDue();
  if (!state.sources.empty()) {
    state.UseFolder();
    state.RefreshAll(true);
  }
  std::vector<BrowserSourceStatus> statuses;
  for (const auto& source : state.sources) {
    statuses.push_back(BrowserSourceStatus{source->source, source->files.size(), source->warning});
  }
  return statuses;
}

PruneResult PruneBrowserBodies(const fs::path& folder, std::chrono::seconds age) {
  PruneResult result;
  const int64_t limit = static_cast<int64_t>(std::time(nullptr)) - age.count();
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only the body sub-folders (8 hex digits) and stale temporary files are ours to remove.
    const bool body_folder = name.size() == 8 && IsHex(name, true);
    if (!body_folder && name != kIncomingFolderName) continue;
    std::error_code item_error;
    if (!it->is_directory(item_error) || it->is_symlink(item_error)) continue;
    for (fs::directory_iterator file(it->path(), item_error), file_end; !item_error && file != file_end;
         file.increment(item_error)) {
      struct stat status {};
      if (::lstat(file->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      if (status.st_mtim.tv_sec < limit) {
        if (::unlink(file->path().c_str()) == 0) {
          ++result.removed;
          result.bytes_removed += static_cast<uint64_t>(status.st_size);
        }
      } else {
        ++result.kept;
      }
    }
    ::rmdir(it->path().c_str());  // only succeeds once the folder is empty
  }
  return result;
}

}  // namespace snaphook::inetcache
