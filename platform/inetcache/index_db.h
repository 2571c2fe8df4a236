#pragma once
// A thin RAII layer over one SQLite connection to the store's index: every
// SQLite failure becomes a UrlCacheError that names the index file and
// carries the matching platform last-error code.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/inetcache/url_cache_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace snaphook::inetcache {

class IndexDb {
public:
  enum class Access { kRead, kWrite };

  // kRead opens an existing index; kWrite creates it when missing.
  IndexDb(std::filesystem::path file, Access access);
  ~IndexDb();
  IndexDb(const IndexDb&) = delete;
  IndexDb& operator=(const IndexDb&) = delete;

  void Exec(const char* sql);
  [[noreturn]] void Fail(int result_code, std::string_view doing) const;

  sqlite3* handle() const { return db_; }
  const std::filesystem::path& file() const { return file_; }

private:
  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
};

class IndexStatement {
public:
  IndexStatement(IndexDb& db, const char* sql);
  ~IndexStatement();
  IndexStatement(const IndexStatement&) = delete;
  IndexStatement& operator=(const IndexStatement&) = delete;

  IndexStatement& Bind(int index, std::string_view text);
  IndexStatement& BindBlob(int index, std::string_view bytes);
  IndexStatement& Bind(int index, int64_t value);

  // True while a row is available.
  bool Step();
  // Makes the statement ready to run again, its bindings cleared; a read
  // ends its transaction here.
  void Reset();
  std::string Text(int column) const;
  std::string Blob(int column) const;
  int64_t Int(int column) const;

private:
  IndexDb& db_;
  sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when left without Commit().
class IndexTransaction {
public:
  explicit IndexTransaction(IndexDb& db);
  ~IndexTransaction();
  IndexTransaction(const IndexTransaction&) = delete;
  IndexTransaction& operator=(const IndexTransaction&) = delete;
  void Commit();

private:
  IndexDb& db_;
  bool open_ = true;
};

}  // namespace snaphook::inetcache
