// Lookups through the service's entry-info call that the browsers' caches
// answer: sources, the choice between entries, written-out bodies, the index.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "platform/inetcache/browser/browser_cache.h"
#include "platform/inetcache/firefox/cache2_entry.h"
#include "platform/inetcache/url_cache_store.h"
#include "platform/inetcache/wininet.h"
#include "tests/platform/inetcache/browser_cache_writer.h"
#include "tests/platform/inetcache/store_fixture.h"

using namespace snaphook::inetcache;
using namespace snaphook::testing;

extern "C" {
// The entry-info call and its companions are declared with C linkage and resolved by the linker
// from the code under test.
DWORD GetLastError();
BOOL GetUrlCacheEntryInfoExA(const char*, INTERNET_CACHE_ENTRY_INFOA*, DWORD*, char*, DWORD*, void*, DWORD);
// Names the source that answered the latest lookup; Lookup reads it right after a successful call.
const char* SnaphookGetLastEntrySource();
}

namespace {

namespace fs = std::filesystem;

// code stays 0 on success and otherwise holds GetLastError; the four time fields are in file-time
// ticks.
struct Found {
  DWORD code = 0;
  std::string local_file;
  std::string header_info;
  std::string extension;
  uint64_t size = 0;
  uint64_t last_modified = 0, expire = 0, last_access = 0, last_sync = 0;
  DWORD use_count = 0;
  std::string source;
};

// The two calls of the size protocol, as TIECache makes them.
Found Lookup(const std::string& url) {
  Found found;
  DWORD size = 0;
  // The first call passes no buffer and only fills in the size it needs; its failure is expected
  // and ignored.
  GetUrlCacheEntryInfoExA(url.c_str(), nullptr, &size, nullptr, nullptr, nullptr, 0);
  // A vector of uint64_t keeps the record 8-byte aligned, and size / 8 + 1 words always cover size
  // bytes: 100 bytes take 13 words, which is 104 bytes.
  std::vector<uint64_t> buffer(size / 8 + 1);
  auto* record = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(buffer.data());
  // When the first call found nothing, size stays 0 and no buffer is passed, so this call fails
  // and its error code is recorded.
  if (!GetUrlCacheEntryInfoExA(url.c_str(), size ? record : nullptr, &size, nullptr, nullptr, nullptr, 0)) {
    found.code = GetLastError();
    return found;
  }
  // The strings are copied into the result while buffer, which holds the record, is still alive.
  found.local_file = record->lpszLocalFileName;
  found.header_info = record->lpHeaderInfo;
  found.extension = record->lpszFileExtension;
  // Joins the two 32-bit halves into one size.
  found.size = (uint64_t{record->dwSizeHigh} << 32) | record->dwSizeLow;
  found.last_modified = TicksOf(record->LastModifiedTime);
  found.expire = TicksOf(record->ExpireTime);
  found.last_access = TicksOf(record->LastAccessTime);
  found.last_sync = TicksOf(record->LastSyncTime);
  found.use_count = record->dwUseCount;
  found.source = SnaphookGetLastEntrySource();
  return found;
}

// The counterpart of TicksOf for Unix seconds, so expected times can be written as seconds; for
// example, Ticks(1765000600) is what an expiry of 1765000000 plus 600 reads as.
uint64_t Ticks(int64_t unix_seconds) { return uint64_t(unix_seconds) * kTicksPerSecond + kUnixEpochTicks; }

class BrowserCacheTest : public ScratchStoreTest {
protected:
  // Both caches sit under the scratch home in each browser's folder layout; bodies_ is where
  // written-out bodies are expected.
  fs::path chromium_ = scratch_ / "home/.cache/chromium/Default/Cache/Cache_Data";
  fs::path firefox_ = scratch_ / "home/.cache/mozilla/firefox/abc.default-esr/cache2";
  fs::path bodies_ = scratch_ / "xdg/snaphook/browser";
  ScopedEnv xdg_{"XDG_CACHE_HOME", (scratch_ / "xdg").string()};
  // Declared after chromium_ and firefox_, so both are built first and the colon-separated list
  // can name them.
  ScopedEnv caches_{"SNAPHOOK_BROWSER_CACHES", chromium_.string() + ":" + firefox_.string()};

  void SetUp() override {
    // The entries subfolder belongs to the Firefox layout; the FIFO test places an entry file
    // there directly.
    fs::create_directories(chromium_);
    fs::create_directories(firefox_ / "entries");
    // The cache set is a process-wide singleton, so it is reset before each test to drop what
    // earlier tests loaded.
    BrowserCaches::Instance().Reset();
  }
  // A new process knows only what the index on disk says.
  static void NewProcess() { BrowserCaches::Instance().Reset(); }
};

// Last-Modified and max-age=600 feed the entry's last_modified and expire; response_time ranks
// entries of the same URL against each other.
CachedResponse Picture(std::string body, int64_t response_time = 1765000000, std::string type = "image/jpeg") {
  return CachedResponse{.headers = {{"Content-Type", std::move(type)},
                                    {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"},
                                    {"Cache-Control", "max-age=600"}},
                        .body = std::move(body),
                        .response_time = response_time};
}

TEST_F(BrowserCacheTest, BothBrowsersAnswerWithAWrittenOutBodyAndTheEntryFields) {
  // A JPEG signature followed by 5000 filler bytes, which gives the size checks a length well away
  // from zero.
  const std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(5000, 'j');
  // The key carries the URL with its query and a partition site; the lookup below adds a fragment,
  // which must not prevent the match.
  chromium_cache::Write(chromium_, chromium_cache::Key("http://pics.example/a/cat.jpg?size=2", "http://pics.example"),
                        Picture(jpeg));
  firefox_cache::Write(firefox_, firefox_cache::Key("http://pics.example/dog", "http://pics.example"),
                       Picture("GIF89a-dog", 1765000000, "image/gif"), {.fetch_count = 4, .expiration = 1766000000});

  const Found cat = Lookup("http://pics.example/a/cat.jpg?size=2#fragment");
  ASSERT_EQ(cat.code, 0u);
  // Each body sits in its own folder under bodies_ and is named after the URL's last path segment.
  EXPECT_EQ(fs::path(cat.local_file).parent_path().parent_path(), bodies_);
  EXPECT_EQ(fs::path(cat.local_file).filename(), "cat.jpg");
  EXPECT_EQ(ScratchDir::ReadFile(cat.local_file), jpeg);
  EXPECT_EQ(cat.size, jpeg.size());
  EXPECT_EQ(cat.extension, "jpg");
  EXPECT_EQ(cat.last_modified, Ticks(784111777));
  EXPECT_EQ(cat.last_sync, Ticks(1765000000));
  // expire is response_time plus max-age: 1765000000 + 600.
  EXPECT_EQ(cat.expire, Ticks(1765000600));
  // The header text contains a status line followed by the stored Content-Type.
  EXPECT_NE(cat.header_info.find("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n"), std::string::npos);
  EXPECT_EQ(cat.source, "chromium Default (" + chromium_.string() + ")");

  const Found dog = Lookup("http://pics.example/dog");
  ASSERT_EQ(dog.code, 0u);
  // The URL's last segment has no extension, so the name takes one from image/gif.
  EXPECT_EQ(fs::path(dog.local_file).filename(), "dog.gif");
  EXPECT_EQ(ScratchDir::ReadFile(dog.local_file), "GIF89a-dog");
  EXPECT_EQ(dog.use_count, 4u);
  EXPECT_EQ(dog.expire, Ticks(1766000000));
  EXPECT_EQ(dog.last_access, Ticks(1765000100));
  EXPECT_EQ(dog.source, "firefox abc.default-esr (" + firefox_.string() + ")");

  // A URL that is in neither cache fails with the code for a missing entry.
  EXPECT_EQ(Lookup("http://pics.example/none.jpg").code, ERROR_FILE_NOT_FOUND);
}

TEST_F(BrowserCacheTest, ChromiumLastUseComesFromItsIndexElseTheFileTime) {
  const std::string used = chromium_cache::Key("http://pics.example/used.jpg");
  const std::string other = chromium_cache::Key("http://pics.example/other.jpg");
  chromium_cache::Write(chromium_, used, Picture("used"));
  const fs::path other_file = chromium_cache::Write(chromium_, other, Picture("other"));
  const timespec when[2] = {{1765001234, 0}, {1765001234, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other_file.c_str(), when, 0), 0);
  // Only used is in the index, with its own last-use time; other falls back to the modification
  // time set above.
  chromium_cache::WriteIndex(chromium_, {{used, 1765009999}});
  EXPECT_EQ(Lookup("http://pics.example/used.jpg").last_access, Ticks(1765009999));
  EXPECT_EQ(Lookup("http://pics.example/other.jpg").last_access, Ticks(1765001234));
}

TEST_F(BrowserCacheTest, WithoutBrowserCachesNothingIsCreated) {
  // An empty list and no HOME leave nothing to discover, and a lookup must not even create the
  // bodies folder under XDG_CACHE_HOME.
  ScopedEnv caches{"SNAPHOOK_BROWSER_CACHES", ""};
  ScopedEnv home{"HOME", std::nullopt};
  EXPECT_EQ(Lookup("http://pics.example/a.jpg").code, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(scratch_ / "xdg"));
  EXPECT_TRUE(BrowserCaches::Instance().Sources().empty());
}

TEST_F(BrowserCacheTest, LongKeysNeedASecondReadAndAreFound) {
  // The 3000 extra characters make the key longer than the first read of an entry covers, per the
  // test's name.
  const std::string url = "http://pics.example/long.jpg?q=" + std::string(3000, 'k');
  chromium_cache::Write(chromium_, chromium_cache::Key(url, "http://site.example"), Picture("chromium long"));
  CachedResponse https = Picture("firefox long");
  // The padding header pushes Firefox's metadata past the first read as well.
  https.headers.emplace_back("X-Padding", std::string(6000, 'p'));  // metadata beyond the first read
  // The Firefox key ends in an extra &f, so each lookup can be answered by only one browser.
  firefox_cache::Write(firefox_, firefox_cache::Key(url + "&f", "http://site.example"), https);
  EXPECT_EQ(ScratchDir::ReadFile(Lookup(url).local_file), "chromium long");
  EXPECT_EQ(ScratchDir::ReadFile(Lookup(url + "&f").local_file), "firefox long");
}

TEST_F(BrowserCacheTest, OwnStoreAnswersFirst) {
  chromium_cache::Write(chromium_, chromium_cache::Key("http://pics.example/a.jpg"), Picture("from chromium"));
  // Both sources hold the URL; the entry added through UrlCacheStore must win.
  UrlCacheStore{}.Add("http://pics.example/a.jpg", scratch_.WriteFile("mine.jpg", "from our store"));
  const Found found = Lookup("http://pics.example/a.jpg");
  ASSERT_EQ(found.code, 0u);
  EXPECT_EQ(ScratchDir::ReadFile(found.local_file), "from our store");
  // rfind at position 0 is a prefix check on the source label.
  EXPECT_EQ(found.source.rfind("snaphook URL cache", 0), 0u);
}

TEST_F(BrowserCacheTest, NewestResponseWinsAcrossPartitionsAndBrowsers) {
  const std::string url = "http://cdn.example/shared.png";
  // The same URL in three partitions across both browsers. The latest response_time, 1765000300,
  // picks chromium b over 1765000200 and 1765000100.
  chromium_cache::Write(chromium_, chromium_cache::Key(url, "http://a.example"), Picture("chromium a", 1765000100));
  chromium_cache::Write(chromium_, chromium_cache::Key(url, "http://b.example"), Picture("chromium b", 1765000300));
  firefox_cache::Write(firefox_, firefox_cache::Key(url, "http://a.example"), Picture("firefox a", 1765000200));
  Found found = Lookup(url);
  ASSERT_EQ(found.code, 0u);
  EXPECT_EQ(ScratchDir::ReadFile(found.local_file), "chromium b");

  // A newer entry that cannot answer does not hide the older ones.
  firefox_cache::Write(firefox_, firefox_cache::Key(url, "http://c.example"), Picture("firefox c", 1765000900),
                       {.still_being_written = true});
  // firefox c is the newest at 1765000900 but still being written; after a fresh start the lookup
  // passes over it and still answers with chromium b.
  NewProcess();
  found = Lookup(url);
  ASSERT_EQ(found.code, 0u);
  EXPECT_EQ(ScratchDir::ReadFile(found.local_file), "chromium b");
}

TEST_F(BrowserCacheTest, EntriesThatCannotAnswerAreNotCached) {
  struct Case {
    const char* name;
    std::function<void(const std::string& url)> write;
  };
  // Each writer makes one entry the lookup must pass over: incomplete, failing a checksum,
  // truncated, a redirect, an error status, a sparse companion file, an undecodable body, or a
  // request that was not a GET.
  const Case cases[] = {
      {"chromium-writing.jpg", [&](auto& url) { chromium_cache::Write(chromium_, chromium_cache::Key(url), Picture("x"), {.still_being_written = true}); }},
      {"chromium-crc.jpg", [&](auto& url) { chromium_cache::Write(chromium_, chromium_cache::Key(url), Picture("x"), {.bad_body_crc = true}); }},
      {"chromium-truncated.jpg", [&](auto& url) { chromium_cache::Write(chromium_, chromium_cache::Key(url), Picture("x"), {.truncated_flag = true}); }},
      {"chromium-redirect.jpg", [&](auto& url) {
         // A 301 with a Location header and no body.
         chromium_cache::Write(chromium_, chromium_cache::Key(url),
                               {.status_line = "HTTP/1.1 301 Moved Permanently", .headers = {{"Location", "/x.jpg"}}});
       }},
      {"chromium-404.jpg", [&](auto& url) {
         CachedResponse missing = Picture("<html>not found</html>", 1765000000, "text/html");
         missing.status_line = "HTTP/1.1 404 Not Found";
         chromium_cache::Write(chromium_, chromium_cache::Key(url), missing);
       }},
      {"chromium-sparse.jpg", [&](auto& url) {
         const fs::path entry = chromium_cache::Write(chromium_, chromium_cache::Key(url), Picture("x"));
         std::string sparse = entry.filename().string();
         // The sibling's name is the entry file's name with its last character replaced by s.
         sparse.back() = 's';
         // WriteFile takes a path relative to the scratch folder.
         scratch_.WriteFile(fs::relative(entry.parent_path() / sparse, scratch_.path()).string(), "ranges");
       }},
      {"chromium-undecodable.svg", [&](auto& url) {
         CachedResponse svg = Picture("not gzip at all", 1765000000, "image/svg+xml");
         // Declares gzip over a body that is not gzip, so decoding must fail.
         svg.headers.emplace_back("Content-Encoding", "gzip");
         chromium_cache::Write(chromium_, chromium_cache::Key(url), svg);
       }},
      {"firefox-writing.jpg", [&](auto& url) { firefox_cache::Write(firefox_, firefox_cache::Key(url), Picture("x"), {.still_being_written = true}); }},
      {"firefox-chunk.jpg", [&](auto& url) { firefox_cache::Write(firefox_, firefox_cache::Key(url), Picture("x"), {.bad_chunk_hash = true}); }},
      {"firefox-post.jpg", [&](auto& url) { firefox_cache::Write(firefox_, firefox_cache::Key(url), Picture("x"), {.method = "POST"}); }},
  };
  // Every entry is written before the first lookup, so all of them are present when the folders
  // are first read.
  for (const Case& c : cases) c.write("http://pics.example/" + std::string(c.name));
  for (const Case& c : cases) {
    EXPECT_EQ(Lookup("http://pics.example/" + std::string(c.name)).code, ERROR_FILE_NOT_FOUND) << c.name;
  }
}

TEST_F(BrowserCacheTest, OnlyRegularEntryFilesAreReadNeverLinksOrFifos) {
  // A link in the browser's folder is not followed, a FIFO named like an entry does not block.
  const fs::path elsewhere = scratch_ / "elsewhere";
  const std::string linked_key = chromium_cache::Key("http://pics.example/linked.jpg");
  // The real entry is written outside the cache, and only a symlink with its name is placed in
  // Chromium's folder.
  const fs::path real = chromium_cache::Write(elsewhere, linked_key, Picture("linked"));
  fs::create_symlink(real, chromium_ / real.filename());
  const std::string fifo_key = firefox_cache::Key("http://pics.example/fifo.jpg");
  // A FIFO with the entry's exact file name. Opening it for reading would block with no writer, so
  // a lookup that opened it would hang.
  ASSERT_EQ(::mkfifo((firefox_ / "entries" / firefox::EntryFileName(fifo_key)).c_str(), 0600), 0);
  EXPECT_EQ(Lookup("http://pics.example/linked.jpg").code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Lookup("http://pics.example/fifo.jpg").code, ERROR_FILE_NOT_FOUND);
  const std::vector<BrowserSourceStatus> sources = BrowserCaches::Instance().Sources();
  ASSERT_EQ(sources.size(), 2u);
  // Neither the link nor the FIFO counts as an entry of its source.
  EXPECT_EQ(sources[0].entries, 0u);
  EXPECT_EQ(sources[1].entries, 0u);
}

TEST_F(BrowserCacheTest, EncodedBodiesAreDecodedAndNamedFromTheirType) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>";
  std::string gzip(compressBound(svg.size()) + 32, '\0');
  z_stream stream{};
  // windowBits 31 is 15 plus 16, which makes zlib write a gzip wrapper; compressBound + 32 leaves
  // room for its header and trailer.
  deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(svg.data()));
  stream.avail_in = static_cast<uInt>(svg.size());
  stream.next_out = reinterpret_cast<Bytef*>(gzip.data());
  stream.avail_out = static_cast<uInt>(gzip.size());
  // A single Z_FINISH call is enough because the output buffer can hold the whole result;
  // total_out is then the compressed length.
  deflate(&stream, Z_FINISH);
  gzip.resize(stream.total_out);
  deflateEnd(&stream);
  CachedResponse response = Picture(gzip, 1765000000, "image/svg+xml");
  response.headers.emplace_back("Content-Encoding", "gzip");
  firefox_cache::Write(firefox_, firefox_cache::Key("http://pics.example/draw?id=3"), response);
  const Found found = Lookup("http://pics.example/draw?id=3");
  ASSERT_EQ(found.code, 0u);
  EXPECT_EQ(ScratchDir::ReadFile(found.local_file), svg);
  // size is the decoded length, not the stored gzip length.
  EXPECT_EQ(found.size, svg.size());
  // The name comes from the URL's last segment, draw, without its query, and the extension from
  // image/svg+xml.
  EXPECT_EQ(fs::path(found.local_file).filename(), "draw.svg");
}

TEST_F(BrowserCacheTest, ABodyChromiumStoredCompressedIsDecoded) {
  const std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(3000, 'q');
  std::string stored(ZSTD_compressBound(jpeg.size()), '\0');
  // ZSTD_compress returns the compressed length, and the buffer is cut to that length.
  stored.resize(ZSTD_compress(stored.data(), stored.size(), jpeg.data(), jpeg.size(), 1));
  // No Content-Encoding header is set, yet the lookup must return the decompressed JPEG.
  chromium_cache::Write(chromium_, chromium_cache::Key("http://pics.example/z.jpg"), Picture(stored));
  const Found found = Lookup("http://pics.example/z.jpg");
  ASSERT_EQ(found.code, 0u);
  EXPECT_EQ(ScratchDir::ReadFile(found.local_file), jpeg);
}

TEST_F(BrowserCacheTest, AnUnchangedEntryIsWrittenOnceAndAChangedOneInPlace) {
  const std::string url = "http://pics.example/a.jpg";
  chromium_cache::Write(chromium_, chromium_cache::Key(url), Picture("first"));
  const Found first = Lookup(url);
  ASSERT_EQ(first.code, 0u);
  struct stat before {};
  ASSERT_EQ(::stat(first.local_file.c_str(), &before), 0);

  NewProcess();
  const Found again = Lookup(url);
  struct stat after {};
  ASSERT_EQ(::stat(again.local_file.c_str(), &after), 0);
  // The same path, the same inode and the same modification time show that the body was not
  // written again after the restart.
  EXPECT_EQ(again.local_file, first.local_file);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // A new response for the same key, with a later time and a different body.
  chromium_cache::Write(chromium_, chromium_cache::Key(url), Picture("second, longer", 1765000500));
  NewProcess();
  const Found changed = Lookup(url);
  // Changed content is written to the same path as before.
  EXPECT_EQ(changed.local_file, first.local_file);
  EXPECT_EQ(ScratchDir::ReadFile(changed.local_file), "second, longer");
}

TEST_F(BrowserCacheTest, TheSecondCallOfTheSizeProtocolDoesNotLookAgain) {
  const std::string url = "http://pics.example/a.jpg";
  const fs::path entry = chromium_cache::Write(chromium_, chromium_cache::Key(url), Picture("body"));
  DWORD size = 0;
  // Without a buffer, the call fails but reports the size it needs.
  EXPECT_FALSE(GetUrlCacheEntryInfoExA(url.c_str(), nullptr, &size, nullptr, nullptr, nullptr, 0));
  ASSERT_GT(size, 0u);
  fs::remove(entry);  // the browser drops it between the two calls
  std::vector<uint64_t> buffer(size / 8 + 1);
  // The second call succeeds from what the first one found, even though the entry file is gone by
  // now.
  EXPECT_TRUE(GetUrlCacheEntryInfoExA(url.c_str(), reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(buffer.data()), &size,
                                      nullptr, nullptr, nullptr, 0));
}

TEST_F(BrowserCacheTest, ADamagedIndexIsRebuilt) {
  const std::string url = "http://pics.example/a.jpg";
  chromium_cache::Write(chromium_, chromium_cache::Key(url), Picture("body"));
  ASSERT_EQ(Lookup(url).code, 0u);
  NewProcess();
  // The index's -wal and -shm side files are removed, so only the damaged main file is left for
  // the next open.
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(bodies_ / (std::string("index.sqlite") + suffix));
  // 8192 bytes of Z are not a database; the lookup must replace the file and still answer.
  scratch_.WriteFile(fs::relative(bodies_ / "index.sqlite", scratch_.path()).string(), std::string(8192, 'Z'));
  const Found found = Lookup(url);
  ASSERT_EQ(found.code, 0u);
  EXPECT_EQ(ScratchDir::ReadFile(found.local_file), "body");
  // A rebuilt file begins with the header string SQLite writes at the start of every database.
  EXPECT_EQ(ScratchDir::ReadFile(bodies_ / "index.sqlite").substr(0, 15), "SQLite format 3");
}

TEST_F(BrowserCacheTest, NewEntriesAreSeenOnceTheFolderChangedAndASecondPassed) {
  chromium_cache::Write(chromium_, chromium_cache::Key("http://pics.example/a.jpg"), Picture("a"));
  // This first lookup reads both caches' folders; b and c are written afterwards.
  ASSERT_EQ(Lookup("http://pics.example/a.jpg").code, 0u);
  chromium_cache::Write(chromium_, chromium_cache::Key("http://pics.example/b.jpg"), Picture("b"));
  firefox_cache::Write(firefox_, firefox_cache::Key("http://pics.example/c.jpg"), Picture("c"));
  // Waits just over a second, so the folders' change is old enough to be picked up, as the test's
  // name requires.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Lookup("http://pics.example/b.jpg").code, 0u);
  EXPECT_EQ(Lookup("http://pics.example/c.jpg").code, 0u);
}

TEST_F(BrowserCacheTest, AnEntryCompletedInPlaceIsFoundAlthoughItsFolderDidNotChange) {
  // Firefox writes the body first and the key (in the metadata) last, into the same file.
  const std::string url = "http://pics.example/slow.jpg";
  const std::string key = firefox_cache::Key(url);
  // Written with still_being_written, the entry has its body but cannot answer yet.
  const fs::path file = firefox_cache::Write(firefox_, key, Picture("slow body"), {.still_being_written = true});
  EXPECT_EQ(Lookup(url).code, ERROR_FILE_NOT_FOUND);
  struct stat folder_before {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &folder_before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Rewrites the same file as a complete entry without touching the folder.
  firefox_cache::Write(firefox_, key, Picture("slow body"));
  struct stat folder_after {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &folder_after), 0);
  // An unchanged nanosecond modification time shows the folder did not change, so only a recheck
  // of the already known file can find the entry.
  ASSERT_EQ(folder_after.st_mtim.tv_nsec, folder_before.st_mtim.tv_nsec);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const Found found = Lookup(url);
  ASSERT_EQ(found.code, 0u);
  EXPECT_EQ(ScratchDir::ReadFile(found.local_file), "slow body");
}

TEST_F(BrowserCacheTest, AnUnreadableCacheIsAWarningNotAFailure) {
  const fs::path missing = scratch_ / "no-such-cache";
  // The missing folder comes first in the list, so sources[0] is the missing one and sources[1] is
  // Chromium.
  ScopedEnv caches{"SNAPHOOK_BROWSER_CACHES", missing.string() + ":" + chromium_.string()};
  chromium_cache::Write(chromium_, chromium_cache::Key("http://pics.example/a.jpg"), Picture("a"));
  EXPECT_EQ(Lookup("http://pics.example/a.jpg").code, 0u);
  // b was never written. The missing source only adds a warning and does not keep the other source
  // from answering.
  EXPECT_EQ(Lookup("http://pics.example/b.jpg").code, ERROR_FILE_NOT_FOUND);
  const std::vector<BrowserSourceStatus> sources = BrowserCaches::Instance().Sources();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_FALSE(sources[0].warning.empty());
  EXPECT_EQ(sources[1].entries, 1u);
  EXPECT_EQ(sources[1].warning, "");
}

TEST_F(BrowserCacheTest, DiscoveryFindsProfilesInTheUsualPlaces) {
  // With the list unset, HOME set and XDG_CACHE_HOME unset, caches must be found by searching
  // under HOME.
  ScopedEnv caches{"SNAPHOOK_BROWSER_CACHES", std::nullopt};
  ScopedEnv home{"HOME", (scratch_ / "home").string()};
  ScopedEnv xdg{"XDG_CACHE_HOME", std::nullopt};
  // Folders for a Chrome profile, a Brave Flatpak install and a Firefox Snap, beside the fixture's
  // Chromium and Firefox folders.
  fs::create_directories(scratch_ / "home/.cache/google-chrome/Profile 1/Cache/Cache_Data");
  fs::create_directories(scratch_ / "home/.var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser/Default/Cache/Cache_Data");
  fs::create_directories(scratch_ / "home/snap/firefox/common/.cache/mozilla/firefox/x.default/cache2/entries");
  chromium_cache::Write(chromium_, chromium_cache::Key("http://pics.example/a.jpg"), Picture("a"));
  std::vector<std::string> labels;
  for (const BrowserSourceStatus& status : BrowserCaches::Instance().Sources()) labels.push_back(status.source.label);
  // Each label joins the browser, with flatpak or snap in parentheses for those installs, and the
  // profile folder; the order is compared as a whole.
  EXPECT_EQ(labels, (std::vector<std::string>{"chromium Default", "google-chrome Profile 1", "firefox abc.default-esr",
                                              "brave (flatpak) Default", "firefox (snap) x.default"}));
  const Found found = Lookup("http://pics.example/a.jpg");
  ASSERT_EQ(found.code, 0u);
  // With XDG_CACHE_HOME unset, bodies go under HOME/.cache/snaphook/browser.
  EXPECT_EQ(fs::path(found.local_file).parent_path().parent_path(), scratch_ / "home/.cache/snaphook/browser");
}

TEST_F(BrowserCacheTest, PruneRemovesBodiesUnusedForThirtyDays) {
  chromium_cache::Write(chromium_, chromium_cache::Key("http://pics.example/old.jpg"), Picture("old"));
  chromium_cache::Write(chromium_, chromium_cache::Key("http://pics.example/new.jpg"), Picture("new"));
  const Found old_body = Lookup("http://pics.example/old.jpg");
  const Found new_body = Lookup("http://pics.example/new.jpg");
  // 31 days back, past the thirty days the test's name gives for kPruneAge.
  const timespec long_ago[2] = {{std::time(nullptr) - 31 * 86400, 0}, {std::time(nullptr) - 31 * 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old_body.local_file.c_str(), long_ago, 0), 0);
  scratch_.WriteFile("unrelated/keep.txt", "x");
  const PruneResult result = PruneBrowserBodies(bodies_, kPruneAge);
  // Only one body is old enough. Its folder goes with it, while the new body and the index remain.
  EXPECT_EQ(result.removed, 1u);
  EXPECT_FALSE(fs::exists(old_body.local_file));
  EXPECT_FALSE(fs::exists(fs::path(old_body.local_file).parent_path()));
  EXPECT_TRUE(fs::exists(new_body.local_file));
  EXPECT_TRUE(fs::exists(bodies_ / "index.sqlite"));
  // A pruned body is written out again on its next use.
  NewProcess();
  // After a restart the lookup answers again with a freshly written body.
  const Found again = Lookup("http://pics.example/old.jpg");
  ASSERT_EQ(again.code, 0u);
  EXPECT_EQ(ScratchDir::ReadFile(again.local_file), "old");
}

}  // namespace
