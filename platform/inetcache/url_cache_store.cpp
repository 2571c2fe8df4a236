#include "platform/inetcache/url_cache_store.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/inetcache/cache_file_names.h"
#include "platform/inetcache/index_db.h"

namespace snaphook::inetcache {
namespace {

namespace fs = std::filesystem;

constexpr const char kIndexFileName[] = "index.sqlite";
constexpr int64_t kSchemaVersion = 1;
constexpr size_t kSubfolderCount = 4;
constexpr size_t kSubfolderNameLength = 8;
constexpr std::string_view kSubfolderAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr unsigned kMaxNameNumber = 100000;

// Times are FILETIME ticks; the platform's records hold unsigned 64-bit values
// and SQLite integers are signed, which covers every tick up to the year 30828.
constexpr const char kCreateSchema[] = R"sql(
CREATE TABLE entries(
  url            TEXT PRIMARY KEY NOT NULL,
  file_name      TEXT NOT NULL UNIQUE,
  local_path     TEXT NOT NULL,
  entry_type     INTEGER NOT NULL,
  use_count      INTEGER NOT NULL,
  hit_rate       INTEGER NOT NULL,
  size           INTEGER NOT NULL,
  last_modified  INTEGER NOT NULL,
  expire         INTEGER NOT NULL,
  last_access    INTEGER NOT NULL,
  last_sync      INTEGER NOT NULL,
  header_info    BLOB NOT NULL,
  file_extension TEXT NOT NULL,
  exempt_delta   INTEGER NOT NULL);
PRAGMA user_version = 1;
)sql";

constexpr const char kSelectEntry[] =
    "SELECT url, local_path, entry_type, use_count, hit_rate, size, last_modified, expire,"
    " last_access, last_sync, header_info, file_extension, exempt_delta FROM entries";

class UniqueFd {
public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

[[noreturn]] void FailWithErrno(DWORD code, const std::string& what, int error_number) {
  throw UrlCacheError(code, what + ": " + std::strerror(error_number));
}

uint64_t TicksFromUnix(int64_t seconds, int64_t nanoseconds) {
  const int64_t ticks = seconds * static_cast<int64_t>(kTicksPerSecond) + nanoseconds / 100 +
                        static_cast<int64_t>(kUnixEpochTicks);
  return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

uint64_t NowTicks() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return TicksFromUnix(ns / 1000000000, ns % 1000000000);
}

int64_t SchemaVersion(IndexDb& db) {
  IndexStatement statement(db, "PRAGMA user_version");
  return statement.Step() ? statement.Int(0) : 0;
}

// False for an index that no writer has set up yet (an empty store).
bool HasSchema(const IndexDb& db, int64_t version) {
  if (version == 0) return false;
  if (version != kSchemaVersion) {
    throw UrlCacheError(ERROR_FILE_CORRUPT, "cache index " + db.file().string() +
                                                " has an unknown format version " + std::to_string(version));
  }
  return true;
}

bool HasSchema(IndexDb& db) { return HasSchema(db, SchemaVersion(db)); }

UrlCacheEntry EntryFromRow(const IndexStatement& row, const fs::path& folder) {
  UrlCacheEntry entry;
  entry.source_url = row.Text(0);
  const fs::path local{row.Text(1)};
  entry.local_file = local.is_absolute() ? local : folder / local;
  entry.entry_type = static_cast<DWORD>(row.Int(2));
  entry.use_count = static_cast<DWORD>(row.Int(3));
  entry.hit_rate = static_cast<DWORD>(row.Int(4));
  entry.size = static_cast<uint64_t>(row.Int(5));
  entry.last_modified = static_cast<uint64_t>(row.Int(6));
  entry.expire = static_cast<uint64_t>(row.Int(7));
  entry.last_access = static_cast<uint64_t>(row.Int(8));
  entry.last_sync = static_cast<uint64_t>(row.Int(9));
  entry.header_info = row.Blob(10);
  entry.file_extension = row.Text(11);
  entry.exempt_delta = static_cast<DWORD>(row.Int(12));
  return entry;
}

std::optional<UrlCacheEntry> FindIn(IndexDb& db, const fs::path& folder, const std::string& url) {
  IndexStatement statement(db, (std::string{kSelectEntry} + " WHERE url = ?1").c_str());
  statement.Bind(1, url);
  if (!statement.Step()) return std::nullopt;
  return EntryFromRow(statement, folder);
}

bool IsSubfolderName(const std::string& name) {
  return name.size() == kSubfolderNameLength &&
         name.find_first_not_of(kSubfolderAlphabet) == std::string::npos;
}

std::vector<fs::path> ListSubfolders(const fs::path& folder) {
  std::vector<fs::path> subfolders;
  std::error_code error;
  for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
    if (item.is_directory(error) && IsSubfolderName(item.path().filename().string())) {
      subfolders.push_back(item.path());
    }
  }
  return subfolders;
}

std::string RandomSubfolderName(std::mt19937& random) {
  std::uniform_int_distribution<size_t> pick(0, kSubfolderAlphabet.size() - 1);
  std::string name(kSubfolderNameLength, ' ');
  for (char& c : name) c = kSubfolderAlphabet[pick(random)];
  return name;
}

// Cached files are spread over a few sub-folders, created on first use.
// Runs inside the write transaction, so concurrent writers never overshoot.
fs::path PickSubfolder(const fs::path& folder, std::vector<fs::path>& subfolders) {
  std::mt19937 random{std::random_device{}()};
  while (subfolders.size() < kSubfolderCount) {
    const fs::path candidate = folder / RandomSubfolderName(random);
    if (::mkdir(candidate.c_str(), 0755) == 0) {
      subfolders.push_back(candidate);
    } else if (errno != EEXIST) {
      FailWithErrno(ERROR_ACCESS_DENIED, "cannot create cache folder " + candidate.string(), errno);
    }
  }
  return subfolders[std::uniform_int_distribution<size_t>(0, subfolders.size() - 1)(random)];
}

bool NameInIndex(IndexDb& db, const std::string& name) {
  IndexStatement statement(db, "SELECT 1 FROM entries WHERE file_name = ?1");
  statement.Bind(1, name);
  return statement.Step();
}

bool NameOnDisk(const std::vector<fs::path>& subfolders, const std::string& name) {
  std::error_code error;
  for (const fs::path& subfolder : subfolders) {
    if (fs::exists(fs::symlink_status(subfolder / name, error))) return true;
  }
  return false;
}

struct NewFile {
  UniqueFd fd;
  std::string name;
  fs::path path;
};

// Files being added are written in <store>/.incoming/ under a temporary
// name and reach their cache name only whole, in the transaction that
// records them; a killed add leaves at most a file there, never an orphan
// under a cache name. Leftovers older than this are removed by later adds.
constexpr const char kIncomingFolderName[] = ".incoming";
constexpr int64_t kStaleIncomingSeconds = 3600;

// A test seam: SNAPHOOK_PAUSE_AT=<point> stops the process there (SIGSTOP)
// so that a test can kill it with a real signal.
void PausePoint(const char* point) {
  const char* wanted = std::getenv("SNAPHOOK_PAUSE_AT");
  if (wanted && std::strcmp(wanted, point) == 0) std::raise(SIGSTOP);
}

void RemoveStaleIncoming(const fs::path& incoming) {
  std::error_code error;
  const auto limit = fs::file_time_type::clock::now() - std::chrono::seconds(kStaleIncomingSeconds);
  for (const fs::directory_entry& item : fs::directory_iterator(incoming, error)) {
    std::error_code item_error;
    if (item.is_regular_file(item_error) && item.last_write_time(item_error) < limit && !item_error) {
      fs::remove(item.path(), item_error);
    }
  }
}

NewFile CreateIncomingFile(const fs::path& folder) {
  const fs::path incoming = folder / kIncomingFolderName;
  if (::mkdir(incoming.c_str(), 0755) != 0 && errno != EEXIST) {
    FailWithErrno(ERROR_ACCESS_DENIED, "cannot create cache folder " + incoming.string(), errno);
  }
  RemoveStaleIncoming(incoming);
  std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = RandomSubfolderName(random) + ".part";
    fs::path path = incoming / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return NewFile{UniqueFd{fd}, std::move(name), std::move(path)};
    if (errno != EEXIST) FailWithErrno(ERROR_ACCESS_DENIED, "cannot create " + path.string(), errno);
  }
  throw UrlCacheError(ERROR_INTERNAL_ERROR, "no free temporary name in " + incoming.string());
}

// Moves the finished file to the first of name, name[1], name[2], ... that no
// entry and no file in any sub-folder uses; never replaces anything.
fs::path MoveToUniqueName(IndexDb& db, const std::vector<fs::path>& subfolders, const fs::path& target_folder,
                          const std::string& base_name, const fs::path& from, std::string& name_out) {
  for (unsigned number = 0; number <= kMaxNameNumber; ++number) {
    std::string name = NumberedFileName(base_name, number);
    if (NameInIndex(db, name) || NameOnDisk(subfolders, name)) continue;
    fs::path path = target_folder / name;
    int moved = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
      moved = ::link(from.c_str(), path.c_str());
      if (moved == 0) ::unlink(from.c_str());
    }
    if (moved == 0) {
      name_out = std::move(name);
      return path;
    }
    if (errno != EEXIST) FailWithErrno(ERROR_ACCESS_DENIED, "cannot create " + path.string(), errno);
  }
  throw UrlCacheError(ERROR_INTERNAL_ERROR, "no free file name left for " + base_name);
}

void WriteAll(int fd, const char* data, size_t size, const fs::path& path) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) FailWithErrno(ERROR_IO_DEVICE, "cannot write " + path.string(), errno ? errno : EIO);
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// Returns the number of bytes copied; the copy is on disk before the index
// refers to it.
uint64_t CopyContents(int from, const fs::path& from_path, const NewFile& to) {
  std::vector<char> buffer(1 << 16);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailWithErrno(ERROR_IO_DEVICE, "cannot read " + from_path.string(), errno);
    if (got == 0) break;
    WriteAll(to.fd.get(), buffer.data(), static_cast<size_t>(got), to.path);
    total += static_cast<uint64_t>(got);
  }
  if (::fsync(to.fd.get()) != 0) FailWithErrno(ERROR_IO_DEVICE, "cannot write " + to.path.string(), errno);
  return total;
}

void InsertEntry(IndexDb& db, const UrlCacheEntry& entry, const std::string& file_name,
                 const fs::path& relative_path) {
  IndexStatement statement(db,
                           "INSERT OR REPLACE INTO entries VALUES"
                           " (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  statement.Bind(1, entry.source_url).Bind(2, file_name).Bind(3, relative_path.string());
  statement.Bind(4, int64_t{entry.entry_type}).Bind(5, int64_t{entry.use_count}).Bind(6, int64_t{entry.hit_rate});
  statement.Bind(7, static_cast<int64_t>(entry.size));
  statement.Bind(8, static_cast<int64_t>(entry.last_modified)).Bind(9, static_cast<int64_t>(entry.expire));
  statement.Bind(10, static_cast<int64_t>(entry.last_access)).Bind(11, static_cast<int64_t>(entry.last_sync));
  statement.BindBlob(12, entry.header_info).Bind(13, entry.file_extension).Bind(14, int64_t{entry.exempt_delta});
  statement.Step();
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd record {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  // Not ERROR_FILE_NOT_FOUND: that would read as "not cached".
  throw UrlCacheError(ERROR_PATH_NOT_FOUND, "cannot find the URL cache folder: HOME is not set");
}

}  // namespace

fs::path UrlCacheStore::DefaultFolder() {
  if (const char* store = std::getenv("SNAPHOOK_URLCACHE"); store && *store) return fs::absolute(store);
  // The XDG base-directory rules ignore relative values.
  if (const char* cache_home = std::getenv("XDG_CACHE_HOME"); cache_home && *cache_home == '/') {
    return fs::path{cache_home} / "snaphook" / "urlcache";
  }
  return fs::path{HomeFolder()} / ".cache" / "snaphook" / "urlcache";
}

UrlCacheStore::UrlCacheStore() : folder_(DefaultFolder()) {}

UrlCacheStore::UrlCacheStore(fs::path folder) : folder_(fs::absolute(folder)) {}

fs::path UrlCacheStore::IndexPath() const { return folder_ / kIndexFileName; }

// An index cut to nothing while the store still holds cached files has lost
// its entries: that is damage, not an empty cache.
static void RefuseTruncatedIndex(const fs::path& index, const fs::path& folder) {
  struct stat info {};
  if (::stat(index.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 &&
      !ListSubfolders(folder).empty()) {
    throw UrlCacheError(ERROR_FILE_CORRUPT, "cache index " + index.string() +
                                                " is empty although the store holds cached files (truncated?)");
  }
}

namespace {

// Lookups come in bursts: an import resolves every URL of its list, each
// through the service's two-call contract, and opening the index costs far
// more than reading a row (the last close of a WAL connection even
// checkpoints and removes the journal). So the process keeps one read
// connection, to the index it read last, for as long as that index stays
// the same file. Each read is a transaction of its own, so what other
// connections commit is seen at once; an index that was replaced, rewritten
// or cut behind the database's back, or whose shared-memory journal index is
// gone or another one, gets a fresh connection.
class KeptIndexReader {
public:
  static KeptIndexReader& Instance() {
    static KeptIndexReader reader;
    return reader;
  }

  // The entry of `url` in the existing index file `index` of `folder`.
  std::optional<UrlCacheEntry> Find(const fs::path& index, const fs::path& folder, const std::string& url) {
    std::lock_guard lock(mutex_);
    LeaveTheParentsConnection();
    if (!db_ || index != index_ || IdentityOf(index) != identity_) {
      Close();
      db_ = std::make_unique<IndexDb>(index, IndexDb::Access::kRead);
      version_ = std::make_unique<IndexStatement>(*db_, "PRAGMA user_version");
      index_ = index;
    }
    try {
      std::optional<UrlCacheEntry> entry;
      const int64_t version = version_->Step() ? version_->Int(0) : 0;
      version_->Reset();
      if (HasSchema(*db_, version)) {
        // Prepared once the table exists: an empty store has none.
        if (!select_) select_ = std::make_unique<IndexStatement>(*db_, (std::string{kSelectEntry} + " WHERE url = ?1").c_str());
        select_->Bind(1, url);
        struct ResetAtEnd {
          IndexStatement& statement;
          ~ResetAtEnd() { statement.Reset(); }
        } reset{*select_};
        if (select_->Step()) entry = EntryFromRow(*select_, folder);
      }
      identity_ = IdentityOf(index);  // the first read may have made the journal files
      return entry;
    } catch (...) {
      Close();  // a damaged or vanished index is looked at afresh next time
      throw;
    }
  }

  // Closes the connection to `index`, which no longer exists.
  void Forget(const fs::path& index) {
    std::lock_guard lock(mutex_);
    LeaveTheParentsConnection();
    if (index_ == index) Close();
  }

  ~KeptIndexReader() {
    LeaveTheParentsConnection();
    Close();
  }

private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    dev_t journal_index_device = 0;
    ino_t journal_index_inode = 0;
    bool operator==(const Identity&) const = default;
  };

  static int64_t Nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
  }

  static Identity IdentityOf(const fs::path& index) {
    Identity identity;
    struct stat info {};
    if (::stat(index.c_str(), &info) == 0) {
      identity = {info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
    }
    if (::stat((index.native() + "-shm").c_str(), &info) == 0) {
      identity.journal_index_device = info.st_dev;
      identity.journal_index_inode = info.st_ino;
    }
    return identity;
  }

  // A forked child must neither use nor close its parent's connection (the
  // locks it stands for are the parent's): it is left alone, and the child
  // opens its own.
  void LeaveTheParentsConnection() {
    if (owner_ == ::getpid()) return;
    (void)select_.release();
    (void)version_.release();
    (void)db_.release();
    owner_ = ::getpid();
  }

  // Statements go before their connection, which cannot close while any is left.
  void Close() {
    select_.reset();
    version_.reset();
    db_.reset();
  }

  std::mutex mutex_;
  std::unique_ptr<IndexDb> db_;
  std::unique_ptr<IndexStatement> version_;
  std::unique_ptr<IndexStatement> select_;
  fs::path index_;
  Identity identity_;
  pid_t owner_ = ::getpid();
};

}  // namespace

std::optional<UrlCacheEntry> UrlCacheStore::Find(const std::string& url) const {
  std::error_code error;
  if (!fs::exists(IndexPath(), error)) {
    if (error) throw UrlCacheError(ERROR_ACCESS_DENIED, "cache index " + IndexPath().string() + " cannot be examined: " + error.message());
    KeptIndexReader::Instance().Forget(IndexPath());
    return std::nullopt;
  }
  RefuseTruncatedIndex(IndexPath(), folder_);
  return KeptIndexReader::Instance().Find(IndexPath(), folder_, url);
}

std::vector<UrlCacheEntry> UrlCacheStore::List() const {
  std::vector<UrlCacheEntry> entries;
  std::error_code error;
  if (!fs::exists(IndexPath(), error)) return entries;
  IndexDb db(IndexPath(), IndexDb::Access::kRead);
  if (!HasSchema(db)) return entries;
  IndexStatement statement(db, (std::string{kSelectEntry} + " ORDER BY url").c_str());
  while (statement.Step()) entries.push_back(EntryFromRow(statement, folder_));
  return entries;
}

UrlCacheEntry UrlCacheStore::Add(const std::string& url, const fs::path& file, const AddOptions& options) {
  if (url.empty() || url.find('\0') != std::string::npos) {
    throw UrlCacheError(ERROR_INVALID_PARAMETER, "the URL must be a non-empty text");
  }
  // O_NONBLOCK so that a FIFO (or a device) given as the file cannot block
  // the open; only a regular file is read, with the flag cleared again.
  UniqueFd source{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  struct stat source_status {};
  if (source.get() < 0 || ::fstat(source.get(), &source_status) != 0) {
    FailWithErrno(ERROR_FILE_NOT_FOUND, "cannot read " + file.string(), errno);
  }
  if (!S_ISREG(source_status.st_mode)) throw UrlCacheError(ERROR_INVALID_PARAMETER, file.string() + " is not a regular file");
  if (const int flags = ::fcntl(source.get(), F_GETFL);
      flags < 0 || ::fcntl(source.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    FailWithErrno(ERROR_FILE_NOT_FOUND, "cannot read " + file.string(), errno);
  }

  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) throw UrlCacheError(ERROR_ACCESS_DENIED, "cannot create the URL cache folder " + folder_.string() + ": " + error.message());

  IndexDb db(IndexPath(), IndexDb::Access::kWrite);
  db.Exec("PRAGMA journal_mode=WAL");
  IndexTransaction transaction(db);
  if (!HasSchema(db)) db.Exec(kCreateSchema);
  const std::optional<UrlCacheEntry> replaced = FindIn(db, folder_, url);

  std::vector<fs::path> subfolders = ListSubfolders(folder_);
  const fs::path target_folder = PickSubfolder(folder_, subfolders);
  NewFile incoming = CreateIncomingFile(folder_);
  fs::path placed;
  UrlCacheEntry entry;
  try {
    PausePoint("cache-copy-started");
    entry.source_url = url;
    entry.size = CopyContents(source.get(), file, incoming);
    std::string name;
    placed = MoveToUniqueName(db, subfolders, target_folder, CacheFileNameFromUrl(url), incoming.path, name);
    entry.local_file = placed;
    entry.last_modified = TicksFromUnix(source_status.st_mtim.tv_sec, source_status.st_mtim.tv_nsec);
    entry.last_access = entry.last_sync = NowTicks();
    entry.header_info = options.header_info;
    entry.file_extension = FileExtensionOf(name);
    InsertEntry(db, entry, name, fs::relative(placed, folder_));
    transaction.Commit();
  } catch (...) {
    ::unlink(placed.empty() ? incoming.path.c_str() : placed.c_str());
    throw;
  }
  if (replaced && replaced->local_file != entry.local_file) fs::remove(replaced->local_file, error);
  return entry;
}

bool UrlCacheStore::Remove(const std::string& url) {
  std::error_code error;
  if (!fs::exists(IndexPath(), error)) return false;
  IndexDb db(IndexPath(), IndexDb::Access::kWrite);
  IndexTransaction transaction(db);
  if (!HasSchema(db)) return false;
  const std::optional<UrlCacheEntry> entry = FindIn(db, folder_, url);
  if (!entry) return false;
  IndexStatement(db, "DELETE FROM entries WHERE url = ?1").Bind(1, url).Step();
  transaction.Commit();
  if (!fs::remove(entry->local_file, error) && error) {
    throw UrlCacheError(ERROR_ACCESS_DENIED, "the entry is removed but its file " + entry->local_file.string() +
                                                 " could not be deleted: " + error.message());
  }
  return true;
}

}  // namespace snaphook::inetcache
