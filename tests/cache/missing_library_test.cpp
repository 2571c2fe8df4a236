// Runs with SNAPHOOK_INETCACHE_LIB naming a file that does not exist, so the
// probe at start-up has failed before any test begins.

#include <gtest/gtest.h>

#include "cache/IECache.h"
#include "tests/cache/cache_tool_runner.h"
#include "tests/platform/inetcache/store_fixture.h"

namespace snaphook {
namespace {

using testing::ScopedEnv;

// A missing library is told apart from "not cached" (2).
TEST(TIECacheWithoutLibrary, LookupReturnsModNotFoundAndClearEntryDoesNothing) {
  // The case is meant for the ctest run that sets the variable; run any other way, it stops here
  // instead of failing below.
  ASSERT_NE(std::getenv("SNAPHOOK_INETCACHE_LIB"), nullptr) << "run through ctest";
  TIECache cache;
  // The probe already failed at start-up, and a new try fails too because the variable still names
  // the missing file.
  EXPECT_FALSE(cache.LibraryFound());
  EXPECT_FALSE(TIECache::LoadCacheLibrary());
  const uint32_t code = cache.LookupEntry("http://pics.example/photo.jpg");
  // kLookupNoLibrary is a code of its own, and LookupOutcomeOf files it with the unusable caches,
  // apart from kLookupNotCached.
  EXPECT_EQ(code, kLookupNoLibrary);
  EXPECT_EQ(LookupOutcomeOf(code), LookupOutcome::kCacheUnusable);
  EXPECT_NE(cache.LastLookupProblem().find("cannot be loaded"), std::string::npos) << cache.LastLookupProblem();
  EXPECT_NE(cache.LastLookupProblem().find("no-such-folder"), std::string::npos) << cache.LastLookupProblem();
  // ClearEntry works without the library and leaves the record empty.
  cache.ClearEntry();
  EXPECT_EQ(cache.LocalFileName(), "");
}

// A library with only the first two probed entry points is refused. Lookups then return
// kLookupLibraryTooOld and say that an entry point is lacking.
TEST(TIECacheWithoutLibrary, LibraryWithoutAllEntryPointsIsNotUsable) {
  ASSERT_TRUE(std::filesystem::exists(SNAPHOOK_PARTIAL_INETCACHE));
  // The variable names that library only for this case.
  ScopedEnv library{"SNAPHOOK_INETCACHE_LIB", SNAPHOOK_PARTIAL_INETCACHE};
  EXPECT_FALSE(TIECache::LoadCacheLibrary());
  TIECache cache;
  EXPECT_EQ(cache.LookupEntry("http://pics.example/photo.jpg"), kLookupLibraryTooOld);
  EXPECT_NE(cache.LastLookupProblem().find("lacks the entry point"), std::string::npos) << cache.LastLookupProblem();
}

class TIECacheRetry : public testing::ScratchStoreTest {};

// A failed probe is not final: the next LoadCacheLibrary tries again, and once it succeeds the
// library stays loaded after the variable goes back.
TEST_F(TIECacheRetry, FailedProbeIsRetriedAndASuccessIsKept) {
  const std::string url = "http://pics.example/later.jpg";
  const std::string local = testing::CacheWithTool(url, scratch_.WriteFile("later.jpg", "jpeg").string());
  TIECache cache;
  // The entry exists, yet without the library the lookup can only report kLookupNoLibrary.
  EXPECT_EQ(cache.LookupEntry(url), kLookupNoLibrary);
  {
    ScopedEnv library{"SNAPHOOK_INETCACHE_LIB", SNAPHOOK_INETCACHE_LIBRARY};
    EXPECT_TRUE(TIECache::LoadCacheLibrary());
  }
  // Settled: the environment no longer matters.
  EXPECT_TRUE(cache.LibraryFound());
  ASSERT_EQ(cache.LookupEntry(url), 0u);
  EXPECT_EQ(cache.LocalFileName(), local);
}

}  // namespace
}  // namespace snaphook
