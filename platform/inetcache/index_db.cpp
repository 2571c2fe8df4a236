/*
 * Wraps one SQLite connection to the store's index, its prepared statements and an immediate write
 * transaction, and turns every failing SQLite call into a thrown UrlCacheError. That error names
 * the index file, the step being done and SQLite's own message. IndexDb owns the connection, while
 * IndexStatement and IndexTransaction only hold a reference to it. Statements must be finalized
 * before their IndexDb is destroyed, because closing a connection that still has statements fails.
 * A statement is prepared, bound, stepped until Step returns false, then Reset for reuse.
 */
#include "platform/inetcache/index_db.h"

#include <sqlite3.h>

namespace snaphook::inetcache {
namespace {

// Long enough to ride out another process's write transaction; a store
// writer holds the lock only while it copies one file.
constexpr int kBusyTimeoutMs = 10000;

// platform_code is the last-error code the thrown UrlCacheError carries; meaning follows the file
// name in its message.
struct ErrorMapping {
  int primary_code;
  DWORD platform_code;
  const char* meaning;
};

constexpr ErrorMapping kErrorMappings[] = {
    {SQLITE_CORRUPT, ERROR_FILE_CORRUPT, "is corrupt"},
    {SQLITE_NOTADB, ERROR_FILE_CORRUPT, "is corrupt (not an SQLite database)"},
    {SQLITE_BUSY, ERROR_BUSY, "is locked by another process"},
    {SQLITE_LOCKED, ERROR_BUSY, "is locked"},
    {SQLITE_NOMEM, ERROR_NOT_ENOUGH_MEMORY, "cannot be read: out of memory"},
    {SQLITE_CANTOPEN, ERROR_ACCESS_DENIED, "cannot be opened"},
    {SQLITE_PERM, ERROR_ACCESS_DENIED, "cannot be opened: permission denied"},
    {SQLITE_READONLY, ERROR_ACCESS_DENIED, "is read-only"},
    {SQLITE_IOERR, ERROR_IO_DEVICE, "cannot be read or written: I/O error"},
    {SQLITE_FULL, ERROR_IO_DEVICE, "cannot be written: disk full"},
};

// Extended result codes are switched on, so only the low byte is compared: SQLITE_IOERR_READ (266)
// & 0xff gives SQLITE_IOERR (10). Codes missing from the table become ERROR_INTERNAL_ERROR.
const ErrorMapping& MappingOf(int result_code) {
  static constexpr ErrorMapping kOther{0, ERROR_INTERNAL_ERROR, "cannot be used"};
  for (const ErrorMapping& mapping : kErrorMappings) {
    if (mapping.primary_code == (result_code & 0xff)) return mapping;
  }
  return kOther;
}

}  // namespace

IndexDb::IndexDb(std::filesystem::path file, Access access) : file_(std::move(file)) {
  // kRead still opens read-write, so a reader can take locks and make the WAL journal files; only
  // kWrite may create a missing index.
  const int flags = access == Access::kWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                             : SQLITE_OPEN_READWRITE;
  // NOMUTEX drops SQLite's own locking, so one IndexDb must not be used from two threads at once.
  const int result = sqlite3_open_v2(file_.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (result != SQLITE_OK) {
    // The handle is allocated even on failure and must be closed after reading its message.
    try {
      Fail(result, "opening");
    } catch (...) {
      sqlite3_close(db_);
      db_ = nullptr;
      throw;
    }
  }
  sqlite3_extended_result_codes(db_, 1);
  // Waits on another connection's lock for up to the timeout instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

IndexDb::~IndexDb() { sqlite3_close(db_); }

void IndexDb::Exec(const char* sql) {
  const int result = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) Fail(result, sql);
}

void IndexDb::Fail(int result_code, std::string_view doing) const {
  const ErrorMapping& mapping = MappingOf(result_code);
  std::string message = "cache index " + file_.string() + " " + mapping.meaning;
  // With no connection there is no per-connection message, so the generic text of the code is
  // used.
  const char* detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result_code);
  message += " (";
  message += detail ? detail : sqlite3_errstr(result_code);
  message += " while ";
  message += doing;
  message += ")";
  throw UrlCacheError(mapping.platform_code, message);
}

IndexStatement::IndexStatement(IndexDb& db, const char* sql) : db_(db) {
  const int result = sqlite3_prepare_v2(db_.handle(), sql, -1, &statement_, nullptr);
  if (result != SQLITE_OK) db_.Fail(result, "preparing a query");
}

IndexStatement::~IndexStatement() { sqlite3_finalize(statement_); }

IndexStatement& IndexStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed string may end right after Bind
  // returns.
  const int result = sqlite3_bind_text64(statement_, index, text.data(), text.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
  if (result != SQLITE_OK) db_.Fail(result, "binding a value");
  return *this;
}

IndexStatement& IndexStatement::BindBlob(int index, std::string_view bytes) {
  const int result = sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (result != SQLITE_OK) db_.Fail(result, "binding a value");
  return *this;
}

IndexStatement& IndexStatement::Bind(int index, int64_t value) {
  const int result = sqlite3_bind_int64(statement_, index, value);
  if (result != SQLITE_OK) db_.Fail(result, "binding a value");
  return *this;
}

bool IndexStatement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // Fail never returns, so no value is needed after it.
  db_.Fail(result, "running a query");
}

void IndexStatement::Reset() {
  sqlite3_reset(statement_);  // repeats the last step's failure, already reported
  sqlite3_clear_bindings(statement_);
}

std::string IndexStatement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  const int bytes = sqlite3_column_bytes(statement_, column);
  // A NULL column yields an empty string; the byte count keeps any embedded NUL bytes.
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes)) : std::string{};
}

std::string IndexStatement::Blob(int column) const {
  const void* blob = sqlite3_column_blob(statement_, column);
  const int bytes = sqlite3_column_bytes(statement_, column);
  return blob ? std::string(static_cast<const char*>(blob), static_cast<size_t>(bytes)) : std::string{};
}

int64_t IndexStatement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

// IMMEDIATE takes the write lock at BEGIN, so a second writer waits out the busy timeout here
// rather than failing later when it first writes.
IndexTransaction::IndexTransaction(IndexDb& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

IndexTransaction::~IndexTransaction() {
  // Errors are ignored because a destructor must not throw.
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void IndexTransaction::Commit() {
  db_.Exec("COMMIT");
  // Cleared only after COMMIT succeeds; if Exec throws, the destructor still rolls back.
  open_ = false;
}

}  // namespace snaphook::inetcache
