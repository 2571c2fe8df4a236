// Runs with SNAPHOOK_INETCACHE_LIB naming a file that does not exist, so the
// probe at start-up has failed before any test begins.

#include <gtest/gtest.h>

#include "cache/IECache.h"
#include "tests/cache/cache_tool_runner.h"
#include "tests/platform/inetcache/store_fixture.h"

namespace snaphook {
namespace {

using testing::ScopedEnv;

TEST(TIECacheWithoutLibrary, LookupReturns2AndClearEntryDoesNothing) {
  ASSERT_NE(std::getenv("SNAPHOOK_INETCACHE_LIB"), nullptr) << "run through ctest";
  TIECache cache;
  EXPECT_FALSE(cache.LibraryFound());
  EXPECT_FALSE(TIECache::LoadCacheLibrary());
  EXPECT_EQ(cache.LookupEntry("http://pics.example/photo.jpg"), 2u);
  cache.ClearEntry();
  EXPECT_EQ(cache.LocalFileName(), "");
}

TEST(TIECacheWithoutLibrary, LibraryWithoutAllEntryPointsIsNotUsable) {
  ASSERT_TRUE(std::filesystem::exists(SNAPHOOK_PARTIAL_INETCACHE));
  ScopedEnv library{"SNAPHOOK_INETCACHE_LIB", SNAPHOOK_PARTIAL_INETCACHE};
  EXPECT_FALSE(TIECache::LoadCacheLibrary());
  TIECache cache;
  EXPECT_EQ(cache.LookupEntry("http://pics.example/photo.jpg"), 2u);
}

class TIECacheRetry : public testing::ScratchStoreTest {};

TEST_F(TIECacheRetry, FailedProbeIsRetriedAndASuccessIsKept) {
  const std::string url = "http://pics.example/later.jpg";
  const std::string local = testing::CacheWithTool(url, scratch_.WriteFile("later.jpg", "jpeg").string());
  TIECache cache;
  EXPECT_EQ(cache.LookupEntry(url), 2u);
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
