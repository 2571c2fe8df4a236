/*
 * Drives the snaphook-cache tool as a separate process against the fixture's scratch store, and
 * checks its printed output, its exit codes and the files it leaves on disk. Each case seeds
 * entries with CacheWithTool, which returns the cached copy's path. It then runs further commands
 * through RunCacheTool, whose ToolRun carries exit_code, out and err. Adds write the store's
 * index, index.sqlite, so later commands in a case see what earlier ones did, and the steps within
 * a case must keep their order. The last case also points the tool at browser caches through
 * environment variables.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "tests/support/process_control.h"

#include "tests/cache/cache_tool_runner.h"
#include "tests/platform/inetcache/browser_cache_writer.h"
#include "tests/platform/inetcache/store_fixture.h"

namespace snaphook {
namespace {

namespace fs = std::filesystem;
using testing::CacheWithTool;
using testing::RunCacheTool;
using testing::ScratchDir;
using testing::ToolRun;

// Exit code for a URL with no entry; both lookup and remove give it.
constexpr int kNotCached = 2;
// Exit code that every malformed command line must give; a file that cannot be read gives 1
// instead.
constexpr int kBadUsage = 64;

class CacheToolTest : public testing::ScratchStoreTest {
protected:
  // Every call writes the same path, in/photo.jpg, and returns it. Cases that add several pictures
  // therefore hand the tool one source name each time, holding the bytes of the latest call.
  std::string Picture(const std::string& bytes) { return scratch_.WriteFile("in/photo.jpg", bytes).string(); }
};

// Three URLs whose paths all end in photo.jpg must get distinct cached names: the first keeps the
// plain name and later ones gain [1] and [2]. Each copy lands in an eight-character folder
// directly under the store, and list prints the entries in the order they were added.
TEST_F(CacheToolTest, AddKeepsSameNamedPicturesApart) {
  const std::vector<std::string> expected = {"photo.jpg", "photo[1].jpg", "photo[2].jpg"};
  std::vector<std::string> paths;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The host and the query carry i, so each URL is a separate key while the file name stays
    // photo.jpg.
    const std::string path =
        CacheWithTool("http://host" + std::to_string(i) + ".example/p/photo.jpg?id=" + std::to_string(i),
                      Picture("content " + std::to_string(i)));
    EXPECT_EQ(fs::path{path}.filename(), expected[i]);
    // The path is store_/<folder>/<name>: two steps up must reach the store itself.
    EXPECT_EQ(fs::path{path}.parent_path().parent_path(), store_);
    EXPECT_EQ(fs::path{path}.parent_path().filename().string().size(), 8u);
    EXPECT_EQ(ScratchDir::ReadFile(path), "content " + std::to_string(i));
    paths.push_back(path);
  }
  const ToolRun list = RunCacheTool({"list"});
  EXPECT_EQ(list.exit_code, 0);
  // One line per entry, ended by a newline: the URL, a tab, then the local path.
  EXPECT_EQ(list.out, "http://host0.example/p/photo.jpg?id=0\t" + paths[0] + "\n" +
                          "http://host1.example/p/photo.jpg?id=1\t" + paths[1] + "\n" +
                          "http://host2.example/p/photo.jpg?id=2\t" + paths[2] + "\n");
}

// A hit prints fourteen "Name: value" lines in a fixed order. A miss exits with kNotCached, prints
// nothing on stdout and names the URL on stderr.
TEST_F(CacheToolTest, LookupPrintsEveryFieldOrExits2) {
  // The third argument is header text; its CR LF shows how lookup prints control characters.
  const std::string path = CacheWithTool("http://a.example/photo.jpg", Picture("12345"), "Line 1\r\nLine 2");
  const ToolRun run = RunCacheTool({"lookup", "http://a.example/photo.jpg"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> names = {"SourceUrlName", "LocalFileName", "CacheEntryType", "UseCount",
                                          "HitRate", "EntrySize", "LastModifiedTime", "ExpireTime",
                                          "LastAccessTime", "LastSyncTime", "HeaderInfo", "FileExtension",
                                          "ExemptDelta", "Source"};
  std::vector<std::string> lines;
  // Splits at each newline. Text after the last newline would be dropped, so the count check below
  // also requires every field line to end with one.
  for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(run.out.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), names.size()) << run.out;
  for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(lines[i].starts_with(names[i] + ": ")) << lines[i];
  EXPECT_EQ(lines[0], "SourceUrlName: http://a.example/photo.jpg");
  EXPECT_EQ(lines[1], "LocalFileName: " + path);
  // EntrySize is the byte count of the added file, here the five bytes of "12345".
  EXPECT_EQ(lines[5], "EntrySize: 5");
  // CR and LF come out as the two-character escapes \r and \n, so a header never spreads over
  // several output lines.
  EXPECT_EQ(lines[10], "HeaderInfo: Line 1\\r\\nLine 2");
  // The extension is printed without its dot.
  EXPECT_EQ(lines[11], "FileExtension: jpg");
  // Only the start is fixed; the rest of the line names the store in parentheses.
  EXPECT_TRUE(lines[13].starts_with("Source: snaphook URL cache (")) << lines[13];

  const ToolRun missing = RunCacheTool({"lookup", "http://a.example/other.jpg"});
  EXPECT_EQ(missing.exit_code, kNotCached);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("http://a.example/other.jpg"), std::string::npos) << missing.err;
}

// Once removed, the entry is gone everywhere: its copy is deleted, lookup and a second remove give
// kNotCached, and list prints nothing.
TEST_F(CacheToolTest, RemoveDeletesTheCachedFile) {
  const std::string path = CacheWithTool("http://a.example/photo.jpg", Picture("x"));
  EXPECT_EQ(RunCacheTool({"remove", "http://a.example/photo.jpg"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(RunCacheTool({"lookup", "http://a.example/photo.jpg"}).exit_code, kNotCached);
  EXPECT_EQ(RunCacheTool({"remove", "http://a.example/photo.jpg"}).exit_code, kNotCached);
  EXPECT_EQ(RunCacheTool({"list"}).out, "");
}

// --help or -h, alone or after any command, prints the usage text to stdout with exit 0. The table
// then pairs each bad command line with its exit code and a fragment the tool must print on
// stderr.
TEST_F(CacheToolTest, HelpAndBadUsage) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {"add", "--help"}, {"lookup", "--help"}, {"list", "--help"}, {"remove", "-h"}}) {
    const ToolRun run = RunCacheTool(arguments);
    EXPECT_EQ(run.exit_code, 0) << arguments[0];
    EXPECT_TRUE(run.out.starts_with("usage: snaphook-cache")) << run.out;
  }
  // All usage errors share kBadUsage; only the unreadable file gives 1.
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
    const char* message;
  } cases[] = {
      {{}, kBadUsage, "no command"},
      {{"fetch", "http://a.example/x.jpg"}, kBadUsage, "unknown command 'fetch'"},
      {{"add", "http://a.example/x.jpg"}, kBadUsage, "needs a URL and a FILE"},
      {{"add", "http://a.example/x.jpg", "f", "--header"}, kBadUsage, "--header needs a value"},
      {{"add", "", "f"}, kBadUsage, "URL is empty"},
      {{"lookup", "--verbose", "http://a.example/x.jpg"}, kBadUsage, "unknown option --verbose"},
      {{"lookup"}, kBadUsage, "needs one URL"},
      {{"list", "extra"}, kBadUsage, "no arguments"},
      {{"remove", "a", "b"}, kBadUsage, "needs one URL"},
      {{"add", "http://a.example/x.jpg", "/no/such/file.jpg"}, 1, "cannot read /no/such/file.jpg"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunCacheTool(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Neither help nor any rejected command line above may leave an index behind.
  EXPECT_FALSE(fs::exists(store_ / "index.sqlite")) << "nothing was added";
}

// After one good add, the index is replaced by 4096 bytes of 0x7f. Every command must then exit 1
// and name the index path with "is corrupt", and even add must leave the damaged bytes exactly as
// written.
TEST_F(CacheToolTest, CorruptIndexIsNamedAndNeverOverwritten) {
  CacheWithTool("http://a.example/photo.jpg", Picture("x"));
  // Drops the write-ahead log and shared-memory files that SQLite keeps beside its database, so
  // the next open sees only the overwritten file.
  for (const char* extra : {"index.sqlite-wal", "index.sqlite-shm"}) fs::remove(store_ / extra);
  const std::string garbage(4096, '\x7f');
  scratch_.WriteFile("store/index.sqlite", garbage);

  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"lookup", "http://a.example/photo.jpg"},
           {"add", "http://a.example/new.jpg", Picture("y")},
           {"list"},
           {"remove", "http://a.example/photo.jpg"}}) {
    const ToolRun run = RunCacheTool(arguments);
    EXPECT_EQ(run.exit_code, 1) << arguments[0];
    EXPECT_NE(run.err.find((store_ / "index.sqlite").string() + " is corrupt"), std::string::npos) << run.err;
  }
  EXPECT_EQ(ScratchDir::ReadFile(store_ / "index.sqlite"), garbage);
}

// A FIFO given as the file must not block the tool.
TEST_F(CacheToolTest, AddRefusesAFifoWithoutBlocking) {
  const fs::path fifo = scratch_ / "pipe.jpg";
  // The FIFO has no writer, so a plain open for reading would wait forever; the tool must reject
  // it by its type.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The last argument bounds the run, so a blocked tool cannot hang the suite.
  const ToolRun run = testing::RunToolWithTimeout(SNAPHOOK_CACHE_TOOL, {"add", "http://x.example/p.jpg", fifo.string()}, 20);
  // -2 marks a run stopped at that bound; checking it first reports a hang as a hang rather than
  // as a wrong code.
  ASSERT_NE(run.exit_code, -2) << "snaphook-cache add blocked on a FIFO";
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
  // Nothing was entered in the store.
  EXPECT_EQ(RunCacheTool({"list"}).out, "");
}

// A killed add leaves no file under a cache name, and its leftover goes
// with a later add once it is an hour old.
TEST_F(CacheToolTest, KilledAddLeavesNoOrphanUnderACacheName) {
  // An earlier entry gives the store an index and one cached file that the kill must not disturb.
  CacheWithTool("http://x.example/kept.jpg", Picture("kept"));
  ::setenv("SNAPHOOK_PAUSE_AT", "cache-copy-started", 1);
  const pid_t pid = testing::StartTool(SNAPHOOK_CACHE_TOOL, {"add", "http://x.example/killed.jpg", Picture("killed")});
  ::unsetenv("SNAPHOOK_PAUSE_AT");
  // The add stops itself once its copy has begun; waiting for that stopped state makes the kill
  // land mid-copy.
  ASSERT_TRUE(testing::WaitUntilStopped(pid, 60)) << "the add did not reach its copy";
  testing::KillAndReap(pid);

  std::vector<fs::path> cached, incoming;
  // Walks the store and sorts its regular files into those inside a .incoming folder and the rest.
  // It skips any name that starts with index.sqlite, since rfind at position 0 is a prefix test.
  for (const auto& item : fs::recursive_directory_iterator(store_)) {
    if (!item.is_regular_file() || item.path().filename().string().rfind("index.sqlite", 0) == 0) continue;
    (item.path().parent_path().filename() == ".incoming" ? incoming : cached).push_back(item.path());
  }
  // The half-copied picture exists only in .incoming, never under a cached name, and list does not
  // know its URL.
  ASSERT_EQ(cached.size(), 1u) << "an orphan under a cache name";
  EXPECT_EQ(cached[0].filename(), "kept.jpg");
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(RunCacheTool({"list"}).out.find("killed"), std::string::npos);

  // The store goes on working; the leftover stays while it may be another add's.
  CacheWithTool("http://x.example/next.jpg", Picture("next"));
  // A fresh leftover stays, since it may belong to an add that is still running.
  EXPECT_TRUE(fs::exists(incoming[0]));
  // Backdating by two hours puts the leftover past the one-hour age, so the next add removes it.
  fs::last_write_time(incoming[0], fs::file_time_type::clock::now() - std::chrono::hours(2));
  CacheWithTool("http://x.example/later.jpg", Picture("later"));
  EXPECT_FALSE(fs::exists(incoming[0]));
}

}  // namespace
}  // namespace snaphook

namespace snaphook {
namespace {

// The browsers' caches through the tool: what "sources" lists, and which cache
// "lookup" names.
TEST_F(CacheToolTest, SourcesListsEveryCacheAndLookupNamesTheOneThatAnswered) {
  // A Chromium-style cache folder that gets one entry, and a path that is never created.
  const fs::path chromium = scratch_ / "chromium/Default/Cache/Cache_Data";
  const fs::path missing = scratch_ / "gone/cache2";
  // A colon separates the two paths in one variable.
  testing::ScopedEnv caches{"SNAPHOOK_BROWSER_CACHES", chromium.string() + ":" + missing.string()};
  // Points the local copies of browser entries into the scratch directory; the local path checked
  // below lies under it.
  testing::ScopedEnv xdg{"XDG_CACHE_HOME", (scratch_ / "xdg").string()};
  testing::chromium_cache::Write(chromium, testing::chromium_cache::Key("http://a.example/cat.jpg", "http://b.example"),
                                 {.body = "cat pixels"});
  CacheWithTool("http://a.example/own.jpg", Picture("own pixels"));

  // One line per source: its label, a tab, its path, a tab, then an entry count or a warning. The
  // store comes first, then the browser caches in the variable's order. A path that cannot be read
  // is labelled unknown and carries the system's error text.
  const ToolRun sources = RunCacheTool({"sources"});
  ASSERT_EQ(sources.exit_code, 0) << sources.err;
  EXPECT_EQ(sources.out, "snaphook URL cache\t" + store_.string() + "\t1 entries\n" + "chromium Default (" +
                             chromium.string() + ")\t" + chromium.string() + "\t1 entries\n" + "unknown (" +
                             missing.string() + ")\t" + missing.string() +
                             "\twarning: cannot be read: No such file or directory\n");

  // The cat picture exists only in the Chromium cache, so lookup must name that cache as its
  // source and give back a copy under the XDG folder. The tool's own picture names the snaphook
  // store.
  const ToolRun cat = RunCacheTool({"lookup", "http://a.example/cat.jpg"});
  ASSERT_EQ(cat.exit_code, 0) << cat.err;
  EXPECT_NE(cat.out.find("\nSource: chromium Default (" + chromium.string() + ")\n"), std::string::npos) << cat.out;
  const std::string local = scratch_.path().string() + "/xdg/snaphook/browser/";
  EXPECT_NE(cat.out.find("LocalFileName: " + local), std::string::npos) << cat.out;
  const ToolRun own = RunCacheTool({"lookup", "http://a.example/own.jpg"});
  EXPECT_NE(own.out.find("\nSource: snaphook URL cache (" + store_.string() + ")\n"), std::string::npos) << own.out;

  // prune reports on the copy folder, printed without its trailing slash: none removed, one kept.
  const ToolRun prune = RunCacheTool({"prune"});
  ASSERT_EQ(prune.exit_code, 0) << prune.err;
  EXPECT_EQ(prune.out, "removed 0 files (0 bytes), kept 1, in " + local.substr(0, local.size() - 1) + "\n");
}

}  // namespace
}  // namespace snaphook
