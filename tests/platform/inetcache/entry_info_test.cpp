// The C entry points, called the way a program that loaded the library would.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/inetcache/url_cache_store.h"
#include "platform/inetcache/wininet.h"
#include "tests/platform/inetcache/store_fixture.h"

using namespace snaphook::inetcache;

extern "C" {
// The last-error pair is declared next to the cache calls so each test can clear the code before a
// call and read what that call left behind.
DWORD GetLastError();
void SetLastError(DWORD code);
HANDLE FindFirstUrlCacheGroup(DWORD, DWORD, void*, DWORD, GROUPID*, void*);
BOOL FindNextUrlCacheGroup(HANDLE, GROUPID*, void*);
BOOL GetUrlCacheGroupAttributeA(GROUPID, DWORD, DWORD, INTERNET_CACHE_GROUP_INFOA*, DWORD*, void*);
BOOL SetUrlCacheGroupAttributeA(GROUPID, DWORD, DWORD, INTERNET_CACHE_GROUP_INFOA*, void*);
HANDLE FindFirstUrlCacheEntryExA(const char*, DWORD, DWORD, GROUPID, INTERNET_CACHE_ENTRY_INFOA*, DWORD*, void*,
                                 DWORD*, void*);
BOOL GetUrlCacheEntryInfoExA(const char*, INTERNET_CACHE_ENTRY_INFOA*, DWORD*, char*, DWORD*, void*, DWORD);
}

namespace {

namespace fs = std::filesystem;

// Every test gets an empty store folder from ScratchStoreTest, so nothing cached by one test is
// seen by another.
class EntryInfoTest : public snaphook::testing::ScratchStoreTest {
protected:
  // Query leaves the trailing arguments null or zero, so tests pass only the URL, the buffer and
  // the size.
  static BOOL Query(const std::string& url, void* buffer, DWORD* size) {
    return GetUrlCacheEntryInfoExA(url.c_str(), static_cast<INTERNET_CACHE_ENTRY_INFOA*>(buffer), size, nullptr,
                                   nullptr, nullptr, 0);
  }
};

TEST_F(EntryInfoTest, SizeQueryThenFilledRecordWithTextsInTheSameBuffer) {
  const std::string url = "http://pics.example/album/photo.jpg?w=800";
  const UrlCacheEntry added =
      UrlCacheStore{}.Add(url, scratch_.WriteFile("photo.jpg", std::string(1000, 'j')), {.header_info = "X-Id: 7\r\n"});
  const std::string local = added.local_file.string();
  // Worked size: the 112-byte fixed record, then each text with its NUL. The URL is 41 characters,
  // so 42 bytes. The local path takes its length plus 1, "X-Id: 7\r\n" takes 9 + 1 and "jpg" takes
  // 3 + 1.
  const DWORD expected_size = 112 + (url.size() + 1) + (local.size() + 1) + (9 + 1) + (3 + 1);

  DWORD size = 0;
  // Clearing the code first proves that the following call itself set ERROR_INSUFFICIENT_BUFFER.
  SetLastError(0);
  // A null buffer with size 0 is the size query: the call fails and writes the size it needs.
  EXPECT_EQ(Query(url, nullptr, &size), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_EQ(size, expected_size);

  // A buffer one byte short still fails and reports the full size again, so the caller can grow
  // the buffer and retry.
  DWORD short_size = size - 1;
  // uint64_t elements give the record 8-byte alignment, and size / 8 + 1 rounds up so there are at
  // least size bytes.
  std::vector<uint64_t> storage(size / 8 + 1);
  EXPECT_EQ(Query(url, storage.data(), &short_size), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(short_size, expected_size);

  ASSERT_EQ(Query(url, storage.data(), &size), kTrue);
  const auto* record = reinterpret_cast<const INTERNET_CACHE_ENTRY_INFOA*>(storage.data());
  const char* begin = reinterpret_cast<const char*>(storage.data());
  // The texts are packed into the caller's buffer after the fixed record, so every pointer must
  // lie between the end of the struct and the end of the buffer.
  for (const char* text : {record->lpszSourceUrlName, record->lpszLocalFileName, record->lpHeaderInfo,
                           record->lpszFileExtension}) {
    ASSERT_TRUE(text >= begin + sizeof(INTERNET_CACHE_ENTRY_INFOA) && text < begin + size);
  }
  EXPECT_EQ(record->dwStructSize, 112u);
  EXPECT_STREQ(record->lpszSourceUrlName, url.c_str());
  EXPECT_STREQ(record->lpszLocalFileName, local.c_str());
  EXPECT_EQ(record->CacheEntryType, NORMAL_CACHE_ENTRY);
  EXPECT_EQ(record->dwSizeLow, 1000u);
  EXPECT_EQ(record->dwSizeHigh, 0u);
  EXPECT_EQ(TicksOf(record->LastModifiedTime), added.last_modified);
  EXPECT_EQ(TicksOf(record->LastAccessTime), added.last_access);
  EXPECT_EQ(TicksOf(record->LastSyncTime), added.last_sync);
  EXPECT_EQ(TicksOf(record->ExpireTime), 0u);
  // The header is read with dwHeaderInfoSize as its length rather than as a NUL-terminated string.
  EXPECT_EQ(std::string(record->lpHeaderInfo, record->dwHeaderInfoSize), "X-Id: 7\r\n");
  EXPECT_STREQ(record->lpszFileExtension, "jpg");
  EXPECT_EQ(record->dwExemptDelta, 0u);
}

TEST_F(EntryInfoTest, RecordNeedsNoAlignedBuffer) {
  UrlCacheStore{}.Add("http://a.example/x.gif", scratch_.WriteFile("x.gif", "GIF89a"));
  DWORD size = 0;
  Query("http://a.example/x.gif", nullptr, &size);
  std::vector<char> storage(size + 1);
  // The buffer starts one byte past an aligned address, and the call must still fill it.
  ASSERT_EQ(Query("http://a.example/x.gif", storage.data() + 1, &size), kTrue);
  INTERNET_CACHE_ENTRY_INFOA record;
  // The record is copied out with memcpy because reading it in place would be a misaligned access.
  std::memcpy(&record, storage.data() + 1, sizeof record);
  EXPECT_STREQ(record.lpszFileExtension, "gif");
  EXPECT_EQ(record.dwSizeLow, 6u);
}

TEST_F(EntryInfoTest, UncachedUrlsAndBadArgumentsFail) {
  DWORD size = 0;
  // With no store folder at all, the lookup is a plain not-found and the size is left at 0.
  EXPECT_EQ(Query("http://a.example/none.jpg", nullptr, &size), kFalse) << "no store at all";
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);

  UrlCacheStore{}.Add("http://a.example/x.jpg", scratch_.WriteFile("x.jpg", "x"));
  std::vector<uint64_t> storage(64);
  size = sizeof(uint64_t) * storage.size();
  EXPECT_EQ(Query("http://a.example/none.jpg", storage.data(), &size), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A null URL and a null size pointer are parameter errors, kept apart from not-found.
  EXPECT_EQ(GetUrlCacheEntryInfoExA(nullptr, nullptr, &size, nullptr, nullptr, nullptr, 0), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Query("http://a.example/x.jpg", nullptr, nullptr), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(EntryInfoTest, CorruptIndexFailsWithACode) {
  UrlCacheStore{}.Add("http://a.example/x.jpg", scratch_.WriteFile("x.jpg", "x"));
  // The WAL and SHM side files are removed, so only the overwritten main file is read. That file
  // starts like an SQLite database, but the 0xff bytes after it make it unreadable, and the call
  // has to turn that into ERROR_FILE_CORRUPT.
  for (const char* extra : {"index.sqlite-wal", "index.sqlite-shm"}) fs::remove(store_ / extra);
  scratch_.WriteFile("store/index.sqlite", "SQLite format 3" + std::string(2000, '\xff'));
  DWORD size = 0;
  EXPECT_EQ(Query("http://a.example/x.jpg", nullptr, &size), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
}

// No cache groups are kept. Enumeration ends at once, a null handle is invalid, and attributes are
// not found. Entry enumeration answers ERROR_NOT_SUPPORTED.
TEST(CacheGroups, AreNotKeptAndSaySo) {
  GROUPID group = 0;
  DWORD size = 0;
  SetLastError(0);
  EXPECT_EQ(FindFirstUrlCacheGroup(0, 0, nullptr, 0, &group, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(FindNextUrlCacheGroup(nullptr, &group, nullptr), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetUrlCacheGroupAttributeA(1, 0, 0, nullptr, &size, nullptr), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Clearing the code again shows that the Set call sets its own not-found code rather than
  // leaving the previous one in place.
  SetLastError(0);
  EXPECT_EQ(SetUrlCacheGroupAttributeA(1, 0, 0, nullptr, nullptr), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstUrlCacheEntryExA(nullptr, 0, 0, 0, nullptr, &size, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// A new thread starts with code 0, and what it sets does not leak back to the thread that started
// it.
TEST(LastError, IsKeptPerThread) {
  SetLastError(1234);
  DWORD seen_by_other_thread = 99;
  std::thread other([&] {
    seen_by_other_thread = GetLastError();
    SetLastError(5678);
  });
  other.join();
  EXPECT_EQ(seen_by_other_thread, 0u);
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
