// The SQLite index beside the written-out bodies: which file of which cache
// holds which URL, and what was learnt from entries already read.

#include "platform/inetcache/browser/browser_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

namespace snaphook::inetcache {

namespace fs = std::filesystem;
using namespace browser;

namespace {

// Nice value for the writer thread, above the default of 0, so the scheduler favours the threads
// doing lookups.
constexpr int kWriterNice = 10;

// files maps each entry file of a source to its size, mtime and URL, and bodies keeps what reading
// that file produced under the same key. Both are dropped together when the file disappears.
// user_version 1 is what OpenIndex compares with kIndexVersion.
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

}  // namespace

namespace browser {

// The thread starts at once and waits for jobs; it opens its own connection only when the first
// job arrives.
IndexWriter::IndexWriter(fs::path file) : file_(std::move(file)), thread_([this] { Run(); }) {}

// stop_ is set under the lock before notifying, so Run cannot miss the wake-up. Run returns only
// once the queue is empty, so join waits for every queued job.
IndexWriter::~IndexWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void IndexWriter::Post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

// Returns when the queue is empty and no job is running; a job posted in the meantime lengthens
// the wait.
void IndexWriter::Drain() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void IndexWriter::Run() {
  // Background work: lookups waiting for their answer go first. (On Linux
  // the nice value is the thread's own.)
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWriterNice);
  // This connection belongs to the writer thread alone.
  std::unique_ptr<IndexDb> db;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Woken by Post or the destructor; when stop_ is set but jobs remain, the loop goes on until
    // they are done.
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and everything is written
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // The lock is released while the job runs, so Post and Drain never wait on SQLite.
    lock.unlock();
    try {
      if (!db) {
        db = std::make_unique<IndexDb>(file_, IndexDb::Access::kRead);
        db->Exec("PRAGMA synchronous=OFF");
      }
      job(*db);
    } catch (const std::exception&) {
      // Without a connection, the next job opens a fresh one.
      db.reset();  // a failed write is dropped with its connection
    }
    lock.lock();
    busy_ = false;
    // busy_ is cleared first, so Drain's predicate holds when it wakes.
    if (jobs_.empty()) drained_.notify_all();
  }
}

void LoadKnownFiles(SourceState& source, const fs::path& index_file) {
  // A source without an index id has no rows to load.
  if (source.id < 0) return;
  try {
    IndexDb index(index_file, IndexDb::Access::kRead);
    IndexStatement select(index, "SELECT name, size, mtime, url FROM files WHERE source = ?1");
    select.Bind(1, source.id);
    while (select.Step()) source.files.emplace(select.Text(0), FileInfo{select.Int(1), select.Int(2), select.Text(3)});
  } catch (const std::exception&) {
    // A partly read table is discarded whole, so ListFolder probes every file again instead of
    // trusting half a set.
    source.files.clear();  // listed from scratch instead
  }
}

}  // namespace browser

// Opens the index in `folder` and creates the schema in a fresh file. A corrupt file or unknown
// version has its database, WAL and shared-memory files removed and is tried once more. Any other
// failure leaves db and writer null, and lookups carry on without an index.
void BrowserCaches::State::OpenIndex() {
  // The old writer finishes its queued jobs against the old file before the new file is opened.
  writer.reset();
  db.reset();
  std::error_code error;
  // Errors are ignored here; a folder that cannot be made shows up when the index is opened below.
  fs::create_directories(folder, error);
  const fs::path file = folder / kIndexFileName;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      auto opened = std::make_unique<IndexDb>(file, IndexDb::Access::kWrite);
      opened->Exec("PRAGMA journal_mode=WAL");
      // The index only speeds lookups up: losing its last writes in a crash costs a rescan.
      opened->Exec("PRAGMA synchronous=OFF");
      IndexStatement version(*opened, "PRAGMA user_version");
      // A new database reports user_version 0, which means the schema is yet to be created.
      const int64_t found = version.Step() ? version.Int(0) : 0;
      if (found != 0 && found != kIndexVersion) {
        throw UrlCacheError(ERROR_FILE_CORRUPT, "browser cache index has an unknown version");
      }
      if (found == 0) opened->Exec(kCreateSchema);
      // Querying a table brings damage to light inside this retry loop rather than on first use.
      IndexStatement check(*opened, "SELECT count(*) FROM sources");
      check.Step();
      db = std::move(opened);
      // The writer has its own connection to the same file; WAL mode lets it write while db reads.
      writer = std::make_unique<IndexWriter>(file);
      return;
    } catch (const UrlCacheError& failure) {
      // A damaged index is rebuilt; one that cannot be created at all is done without.
      if (failure.code() != ERROR_FILE_CORRUPT) return;
      // With all three files gone, the second attempt starts from an empty database.
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix, error);
    }
  }
}

// All ids go to -1, so loads and saves skip the index from now on. A corrupt file is deleted so
// that a later open builds it anew.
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

// Returns the row id of a source folder and adds the row when it is missing; the id stays -1 if
// the query never yields a row.
int64_t BrowserCaches::State::SourceId(const fs::path& source_folder) {
  int64_t id = -1;
  WithIndex([&](IndexDb& index) {
    for (int attempt = 0; attempt < 2 && id < 0; ++attempt) {
      IndexStatement select(index, "SELECT id FROM sources WHERE folder = ?1");
      select.Bind(1, source_folder.string());
      if (select.Step()) {
        id = select.Int(0);
      } else if (attempt == 0) {
        // OR IGNORE keeps a row that another connection already added; the second attempt reads
        // the id either way.
        IndexStatement(index, "INSERT OR IGNORE INTO sources(folder) VALUES (?1)").Bind(1, source_folder.string()).Step();
      }
    }
  });
  return id;
}

void BrowserCaches::State::SaveFiles(SourceState& source, FileRows rows, std::vector<std::string> removed) {
  // Nothing is queued without an id or a writer, or when there is nothing to change.
  if (source.id < 0 || !writer || (rows.empty() && removed.empty())) return;
  // rows and removed move into the job, which runs later on the writer thread's own connection.
  writer->Post([id = source.id, rows = std::move(rows), removed = std::move(removed)](IndexDb& index) mutable {
    IndexTransaction transaction(index);
    IndexStatement insert(index, "INSERT OR REPLACE INTO files VALUES (?1, ?2, ?3, ?4, ?5)");
    // In name order the rows go to the end of the table's b-tree pages: far fewer page splits.
    rows.ForEachByName([&](std::string_view name, int64_t size, int64_t mtime_ns, std::string_view url) {
      insert.Bind(1, id).Bind(2, name).Bind(3, size).Bind(4, mtime_ns).Bind(5, url);
      insert.Step();
      insert.Reset();
    });
    IndexStatement remove(index, "DELETE FROM files WHERE source = ?1 AND name = ?2");
    IndexStatement remove_body(index, "DELETE FROM bodies WHERE source = ?1 AND name = ?2");
    // A removed file loses its bodies row too, so a stale decoded record cannot answer for a
    // reused name.
    for (const std::string& name : removed) {
      remove.Bind(1, id).Bind(2, name).Step();
      remove.Reset();
      remove_body.Bind(1, id).Bind(2, name).Step();
      remove_body.Reset();
    }
    // One transaction per batch: a job that throws is dropped by Run before commit, so none of its
    // rows land.
    transaction.Commit();
  });
}

// Empty when the source has no id or the file has no bodies row.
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
    // SaveBody stored these unsigned fields as signed 64-bit integers; they are cast back here.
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
  // name and record are captured by copy because the job runs later, on another thread.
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

}  // namespace snaphook::inetcache
