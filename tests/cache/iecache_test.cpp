/*
 * Tests TIECache, which looks URLs up through the cache service library and holds the fields of
 * the last entry found. The filter cases check how an option set maps to a mask. The other cases
 * load the library, fill a scratch store with the snaphook-cache tool, and check what LookupEntry
 * returns and leaves in the record for hits, misses, changed stores and damaged indexes. The
 * fixture fixes TZ at UTC0, so date-times compare with kJuly1st2024NoonUtc.
 */
#include "cache/IECache.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/inetcache/wininet.h"
#include "tests/cache/cache_tool_runner.h"
#include "tests/platform/inetcache/store_fixture.h"

namespace snaphook {
namespace {

namespace fs = std::filesystem;
using testing::CacheWithTool;
using testing::ScopedEnv;

constexpr time_t kJuly1st2024Noon = 1719835200;  // 2024-07-01 12:00:00 UTC
constexpr double kJuly1st2024NoonUtc = 45474.5;  // the same as a date-time

// Each option adds its own flag to the mask, and an empty set gives 0. FilterOptions hands back
// exactly the set that was assigned.
TEST(TIECacheFilter, MaskIsTheSumOfTheMembersFlags) {
  using enum TFilterOption;
  const struct {
    TFilterOptions options;
    uint32_t mask;
  } cases[] = {
      {{}, 0},
      {TIECache::DefaultFilterOptions(), 0x00300035},
      {{NORMAL_ENTRY, STABLE_ENTRY, STICKY_ENTRY, COOKIE_ENTRY, URLHISTORY_ENTRY, TRACK_OFFLINE_ENTRY,
        TRACK_ONLINE_ENTRY, SPARSE_ENTRY, OCX_ENTRY},
       0x00330037},
      {{STABLE_ENTRY}, 0x00000002},
      {{SPARSE_ENTRY}, 0x00010000},
      {{OCX_ENTRY, COOKIE_ENTRY}, 0x00120000},
  };
  // A fresh record for each case, so no earlier assignment leaks into the mask.
  for (const auto& c : cases) {
    TIECache cache;
    cache.SetFilterOptions(c.options);
    EXPECT_EQ(cache.FilterMask(), c.mask);
    EXPECT_EQ(cache.FilterOptions(), c.options);
  }
}

// The constructor stores the default set without computing its mask, which stays 0 until
// SetFilterOptions runs. Code that needs the mask must assign the options first, as the consumer
// program does.
TEST(TIECacheFilter, ConstructionSetsTheDefaultSetButLeavesTheMaskToTheAssignment) {
  TIECache cache;
  EXPECT_EQ(cache.FilterOptions(), TIECache::DefaultFilterOptions());
  EXPECT_EQ(cache.FilterMask(), 0u);
  EXPECT_EQ(cache.SearchPattern(), TSearchPattern::spAll);
}

// Each case runs in its own process, so nothing here has touched TIECache yet.
TEST(TIECacheStartup, ProbeLoadsTheLibraryWhenTheProgramStarts) {
  // RTLD_NOLOAD never loads anything: it returns a handle only if the library is already in the
  // process, so non-null shows the start-up probe loaded it.
  void* already_loaded = dlopen(SNAPHOOK_INETCACHE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(already_loaded, nullptr);
  // A successful NOLOAD still counts a reference, which dlclose gives back.
  if (already_loaded) dlclose(already_loaded);
}

class TIECacheTest : public testing::ScratchStoreTest {
protected:
  // Every case needs the library; a failed load stops the case before anything uses a record.
  void SetUp() override { ASSERT_TRUE(TIECache::LoadCacheLibrary()) << "the service library was not found"; }

  // Writes the picture under downloads/ and sets both its access and modification times to
  // modified, so the entry's LastModifiedTime is known in advance.
  std::string Picture(const std::string& name, const std::string& bytes, time_t modified = kJuly1st2024Noon) {
    const fs::path file = scratch_.WriteFile("downloads/" + name, bytes);
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    return file.string();
  }

  // Held for the whole case, so every date-time is computed in UTC.
  ScopedEnv tz_{"TZ", "UTC0"};
};

// A hit fills every field: the cached copy's path with the original name and size, a normal entry
// type, zero counters and the file's modification time. It also keeps the header text unchanged
// and gives the extension without its dot.
TEST_F(TIECacheTest, CachedUrlFillsTheWholeRecord) {
  const std::string url = "http://pics.example/2024/beach.jpg?size=large";
  const std::string local = CacheWithTool(url, Picture("beach.jpg", std::string(4321, 'b')), "HTTP/1.1 200 OK\r\n");
  TIECache cache;
  EXPECT_TRUE(cache.LibraryFound());

  ASSERT_EQ(cache.LookupEntry(url), 0u);
  EXPECT_EQ(cache.SourceUrlName(), url);
  EXPECT_EQ(cache.LocalFileName(), local);
  EXPECT_TRUE(fs::path{local}.is_absolute());
  EXPECT_EQ(fs::path{local}.filename(), "beach.jpg");
  EXPECT_EQ(fs::file_size(local), 4321u);
  EXPECT_EQ(cache.CacheEntryType(), inetcache::NORMAL_CACHE_ENTRY);
  EXPECT_EQ(cache.UseCount(), 0u);
  EXPECT_EQ(cache.HitRate(), 0u);
  EXPECT_EQ(cache.EntrySize(), 4321u) << "the high size part is 0, so the size is the low part";
  EXPECT_DOUBLE_EQ(cache.LastModifiedTime(), kJuly1st2024NoonUtc);
  // Added moments ago (the test machine's clock is after 2024).
  EXPECT_GT(cache.LastAccessTime(), kJuly1st2024NoonUtc);
  // On a fresh entry, the sync time equals the access time.
  EXPECT_DOUBLE_EQ(cache.LastSyncTime(), cache.LastAccessTime());
  EXPECT_EQ(cache.HeaderInfo(), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(cache.FileExtension(), "jpg");
  EXPECT_EQ(cache.ExemptDelta(), 0u);
}

// A miss returns the service's code 2 and leaves whatever the record held. After a hit, the old
// fields therefore survive a later miss, and only ClearEntry empties them.
TEST_F(TIECacheTest, UncachedUrlReturnsTheServiceCodeAndKeepsTheRecord) {
  TIECache cache;
  EXPECT_EQ(cache.LookupEntry("http://pics.example/none.jpg"), 2u) << "empty store";
  EXPECT_EQ(cache.LocalFileName(), "");

  const std::string url = "http://pics.example/kept.png";
  const std::string local = CacheWithTool(url, Picture("kept.png", "png bytes"), "H: 1");
  ASSERT_EQ(cache.LookupEntry(url), 0u);
  // This miss follows a hit; the fields checked below still come from that hit.
  EXPECT_EQ(cache.LookupEntry("http://pics.example/none.jpg"), 2u);
  EXPECT_EQ(cache.SourceUrlName(), url);
  EXPECT_EQ(cache.LocalFileName(), local);
  EXPECT_EQ(cache.EntrySize(), 9u);
  EXPECT_DOUBLE_EQ(cache.LastModifiedTime(), kJuly1st2024NoonUtc);
  EXPECT_EQ(cache.HeaderInfo(), "H: 1");
  EXPECT_EQ(cache.FileExtension(), "png");

  cache.ClearEntry();
  EXPECT_EQ(cache.SourceUrlName(), "");
  EXPECT_EQ(cache.LocalFileName(), "");
  EXPECT_EQ(cache.EntrySize(), 0u);
  EXPECT_EQ(cache.LastModifiedTime(), 0.0);
  EXPECT_EQ(cache.HeaderInfo(), "");
}

// The service keeps its connection to the index between lookups (an import
// resolves whole lists at once); it must never answer from an old state of
// the store, whatever other processes did to it meanwhile.
TEST_F(TIECacheTest, LookupsSeeWhatOtherProcessesDidToTheStoreMeanwhile) {
  const std::string url = "http://pics.example/changing.jpg";
  CacheWithTool("http://pics.example/other.jpg", Picture("other.jpg", "o"));
  TIECache cache;
  // The store already has an index from the other entry, so this miss comes from a working index.
  EXPECT_EQ(cache.LookupEntry(url), kLookupNotCached);
  const std::string first = CacheWithTool(url, Picture("first.jpg", "1"));
  ASSERT_EQ(cache.LookupEntry(url), 0u);
  EXPECT_EQ(cache.LocalFileName(), first);
  ASSERT_EQ(testing::RunCacheTool({"remove", url}).exit_code, 0);
  EXPECT_EQ(cache.LookupEntry(url), kLookupNotCached);
  // A store made anew under the same name (its index may even get the old
  // index's inode number).
  fs::remove_all(store_);
  const std::string second = CacheWithTool(url, Picture("second.jpg", "2"));
  ASSERT_EQ(cache.LookupEntry(url), 0u);
  EXPECT_EQ(cache.LocalFileName(), second);
  EXPECT_EQ(cache.EntrySize(), 1u);
}

// The same entry in four zones: the date-time moves by each zone's offset in July, so the
// rule-based CET zone counts summer time at two hours.
TEST_F(TIECacheTest, DateTimesAreInTheLocalTimeZone) {
  const std::string url = "http://pics.example/zone.jpg";
  CacheWithTool(url, Picture("zone.jpg", "z"));
  const struct {
    const char* tz;
    double hours_ahead_of_utc;
  } cases[] = {{"UTC0", 0}, {"EST5", -5}, {"IST-5:30", 5.5}, {"CET-1CEST,M3.5.0,M10.5.0/3", 2}};
  // Each pass makes a new record after TZ is set.
  for (const auto& c : cases) {
    ScopedEnv tz{"TZ", c.tz};
    TIECache cache;
    ASSERT_EQ(cache.LookupEntry(url), 0u);
    EXPECT_NEAR(cache.LastModifiedTime(), kJuly1st2024NoonUtc + c.hours_ahead_of_utc / 24, 1e-9) << c.tz;
  }
}

// A corrupt index gives ERROR_FILE_CORRUPT, which LookupOutcomeOf counts as an unusable cache, not
// a miss. The record keeps the fields of the last hit, and LastLookupProblem says what was wrong.
TEST_F(TIECacheTest, CorruptIndexFailsWithItsCodeAndKeepsTheRecord) {
  const std::string url = "http://pics.example/c.jpg";
  const std::string local = CacheWithTool(url, Picture("c.jpg", "c"));
  TIECache cache;
  ASSERT_EQ(cache.LookupEntry(url), 0u);
  for (const char* extra : {"index.sqlite-wal", "index.sqlite-shm"}) fs::remove(store_ / extra);
  // Overwrites the index with 8192 bytes of 0x01 once the sidecar files are gone, so no logged
  // pages can restore it.
  scratch_.WriteFile("store/index.sqlite", std::string(8192, '\x01'));

  EXPECT_EQ(cache.LookupEntry(url), inetcache::ERROR_FILE_CORRUPT);
  EXPECT_EQ(cache.LocalFileName(), local);
  EXPECT_EQ(LookupOutcomeOf(inetcache::ERROR_FILE_CORRUPT), LookupOutcome::kCacheUnusable);
  EXPECT_NE(cache.LastLookupProblem().find("is corrupt"), std::string::npos) << cache.LastLookupProblem();
}

// A damaged store is never "not cached".
TEST_F(TIECacheTest, TruncatedOrUnreadableIndexIsToldApartFromAnUncachedUrl) {
  const std::string url = "http://pics.example/t.jpg";
  CacheWithTool(url, Picture("t.jpg", "t"));
  for (const char* extra : {"index.sqlite-wal", "index.sqlite-shm"}) fs::remove(store_ / extra);
  TIECache cache;
  // A zero-length index must be called truncated rather than taken for an empty store.
  fs::resize_file(store_ / "index.sqlite", 0);  // cut to nothing beside its cached files
  uint32_t code = cache.LookupEntry(url);
  EXPECT_EQ(code, inetcache::ERROR_FILE_CORRUPT);
  EXPECT_EQ(LookupOutcomeOf(code), LookupOutcome::kCacheUnusable);
  EXPECT_NE(cache.LastLookupProblem().find("truncated"), std::string::npos) << cache.LastLookupProblem();
  fs::resize_file(store_ / "index.sqlite", 1000);  // cut inside its first page
  EXPECT_EQ(LookupOutcomeOf(cache.LookupEntry(url)), LookupOutcome::kCacheUnusable);
  // Unreadable for every user, root included: a folder where the index should be.
  fs::remove(store_ / "index.sqlite");
  // A directory cannot be opened as a database file whatever the user's rights, unlike a
  // permission change, which root gets past.
  fs::create_directory(store_ / "index.sqlite");
  code = cache.LookupEntry(url);
  EXPECT_EQ(LookupOutcomeOf(code), LookupOutcome::kCacheUnusable) << code;
  EXPECT_NE(code, kLookupNotCached);
  // A store without any index yet is simply empty.
  fs::remove_all(store_);
  EXPECT_EQ(cache.LookupEntry(url), kLookupNotCached);
  EXPECT_EQ(LookupOutcomeOf(kLookupNotCached), LookupOutcome::kNotCached);
}

}  // namespace
}  // namespace snaphook
