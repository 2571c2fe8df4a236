/*
 * Exercises UrlCacheStore against a scratch folder named by SNAPHOOK_URLCACHE. Add copies a source
 * file into one of a few eight-character subfolders under a cache file name, numbering name
 * clashes, and records an entry in index.sqlite. Find, List and Remove read that entry back. Other
 * tests check that a replaced URL drops its old file and that a failed Add leaves nothing behind.
 * A corrupt index must be reported as ERROR_FILE_CORRUPT and left untouched. Concurrent writers
 * must not disturb a reader, and DefaultFolder picks its path from environment variables.
 */
#include "platform/inetcache/url_cache_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/platform/inetcache/store_fixture.h"

namespace snaphook::inetcache {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchDir;

class UrlCacheStoreTest : public testing::ScratchStoreTest {
protected:
  // Sources live under src/ in the scratch folder, outside the store, so any file found inside the
  // store is a copy made by Add.
  fs::path Source(const std::string& name, const std::string& bytes) { return scratch_.WriteFile("src/" + name, bytes); }

  // A cache subfolder name is exactly eight characters, each an upper-case letter or a digit.
  static bool IsSubfolderName(const std::string& name) {
    return name.size() == 8 && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") == std::string::npos;
  }

  // Collects the names of the store's direct subfolders.
  std::set<std::string> Subfolders() const {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(store_)) {
      // .incoming holds files being added, never cached ones.
      if (item.is_directory() && item.path().filename() != ".incoming") names.insert(item.path().filename().string());
    }
    return names;
  }
};

TEST_F(UrlCacheStoreTest, SameNamedUrlsGetNumberedCopiesInRandomSubfolders) {
  UrlCacheStore store;
  // Folder() reports the path the fixture put into SNAPHOOK_URLCACHE.
  EXPECT_EQ(store.Folder(), store_);
  const std::vector<std::string> expected = {"photo.jpg", "photo[1].jpg", "photo[2].jpg", "photo[3].jpg",
                                             "photo[4].jpg", "photo[5].jpg"};
  // Six URLs on different hosts all end in photo.jpg. The first keeps the plain name and the rest
  // get [1] to [5], even when they land in different subfolders.
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string content = "picture " + std::to_string(i);
    const UrlCacheEntry entry =
        store.Add("http://site" + std::to_string(i) + ".example/photo.jpg", Source("photo.jpg", content));
    EXPECT_EQ(entry.local_file.filename(), expected[i]);
    EXPECT_EQ(entry.local_file.parent_path().parent_path(), store_);
    EXPECT_TRUE(IsSubfolderName(entry.local_file.parent_path().filename().string()));
    EXPECT_EQ(ScratchDir::ReadFile(entry.local_file), content);
    EXPECT_EQ(entry.size, content.size());
    EXPECT_EQ(entry.file_extension, "jpg");
  }
  // A few sub-folders are shared by all entries.
  std::set<std::string> subfolders = Subfolders();
  // Six entries share at most four subfolders rather than getting one each.
  EXPECT_LE(subfolders.size(), 4u);
  for (const std::string& name : subfolders) EXPECT_TRUE(IsSubfolderName(name)) << name;
  EXPECT_EQ(store.List().size(), expected.size());
}

TEST_F(UrlCacheStoreTest, RecordsEveryFieldAndFindsItAgain) {
  const fs::path source = Source("a.png", "12345");
  // Setting the source's time 48 hours back makes the stored last-modified time clearly apart from
  // the "now" of access and sync.
  const auto modified = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(source, modified);
  UrlCacheStore store;
  const UrlCacheEntry added = store.Add("http://x.example/a.png?v=3", source, {.header_info = "HTTP/1.1 200 OK\r\n"});

  const std::optional<UrlCacheEntry> found = store.Find("http://x.example/a.png?v=3");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->source_url, "http://x.example/a.png?v=3");
  EXPECT_EQ(found->local_file, added.local_file);
  EXPECT_EQ(found->entry_type, NORMAL_CACHE_ENTRY);
  EXPECT_EQ(found->size, 5u);
  EXPECT_EQ(found->header_info, "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(found->file_extension, "png");
  EXPECT_EQ(found->expire, 0u);
  // The last-modified time is the source file's, the access and sync times are "now".
  EXPECT_LT(found->last_modified, found->last_access);
  EXPECT_EQ(found->last_access, found->last_sync);
  // Worked bound: the gap must be between 47 and 49 hours in ticks, which allows slack around the
  // 48 hours set above.
  EXPECT_GT(found->last_access - found->last_modified, 47ull * 3600 * kTicksPerSecond);
  EXPECT_LT(found->last_access - found->last_modified, 49ull * 3600 * kTicksPerSecond);

  // Lookup is by the exact URL, so the URL without its query is a different entry.
  EXPECT_FALSE(store.Find("http://x.example/a.png"));
}

TEST_F(UrlCacheStoreTest, ReplacingAnEntryKeepsOneEntryAndDropsTheOldFile) {
  UrlCacheStore store;
  const UrlCacheEntry first = store.Add("http://x.example/p.jpg", Source("p.jpg", "old"));
  const UrlCacheEntry second = store.Add("http://x.example/p.jpg", Source("p.jpg", "new"));
  // Adding the same URL again replaces the entry and deletes the first copy from disk.
  EXPECT_FALSE(fs::exists(first.local_file));
  EXPECT_EQ(ScratchDir::ReadFile(second.local_file), "new");
  ASSERT_EQ(store.List().size(), 1u);
  EXPECT_EQ(store.Find("http://x.example/p.jpg")->local_file, second.local_file);
}

TEST_F(UrlCacheStoreTest, RemoveDeletesEntryAndFile) {
  UrlCacheStore store;
  // Removing from a store that has no index yet reports false rather than throwing.
  EXPECT_FALSE(store.Remove("http://x.example/p.jpg")) << "no store yet";
  const UrlCacheEntry entry = store.Add("http://x.example/p.jpg", Source("p.jpg", "bytes"));
  EXPECT_TRUE(store.Remove("http://x.example/p.jpg"));
  EXPECT_FALSE(fs::exists(entry.local_file));
  EXPECT_FALSE(store.Find("http://x.example/p.jpg"));
  EXPECT_FALSE(store.Remove("http://x.example/p.jpg"));
}

TEST_F(UrlCacheStoreTest, FailedAddLeavesNothingBehind) {
  UrlCacheStore store;
  store.Add("http://x.example/kept.jpg", Source("kept.jpg", "k"));
  // A missing source, an empty URL and a directory given as the source each throw UrlCacheError.
  EXPECT_THROW(store.Add("http://x.example/p.jpg", scratch_ / "missing.jpg"), UrlCacheError);
  EXPECT_THROW(store.Add("", Source("p.jpg", "p")), UrlCacheError);
  EXPECT_THROW(store.Add("http://x.example/dir", scratch_.path()), UrlCacheError);
  ASSERT_EQ(store.List().size(), 1u);
  size_t files = 0;
  // The count covers the whole store, .incoming included, so a partial copy left by a failed Add
  // would show up as a second .jpg.
  for (const auto& item : fs::recursive_directory_iterator(store_)) files += item.path().extension() == ".jpg";
  EXPECT_EQ(files, 1u);
}

TEST_F(UrlCacheStoreTest, CorruptIndexIsReportedByNameAndLeftUntouched) {
  UrlCacheStore store;
  store.Add("http://x.example/p.jpg", Source("p.jpg", "bytes"));
  // The WAL and SHM side files are removed, so the overwritten main file is all SQLite can read.
  for (const char* extra : {"index.sqlite-wal", "index.sqlite-shm"}) fs::remove(store_ / extra);
  const std::string garbage(4096, '\x5a');
  scratch_.WriteFile("store/index.sqlite", garbage);

  // Every operation has to throw, including Add and Remove, which would write; none may rebuild
  // the index, and the last check proves its bytes are unchanged.
  for (const auto& operation : std::vector<std::function<void()>>{
           [&] { (void)store.Find("http://x.example/p.jpg"); },
           [&] { (void)store.List(); },
           [&] { (void)store.Add("http://x.example/q.jpg", Source("q.jpg", "q")); },
           [&] { (void)store.Remove("http://x.example/p.jpg"); },
       }) {
    try {
      operation();
      ADD_FAILURE() << "a corrupt index was accepted";
    } catch (const UrlCacheError& error) {
      EXPECT_EQ(error.code(), ERROR_FILE_CORRUPT);
      // The message must name the index file's full path.
      EXPECT_NE(std::string{error.what()}.find((store_ / "index.sqlite").string()), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(ScratchDir::ReadFile(store_ / "index.sqlite"), garbage);
}

// A reader loops over Find and List with fresh store objects while three writers each add eight
// entries from one shared source. Every entry has the same file name, photo.jpg, so the writers
// compete for numbers while the reader must never see an error.
TEST_F(UrlCacheStoreTest, ConcurrentWritersAndReadersNeverClash) {
  constexpr int kWriters = 3;
  constexpr int kEntriesPerWriter = 8;
  const fs::path source = Source("photo.jpg", "shared picture");
  std::atomic<bool> writing{true};
  std::atomic<int> reader_failures{0};
  std::thread reader([&] {
    while (writing) {
      try {
        (void)UrlCacheStore{}.Find("http://w0.example/0/photo.jpg");
        (void)UrlCacheStore{}.List();
      } catch (const UrlCacheError&) {
        ++reader_failures;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEntriesPerWriter; ++i) {
        // Host and path differ for each writer and step, so none of the 24 entries replaces
        // another.
        UrlCacheStore{}.Add("http://w" + std::to_string(w) + ".example/" + std::to_string(i) + "/photo.jpg", source);
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  reader.join();

  EXPECT_EQ(reader_failures, 0);
  const std::vector<UrlCacheEntry> entries = UrlCacheStore{}.List();
  ASSERT_EQ(entries.size(), size_t{kWriters * kEntriesPerWriter});
  std::set<std::string> names;
  for (const UrlCacheEntry& entry : entries) {
    names.insert(entry.local_file.filename().string());
    EXPECT_EQ(ScratchDir::ReadFile(entry.local_file), "shared picture");
  }
  EXPECT_EQ(names.size(), entries.size()) << "two entries share a file name";
  // The 24 entries sharing photo.jpg must take photo.jpg and [1] to [23], so both ends of the
  // numbering are present and no number was lost or repeated.
  EXPECT_TRUE(names.count("photo.jpg") && names.count("photo[23].jpg"));
}

// Precedence: a non-empty SNAPHOOK_URLCACHE first. Otherwise an absolute XDG_CACHE_HOME plus
// snaphook/urlcache, otherwise HOME/.cache/snaphook/urlcache. An empty SNAPHOOK_URLCACHE counts as
// unset.
TEST(UrlCacheStoreFolder, FollowsTheEnvironment) {
  const struct {
    std::optional<std::string> store, cache_home, home;
    const char* expected;
  } cases[] = {
      {"/srv/urlcache", "/xdg", "/home/me", "/srv/urlcache"},
      {std::nullopt, "/xdg", "/home/me", "/xdg/snaphook/urlcache"},
      {"", "/xdg", "/home/me", "/xdg/snaphook/urlcache"},
      // Relative base directories are ignored, as the base directory rules say.
      {std::nullopt, "relative", "/home/me", "/home/me/.cache/snaphook/urlcache"},
      {std::nullopt, std::nullopt, "/home/me", "/home/me/.cache/snaphook/urlcache"},
  };
  for (const auto& c : cases) {
    // Each ScopedEnv sets or unsets its variable, with nullopt meaning unset, and restores it when
    // the iteration ends.
    ScopedEnv store{"SNAPHOOK_URLCACHE", c.store};
    ScopedEnv cache_home{"XDG_CACHE_HOME", c.cache_home};
    ScopedEnv home{"HOME", c.home};
    EXPECT_EQ(UrlCacheStore::DefaultFolder(), fs::path{c.expected});
  }
}

}  // namespace
}  // namespace snaphook::inetcache
