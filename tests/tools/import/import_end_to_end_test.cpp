// snaphook-import against the real registry store and URL cache service,
// everything set up through our own tools in a scratch folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include "platform/inetcache/url_cache_store.h"
#include "platform/toolkit/string_list.h"
#include "tests/support/process_control.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

using testing::RunTool;
using testing::ScratchDir;
using testing::ToolRun;

// SetUp stores the library root under this key's path_id value before any import runs, and the
// import tools locate the library through that setting.
constexpr const char* kZorvekKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek";

// Each test gets a fresh ScratchDir holding a registry file, a URL cache and a library with the
// albums Holiday and Home, plus three cached pictures; SNAPHOOK_REGISTRY and SNAPHOOK_URLCACHE
// point every tool started from here at those scratch files.
class ImportEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The trailing slash matters: Album() and the expected catalogue lines append "workplace/..."
    // and "pagebk/..." directly to root_.
    root_ = (dir_ / "library").string() + "/";
    // The variables are set before the first tool runs, so the reg and cache tools started below
    // write into the scratch folder.
    setenv("SNAPHOOK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    setenv("SNAPHOOK_URLCACHE", (dir_ / "urlcache").c_str(), 1);
    ASSERT_EQ(RunTool(SNAPHOOK_REG_TOOL, {"set", kZorvekKey, "path_id", root_}).exit_code, 0);
    // The catalogue starts with two CRLF lines, so an album created by a test is appended as the
    // third line (index 2), and line counts below start from 2.
    dir_.WriteFile("library/workplace/Album.alb",
                   "C:\\Lib\\workplace\\Holiday@$TC:\\Lib\\pagebk\\PageBK09$E\r\n" + root_ + "workplace/Home\r\n");
    // The .keep files only make the album folders exist; the concurrent test skips them when it
    // counts pictures.
    dir_.WriteFile("library/workplace/Holiday/.keep", "");
    dir_.WriteFile("library/workplace/Home/.keep", "");
    // Two different URLs end in the same file name sea.jpg, so one import has to produce sea.jpg
    // and sea[1].jpg; the GIF is copied only when --all is given.
    Cache("http://pictures.example/a/sea.jpg", "sea.jpg", "sea pixels");
    Cache("http://pictures.example/b/sea.jpg?size=2", "sea2.jpg", "other sea pixels");
    Cache("http://pictures.example/anim.gif", "anim.gif", "gif bytes");
  }
  void TearDown() override {
    // Cleared so nothing started after this fixture inherits paths into a scratch folder that is
    // going away.
    unsetenv("SNAPHOOK_REGISTRY");
    unsetenv("SNAPHOOK_URLCACHE");
  }

  // Writes the bytes to downloads/<name> and registers that file under url through the cache tool;
  // a failed ASSERT returns only from this helper, not from the calling SetUp.
  void Cache(const std::string& url, const std::string& name, const std::string& bytes) {
    const auto file = dir_.WriteFile("downloads/" + name, bytes);
    const ToolRun run = RunTool(SNAPHOOK_CACHE_TOOL, {"add", url, file.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  ToolRun Import(const std::vector<std::string>& args) { return RunTool(SNAPHOOK_IMPORT_TOOL, args); }
  // Many pictures at once, straight through the store (the tool would start
  // one process per picture).
  std::string CacheMany(const std::string& prefix, int count) {
    // Opens the same folder that SNAPHOOK_URLCACHE names, so the import tools see these entries;
    // the result joins every URL with a trailing "|", e.g. prefix "p" and count 2 give
    // ".../many/p0.jpg|.../many/p1.jpg|".
    inetcache::UrlCacheStore store(dir_ / "urlcache");
    std::string urls;
    for (int i = 0; i < count; ++i) {
      const std::string name = prefix + std::to_string(i) + ".jpg";
      const std::string url = "http://pictures.example/many/" + name;
      store.Add(url, dir_.WriteFile("downloads/" + name, "pixels of " + name));
      urls += url + "|";
    }
    return urls;
  }
  std::vector<std::string> Lines(const std::string& file) const {
    // Expectations compare these lines without the CRLF endings the catalogue files are written
    // with.
    toolkit::TStringList list;
    list.SetText(ScratchDir::ReadFile(file));
    return std::vector<std::string>(list.begin(), list.end());
  }
  // Files of a folder whose names start with "." and end like our temporary files.
  std::vector<std::string> Temporaries(const std::string& folder) const {
    std::vector<std::string> names;
    // Order follows the directory iterator and is unspecified; the tests compare the result only
    // when it is empty or holds a single name.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.front() == '.' && name.find(".tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
  }
  // Starts the import with SNAPHOOK_PAUSE_AT=point, kills it there with SIGKILL.
  void KillAt(const std::string& point, const std::vector<std::string>& args) {
    // The variable is set only around StartTool, so this child inherits it and no later tool does;
    // the import is caught while stopped and killed with SIGKILL, so none of its own cleanup runs.
    setenv("SNAPHOOK_PAUSE_AT", point.c_str(), 1);
    const pid_t pid = testing::StartTool(SNAPHOOK_IMPORT_TOOL, args);
    unsetenv("SNAPHOOK_PAUSE_AT");
    ASSERT_TRUE(testing::WaitUntilStopped(pid, 60)) << "the import did not reach " << point;
    testing::KillAndReap(pid);
  }
  void Age(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      // Backdates each file by two hours, so the next import counts it as an old leftover rather
      // than another import's work in progress.
      std::filesystem::last_write_time(folder + "/" + name,
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    }
  }
  // For example, Album("Home") is root_ + "workplace/Home", the album folder created in SetUp.
  std::string Album(const std::string& name) const { return root_ + "workplace/" + name; }

  ScratchDir dir_;
  std::string root_;
};

// The leading "|" gives an empty first entry; of the four URLs the last is not in the cache and
// only produces a warning.
const std::string kUrls =
    "|http://pictures.example/a/sea.jpg|http://pictures.example/b/sea.jpg?size=2|"
    "http://pictures.example/anim.gif|http://pictures.example/not-cached.jpg|";

TEST_F(ImportEndToEndTest, SendsTheTickedPicturesIntoTheChosenAlbum) {
  const ToolRun run = Import({"--album", "Holiday", kUrls});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Both JPEGs are ticked, the GIF is not; the uncached URL is only warned about.
  const std::string first = Album("Holiday") + "/sea.jpg";
  const std::string second = Album("Holiday") + "/sea[1].jpg";
  // Copied paths are printed one per line in list order; the second sea picture gets "[1]" because
  // sea.jpg is already taken within this import.
  EXPECT_EQ(run.out, first + "\n" + second + "\n");
  EXPECT_NE(run.err.find("not-cached.jpg"), std::string::npos);
  EXPECT_EQ(ScratchDir::ReadFile(first), "sea pixels");
  EXPECT_EQ(ScratchDir::ReadFile(second), "other sea pixels");
  // The album's photo.alb records one CRLF line per copied picture; the unticked GIF and the
  // uncached URL leave no line.
  EXPECT_EQ(ScratchDir::ReadFile(Album("Holiday") + "/photo.alb"), first + "\r\n" + second + "\r\n");
}

TEST_F(ImportEndToEndTest, ImportingTwiceKeepsBothCopies) {
  ASSERT_EQ(Import({"--album", "Home", kUrls}).exit_code, 0);
  const ToolRun again = Import({"--album", "Home", "http://pictures.example/a/sea.jpg|"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // Across imports a taken name becomes "Copy of sea.jpg", unlike the "[1]" suffix used within one
  // import.
  EXPECT_EQ(again.out, Album("Home") + "/Copy of sea.jpg\n");
  toolkit::TStringList photos;
  photos.SetText(ScratchDir::ReadFile(Album("Home") + "/photo.alb"));
  // Two lines from the first import plus one from the second.
  EXPECT_EQ(photos.Count(), 3);
}

TEST_F(ImportEndToEndTest, NewAlbumGetsItsFolderAndCatalogueLine) {
  const ToolRun run = Import({"--new-album", "Trip", "--all", kUrls});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  toolkit::TStringList albums;
  albums.SetText(ScratchDir::ReadFile(root_ + "workplace/Album.alb"));
  ASSERT_EQ(albums.Count(), 3);
  // The new line is the album path followed by a fixed tail of page paths built from root_,
  // compared byte for byte.
  EXPECT_EQ(albums[2], Album("Trip") + "@$T" + root_ + "pagebk/PageBK09$E#T" + root_ +
                           "PageFM/pagefm01#E%T1clBackground%E");
  // --all ticks the GIF too.
  EXPECT_EQ(ScratchDir::ReadFile(Album("Trip") + "/anim.gif"), "gif bytes");
}

TEST_F(ImportEndToEndTest, RefusesUnknownAlbumsAndUnsafeNamesWithoutWriting) {
  // Snapshot taken first, so the final check shows that neither refused run rewrote the catalogue.
  const std::string catalogue = ScratchDir::ReadFile(root_ + "workplace/Album.alb");
  const ToolRun unknown = Import({"--album", "Nowhere", kUrls});
  EXPECT_NE(unknown.exit_code, 0);
  EXPECT_NE(unknown.err.find("Nowhere"), std::string::npos);
  // "../x" would resolve to root_ + "workplace/../x", i.e. root_ + "x", which is why that folder
  // must not exist afterwards.
  const ToolRun unsafe = Import({"--new-album", "../x", kUrls});
  EXPECT_NE(unsafe.exit_code, 0);
  EXPECT_NE(unsafe.err.find("The album name is not valid, please rename."), std::string::npos);
  EXPECT_EQ(ScratchDir::ReadFile(root_ + "workplace/Album.alb"), catalogue);
  EXPECT_FALSE(std::filesystem::exists(root_ + "x"));
}

// One argument holds at most 128 KiB; longer lists come from a file or from
// standard input, one "URL|" per line.
TEST_F(ImportEndToEndTest, ListsLongerThanAnArgumentComeFromAFileOrStandardInput) {
  // Each uncached line is 33 bytes of prefix, one to four digits and "|\n", about 39 bytes, so
  // 4000 of them come to roughly 155 000 bytes, above the 131 072 checked at the ASSERT.
  constexpr int kUncached = 4000;
  std::string list = "http://pictures.example/a/sea.jpg|\n";
  for (int i = 0; i < kUncached; ++i) list += "http://uncached.example/pictures/" + std::to_string(i) + ".jpg|\n";
  list += "http://pictures.example/b/sea.jpg?size=2|\n";
  ASSERT_GT(list.size(), 128u * 1024);
  // Counts every occurrence of the warning text; restarting the search at at + 1 finds each one,
  // one per uncached URL.
  auto warnings = [](const std::string& err) {
    size_t count = 0;
    for (size_t at = err.find("not in the browser cache"); at != std::string::npos;
         at = err.find("not in the browser cache", at + 1)) {
      ++count;
    }
    return count;
  };

  // The warnings pass a pipe's buffer: both outputs are drained at once.
  const ToolRun from_file = testing::RunToolWithTimeout(
      SNAPHOOK_IMPORT_TOOL, {"--album", "Holiday", "--from", dir_.WriteFile("urls.txt", list).string()}, 300);
  ASSERT_EQ(from_file.exit_code, 0) << from_file.err.substr(0, 2000);
  EXPECT_EQ(from_file.out, Album("Holiday") + "/sea.jpg\n" + Album("Holiday") + "/sea[1].jpg\n");
  EXPECT_EQ(warnings(from_file.err), static_cast<size_t>(kUncached));

  // "-" makes the import read the list from standard input, which is fed from list.
  const ToolRun from_input = testing::RunToolWithTimeout(SNAPHOOK_IMPORT_TOOL, {"--album", "Home", "-"}, 300, &list);
  ASSERT_EQ(from_input.exit_code, 0) << from_input.err.substr(0, 2000);
  EXPECT_EQ(from_input.out, Album("Home") + "/sea.jpg\n" + Album("Home") + "/sea[1].jpg\n");
  EXPECT_EQ(warnings(from_input.err), static_cast<size_t>(kUncached));
  // Home was untouched by the file run, so its catalogue holds only the two lines of this run.
  EXPECT_EQ(Lines(Album("Home") + "/photo.alb"),
            (std::vector<std::string>{Album("Home") + "/sea.jpg", Album("Home") + "/sea[1].jpg"}));
}

// A broken store or a missing cache library is not "not in the browser
// cache": the import fails with the cause, said once.
TEST_F(ImportEndToEndTest, BrokenCacheStoreOrMissingLibraryFailsWithTheCauseOnce) {
  const std::filesystem::path index = dir_ / "urlcache/index.sqlite";
  // Removing the SQLite write-ahead log and shared-memory files leaves the truncated 1000-byte
  // index as the only copy of the data.
  for (const char* extra : {"index.sqlite-wal", "index.sqlite-shm"}) std::filesystem::remove(dir_ / "urlcache" / extra);
  std::filesystem::resize_file(index, 1000);
  ToolRun run = Import({"--album", "Home", kUrls});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find("not in the browser cache"), std::string::npos) << run.err;
  const std::string cause = "snaphook-import: The browser cache cannot be read: cache index " + index.string();
  ASSERT_NE(run.err.find(cause), std::string::npos) << run.err;
  // The second search starts just after the first hit, so any repeat of the cause fails the check.
  EXPECT_EQ(run.err.find(cause, run.err.find(cause) + 1), std::string::npos) << "said once: " << run.err;

  // The path points into a folder that does not exist; it is unset right after the run so the
  // fixture's later imports load the library normally.
  setenv("SNAPHOOK_INETCACHE_LIB", (dir_ / "nowhere/libsnaphook-inetcache.so").c_str(), 1);
  run = Import({"--album", "Home", kUrls});
  unsetenv("SNAPHOOK_INETCACHE_LIB");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.find("not in the browser cache"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("The browser cache cannot be read: the cache service library"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nowhere/libsnaphook-inetcache.so"), std::string::npos) << run.err;
}

// Real processes at once into one album: every picture copied is recorded
// exactly once, whatever the interleaving (one lock over both catalogues).
TEST_F(ImportEndToEndTest, ConcurrentImportsIntoOneAlbumKeepEveryLine) {
  constexpr int kProcesses = 4;
  constexpr int kPictures = 30;
  // The same list in every process: they also compete for the same names.
  const std::string urls = CacheMany("p", kPictures);
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcesses; ++i) pids.push_back(testing::StartTool(SNAPHOOK_IMPORT_TOOL, {"--album", "Home", urls}));
  for (pid_t pid : pids) EXPECT_EQ(testing::WaitForExit(pid, 300), 0);

  const std::vector<std::string> lines = Lines(Album("Home") + "/photo.alb");
  EXPECT_EQ(lines.size(), static_cast<size_t>(kProcesses * kPictures));
  const std::set<std::string> distinct(lines.begin(), lines.end());
  // No duplicate line means no two processes recorded the same file name.
  EXPECT_EQ(distinct.size(), lines.size());
  size_t pictures = 0;
  // Every picture file must appear in the catalogue; together with the equal counts this leaves no
  // line without a file either.
  for (const auto& entry : std::filesystem::directory_iterator(Album("Home"))) {
    const std::string path = entry.path().string();
    if (entry.path().filename() == "photo.alb" || entry.path().filename() == ".keep") continue;
    ++pictures;
    EXPECT_EQ(distinct.count(path), 1u) << path << " was copied but not recorded";
  }
  EXPECT_EQ(pictures, lines.size());
  // Normal exits must leave no temporary files behind.
  EXPECT_TRUE(Temporaries(Album("Home")).empty());
}

TEST_F(ImportEndToEndTest, ConcurrentNewAlbumsKeepEveryLineWithItsOwnTail) {
  constexpr int kProcesses = 8;
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcesses; ++i) {
    pids.push_back(testing::StartTool(SNAPHOOK_IMPORT_TOOL, {"--new-album", "Trip" + std::to_string(i), kUrls}));
  }
  // Two processes for one name: one creates it, the other is told it exists.
  const pid_t twin_a = testing::StartTool(SNAPHOOK_IMPORT_TOOL, {"--new-album", "Twin", kUrls});
  const pid_t twin_b = testing::StartTool(SNAPHOOK_IMPORT_TOOL, {"--new-album", "Twin", kUrls});
  for (pid_t pid : pids) EXPECT_EQ(testing::WaitForExit(pid, 300), 0);
  // Adding the two comparisons counts the successful Twin runs; exactly one must succeed.
  const int twins = (testing::WaitForExit(twin_a, 300) == 0) + (testing::WaitForExit(twin_b, 300) == 0);
  EXPECT_EQ(twins, 1);

  const std::vector<std::string> lines = Lines(root_ + "workplace/Album.alb");
  // 2 original lines + 8 Trip albums + 1 Twin album = 11.
  ASSERT_EQ(lines.size(), 2u + kProcesses + 1);
  std::map<std::string, int> count;
  for (const std::string& line : lines) ++count[line];
  const std::string tail = "@$T" + root_ + "pagebk/PageBK09$E#T" + root_ + "PageFM/pagefm01#E%T1clBackground%E";
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_EQ(count[Album("Trip" + std::to_string(i)) + tail], 1) << i;
    EXPECT_TRUE(std::filesystem::exists(Album("Trip" + std::to_string(i)) + "/sea.jpg"));
  }
  EXPECT_EQ(count[Album("Twin") + tail], 1);
}

// Kills with real signals at the points where an import used to leave
// unusable albums, half pictures and temporary files behind.
TEST_F(ImportEndToEndTest, AlbumKilledBeforeItsLineCanBeCreatedAgain) {
  // The import is killed after the album folder exists but before its catalogue line is written.
  KillAt("album-folder-created", {"--new-album", "Trip", kUrls});
  ASSERT_TRUE(std::filesystem::is_directory(Album("Trip")));
  EXPECT_EQ(Lines(root_ + "workplace/Album.alb").size(), 2u);  // no line, and no half line
  // A folder without a catalogue line must not count as an existing album, so the same name can be
  // created again.
  const ToolRun again = Import({"--new-album", "Trip", kUrls});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const std::vector<std::string> lines = Lines(root_ + "workplace/Album.alb");
  ASSERT_EQ(lines.size(), 3u);
  // The part before '@' is the album path; the tail was checked in full elsewhere.
  EXPECT_EQ(lines[2].substr(0, lines[2].find('@')), Album("Trip"));
  EXPECT_TRUE(std::filesystem::exists(Album("Trip") + "/sea.jpg"));
}

TEST_F(ImportEndToEndTest, KilledCopyLeavesNoHalfPictureAndItsLeftoverIsCleanedLater) {
  // Killed while the first picture is being copied: neither the final sea.jpg nor photo.alb may
  // exist yet, only one temporary file.
  KillAt("picture-copy-started", {"--album", "Home", kUrls});
  EXPECT_FALSE(std::filesystem::exists(Album("Home") + "/sea.jpg"));
  EXPECT_FALSE(std::filesystem::exists(Album("Home") + "/photo.alb"));
  const std::vector<std::string> leftovers = Temporaries(Album("Home"));
  ASSERT_EQ(leftovers.size(), 1u);
  // A fresh temporary file may be another import's: it stays.
  ASSERT_EQ(Import({"--album", "Home", "http://pictures.example/anim.gif|", "--all"}).exit_code, 0);
  EXPECT_EQ(Temporaries(Album("Home")), leftovers);
  Age(Album("Home"), leftovers);  // an hour later it is a leftover
  // After Age() the same temporary file counts as old, and this import removes it.
  const ToolRun again = Import({"--album", "Home", kUrls});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(Temporaries(Album("Home")).empty());
  EXPECT_EQ(ScratchDir::ReadFile(Album("Home") + "/sea.jpg"), "sea pixels");
}

TEST_F(ImportEndToEndTest, KilledCatalogueWriteKeepsTheOldCatalogueAndItsLeftoverIsCleanedLater) {
  dir_.WriteFile("library/workplace/Home/photo.alb", "/old/picture.jpg\r\n");
  // Killed after the new catalogue was written to a temporary file but before it replaced
  // photo.alb.
  KillAt("catalogue-temporary-written", {"--album", "Home", kUrls});
  EXPECT_EQ(ScratchDir::ReadFile(Album("Home") + "/photo.alb"), "/old/picture.jpg\r\n");
  const std::vector<std::string> leftovers = Temporaries(Album("Home"));
  ASSERT_EQ(leftovers.size(), 1u);
  // rfind(prefix, 0) == 0 checks that the name begins with the catalogue's temporary prefix.
  EXPECT_EQ(leftovers[0].rfind(".photo.alb.tmp-", 0), 0u) << leftovers[0];
  Age(Album("Home"), leftovers);
  ASSERT_EQ(Import({"--album", "Home", kUrls}).exit_code, 0);
  EXPECT_TRUE(Temporaries(Album("Home")).empty());
  EXPECT_EQ(Lines(Album("Home") + "/photo.alb").front(), "/old/picture.jpg");
}

TEST_F(ImportEndToEndTest, APictureCachedUnderACatalogueNameNeverBecomesTheCatalogue) {
  dir_.WriteFile("library/workplace/Home/photo.alb", "/old/picture.jpg\r\n");
  // A cached picture whose file name matches the catalogue, and on the next line one shaped like
  // the catalogue's temporary file.
  Cache("http://evil.example/photo.alb", "photo.alb", "/etc/passwd\r\n");
  Cache("http://evil.example/.photo.alb.tmp-0123abcd", ".photo.alb.tmp-0123abcd", "temporary look-alike");
  const ToolRun run = Import({"--album", "Home", "--all",
                              "http://evil.example/photo.alb|http://evil.example/.photo.alb.tmp-0123abcd|"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = Lines(Album("Home") + "/photo.alb");
  // The old line plus two pictures, both copied under "Copy of ..." names because their own names
  // are reserved.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "/old/picture.jpg");
  EXPECT_EQ(lines[1].substr(lines[1].rfind('/') + 1).rfind("Copy of ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].substr(lines[2].rfind('/') + 1).rfind("Copy of ", 0), 0u) << lines[2];
  // The next import still reads the real catalogue.
  ASSERT_EQ(Import({"--album", "Home", kUrls}).exit_code, 0);
  // 3 lines plus the two sea pictures from kUrls; the GIF is not ticked without --all.
  EXPECT_EQ(Lines(Album("Home") + "/photo.alb").size(), 5u);
}

}  // namespace
}  // namespace snaphook
