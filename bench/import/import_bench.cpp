// A URL list too long for one argument, imported by snaphook-import: N URLs
// that the cache does not hold, plus two that it does, read with --from FILE
// and from standard input ("-"). The store, the registry and the library are
// made in a scratch folder; the tool runs as its own process, as a user runs
// it. Prints the wall time of each run (target for 100,000 URLs: under 5 s on
// a release build) and checks the result: two pictures copied, one warning
// per uncached URL.
//
//   bench_import           100,000 uncached URLs, best of 3 runs from a file, 1 from standard input
//   bench_import --smoke   2,000 uncached URLs, one run each (test suite)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "import/album_library.h"
#include "platform/inetcache/url_cache_store.h"
#include "platform/registry/registry.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& problem) {
  std::fprintf(stderr, "bench_import: %s\n", problem.c_str());
  std::exit(1);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  if (!file.flush()) Fail("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// A scratch folder with a URL cache holding two pictures, a registry naming
// the library root, and a library with one album.
class Setup {
public:
  explicit Setup(int uncached) {
    char pattern[] = "/tmp/snaphook-bench-import-XXXXXX";
    if (!::mkdtemp(pattern)) Fail("cannot make a scratch folder");
    dir_ = pattern;
    setenv("SNAPHOOK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    setenv("SNAPHOOK_URLCACHE", (dir_ / "urlcache").c_str(), 1);
    root_ = (dir_ / "library").string() + "/";
    snaphook::registry::TRegistry registry;
    registry.SetRootKey(snaphook::registry::HKEY::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(snaphook::kLibraryRootKey, true)) Fail("cannot write the registry");
    registry.WriteString(snaphook::kLibraryRootValue, root_);
    WriteFile(dir_ / "library/workplace/Album.alb", root_ + "workplace/Bench\r\n");
    fs::create_directories(dir_ / "library/workplace/Bench");

    snaphook::inetcache::UrlCacheStore store;
    std::string list;
    for (const char* name : {"first.jpg", "second.jpg"}) {
      const fs::path picture = dir_ / "downloads" / name;
      WriteFile(picture, std::string("pixels of ") + name);
      const std::string url = std::string("http://pictures.example/cached/") + name;
      store.Add(url, picture);
      list += url + "|\n";
    }
    for (int i = 0; i < uncached; ++i) list += "http://pictures.example/gallery/" + std::to_string(i) + ".jpg|\n";
    list_file_ = dir_ / "urls.txt";
    WriteFile(list_file_, list);
  }
  ~Setup() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const fs::path& Dir() const { return dir_; }
  const fs::path& ListFile() const { return list_file_; }
  fs::path Album() const { return dir_ / "library/workplace/Bench"; }

  // Empties the album, so that every run copies the same two pictures.
  void ResetAlbum() const {
    for (const auto& entry : fs::directory_iterator(Album())) fs::remove(entry.path());
  }

private:
  fs::path dir_;
  std::string root_;
  fs::path list_file_;
};

// Runs the tool with `arguments`, standard input from `input` ("" for none),
// outputs to files; returns the wall time in seconds.
double RunImport(const Setup& setup, const std::vector<std::string>& arguments, const fs::path& input) {
  std::vector<std::string> words{SNAPHOOK_IMPORT_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const fs::path out = setup.Dir() / "out.txt";
  const fs::path err = setup.Dir() / "err.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) Fail(std::string("cannot start ") + SNAPHOOK_IMPORT_TOOL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string errors = ReadFile(err);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("snaphook-import failed:\n" + errors.substr(0, 2000));
  return seconds;
}

void CheckResult(const Setup& setup, int uncached) {
  const std::string copied = ReadFile(setup.Dir() / "out.txt");
  const std::string expected = (setup.Album() / "first.jpg").string() + "\n" + (setup.Album() / "second.jpg").string() + "\n";
  if (copied != expected) Fail("unexpected copies:\n" + copied);
  const size_t warnings = Count(ReadFile(setup.Dir() / "err.txt"), "not in the browser cache");
  if (warnings != static_cast<size_t>(uncached)) {
    Fail(std::to_string(warnings) + " warnings for " + std::to_string(uncached) + " uncached URLs");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int uncached = smoke ? 2000 : 100000;
  const int rounds = smoke ? 1 : 3;
  const Setup setup(uncached);
  const auto list_bytes = fs::file_size(setup.ListFile());

  double from_file = 1e9;
  for (int round = 0; round < rounds; ++round) {
    setup.ResetAlbum();
    from_file = std::min(from_file, RunImport(setup, {"--album", "Bench", "--from", setup.ListFile().string()}, {}));
    CheckResult(setup, uncached);
  }
  setup.ResetAlbum();
  const double from_input = RunImport(setup, {"--album", "Bench", "-"}, setup.ListFile());
  CheckResult(setup, uncached);

  std::printf("%d uncached URLs + 2 cached (%ju bytes of URL list)\n", uncached, static_cast<uintmax_t>(list_bytes));
  std::printf("  --from FILE      %8.3f s  (%.1f us per URL)\n", from_file, from_file * 1e6 / (uncached + 2));
  std::printf("  - (stdin)        %8.3f s  (%.1f us per URL)\n", from_input, from_input * 1e6 / (uncached + 2));
  std::printf("target for 100,000 URLs: under 5 s\n");
  return 0;
}
