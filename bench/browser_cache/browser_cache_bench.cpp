// Lookups in large browser caches. A generated Chromium cache and a generated
// Firefox cache of N entries each (bodies of 0.5 to 6 KiB, keys partitioned
// by 50 top-level sites); lookups go through the service's entry-info call
// with the two-call size protocol, as TIECache makes them. Timed in one run,
// against the floor of a plain loop that lists both caches and opens, reads
// 4 KiB of and closes every entry file:
//
//   first     100 URLs resolved by a new process without an index on disk
//             (both caches listed side by side, 100 bodies written out; the
//             index is written on a thread of its own meanwhile, and how long
//             it goes on after the lookups is printed too)
//   indexed   the same in a new process that finds the index on disk
//   repeat    the same 100 URLs again in the same process
//   misses    100,000 URLs that no cache holds
//
// Targets: first <= 1.5 x floor, repeat <= 0.05 x floor, misses <= 1 x floor.
//
//   bench_browser_cache            50,000 entries per cache, 100,000 misses
//   bench_browser_cache --smoke    2,000 entries per cache, 2,000 misses (test suite)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/inetcache/browser/browser_cache.h"
#include "platform/inetcache/chromium/simple_entry.h"
#include "platform/inetcache/firefox/cache2_entry.h"
#include "platform/inetcache/wininet.h"
#include "tests/platform/inetcache/browser_cache_writer.h"

extern "C" {
snaphook::inetcache::BOOL GetUrlCacheEntryInfoExA(const char*, snaphook::inetcache::INTERNET_CACHE_ENTRY_INFOA*,
                                                  snaphook::inetcache::DWORD*, char*, snaphook::inetcache::DWORD*,
                                                  void*, snaphook::inetcache::DWORD);
}

namespace {

namespace fs = std::filesystem;
using namespace snaphook::inetcache;
using namespace snaphook::testing;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Processor time of the whole process (every thread), user and system.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Url(int i) { return "http://img" + std::to_string(i % 97) + ".example/pictures/" + std::to_string(i) + ".jpg"; }
std::string Site(int i) { return "http://site" + std::to_string(i % 50) + ".example"; }

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Generate(const fs::path& chromium, const fs::path& firefox, int entries) {
  fs::create_directories(chromium);
  fs::create_directories(firefox / "entries");
  std::mt19937 random(7);
  std::uniform_int_distribution<int> size(512, 6 * 1024);
  std::string body;
  for (int i = 0; i < entries; ++i) {
    body.assign(static_cast<size_t>(size(random)), static_cast<char>('a' + i % 26));
    const CachedResponse response{.body = body, .response_time = 1765000000 + i};
    const std::string chromium_key = chromium_cache::Key(Url(i), Site(i));
    WriteFile(chromium / (chromium::EntryHashName(chromium_key) + "_0"), chromium_cache::EntryBytes(chromium_key, response));
    const std::string firefox_key = firefox_cache::Key(Url(entries + i), Site(i));
    WriteFile(firefox / "entries" / firefox::EntryFileName(firefox_key), firefox_cache::EntryBytes(firefox_key, response));
  }
}

// Lists the folder and opens, reads 4 KiB of and closes every file in it.
size_t ReadEvery(const fs::path& folder) {
  size_t files = 0;
  char buffer[4096];
  DIR* dir = ::opendir(folder.c_str());
  while (const dirent* item = ::readdir(dir)) {
    if (item->d_name[0] == '.' || std::strcmp(item->d_name, "index") == 0) continue;
    const int fd = ::openat(::dirfd(dir), item->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    files += ::read(fd, buffer, sizeof buffer) > 0;
    ::close(fd);
  }
  ::closedir(dir);
  return files;
}

// The two calls TIECache makes; true when the URL is cached.
bool Lookup(const std::string& url, std::vector<uint64_t>& buffer) {
  DWORD size = 0;
  GetUrlCacheEntryInfoExA(url.c_str(), nullptr, &size, nullptr, nullptr, nullptr, 0);
  if (size == 0) return false;
  buffer.resize(size / 8 + 1);
  return GetUrlCacheEntryInfoExA(url.c_str(), reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(buffer.data()), &size,
                                 nullptr, nullptr, nullptr, 0);
}

double ResolveAll(const std::vector<std::string>& urls, bool expect_found) {
  std::vector<uint64_t> buffer;
  const auto start = Clock::now();
  size_t found = 0;
  for (const std::string& url : urls) found += Lookup(url, buffer);
  const double seconds = Seconds(start);
  if (found != (expect_found ? urls.size() : 0)) {
    std::fprintf(stderr, "%zu of %zu URLs found, expected %s\n", found, urls.size(), expect_found ? "all" : "none");
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int entries = smoke ? 2000 : 50000;
  const int misses = smoke ? 2000 : 100000;
  const int wanted = smoke ? 20 : 100;
  const int rounds = smoke ? 1 : 3;

  const fs::path work = fs::temp_directory_path() / ("snaphook-bench-browser-" + std::to_string(::getpid()));
  const fs::path chromium = work / "chromium/Default/Cache/Cache_Data";
  const fs::path firefox = work / "firefox/cache2";
  ::setenv("SNAPHOOK_URLCACHE", (work / "urlcache").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (work / "xdg").c_str(), 1);
  ::setenv("SNAPHOOK_BROWSER_CACHES", (chromium.string() + ":" + firefox.string()).c_str(), 1);
  const fs::path index = BrowserCaches::DefaultFolder() / "index.sqlite";

  auto start = Clock::now();
  Generate(chromium, firefox, entries);
  std::printf("generated %d Chromium and %d Firefox entries in %.1f s\n", entries, entries, Seconds(start));

  // 100 URLs spread over both caches, and URLs that no cache holds.
  std::vector<std::string> urls;
  for (int i = 0; i < wanted; ++i) urls.push_back(Url((i * 2 * entries / wanted + i) % (2 * entries)));
  std::vector<std::string> unknown;
  for (int i = 0; i < misses; ++i) unknown.push_back("http://elsewhere.example/p/" + std::to_string(i) + ".jpg");

  double floor = 1e9, first = 1e9, index_tail = 1e9, indexed = 1e9, repeat = 1e9, missed = 1e9;
  double floor_cpu = 1e9, first_cpu = 1e9;
  ReadEvery(chromium);  // the page cache holds both caches before anything is timed
  ReadEvery(firefox / "entries");
  for (int round = 0; round < rounds; ++round) {
    start = Clock::now();
    double cpu = CpuSeconds();
    const size_t files = ReadEvery(chromium) + ReadEvery(firefox / "entries");
    floor = std::min(floor, Seconds(start));
    floor_cpu = std::min(floor_cpu, CpuSeconds() - cpu);
    if (files != static_cast<size_t>(2 * entries)) {
      std::fprintf(stderr, "the floor loop read %zu files\n", files);
      return 1;
    }
    // A new process: nothing in memory, no index and no bodies on disk.
    BrowserCaches::Instance().Reset();
    fs::remove_all(BrowserCaches::DefaultFolder());
    cpu = CpuSeconds();
    first = std::min(first, ResolveAll(urls, true));
    first_cpu = std::min(first_cpu, CpuSeconds() - cpu);
    // The index is written on a thread of its own while lookups go on; the
    // other figures are taken once it is done, so that they do not share the
    // cores with it.
    start = Clock::now();
    BrowserCaches::Instance().Flush();
    index_tail = std::min(index_tail, Seconds(start));
    repeat = std::min(repeat, ResolveAll(urls, true));
    missed = std::min(missed, ResolveAll(unknown, false));
    // A new process that finds the index (and the bodies) on disk.
    BrowserCaches::Instance().Reset();
    indexed = std::min(indexed, ResolveAll(urls, true));
  }
  if (!fs::exists(index)) {
    std::fprintf(stderr, "no index was written\n");
    return 1;
  }
  std::printf("floor: list + open/read 4 KiB/close of %d files   %8.1f ms\n", 2 * entries, floor * 1e3);
  std::printf("first lookup of %3d URLs (no index)            %8.1f ms   %.3f x floor (target <= 1.5)\n", wanted,
              first * 1e3, first / floor);
  std::printf("  processor time of the first lookup, all threads %6.1f ms   %.3f x the floor's %.1f ms\n",
              first_cpu * 1e3, first_cpu / floor_cpu, floor_cpu * 1e3);
  std::printf("  index still being written after it           %8.1f ms   (in the background)\n", index_tail * 1e3);
  std::printf("lookup of %3d URLs, new process with index     %8.1f ms   %.3f x floor\n", wanted, indexed * 1e3,
              indexed / floor);
  std::printf("repeated lookup of %3d URLs                    %8.1f ms   %.4f x floor (target <= 0.05)\n", wanted,
              repeat * 1e3, repeat / floor);
  std::printf("%d URLs that no cache holds               %8.1f ms   %.3f x floor (target <= 1)\n", misses,
              missed * 1e3, missed / floor);
  fs::remove_all(work);
  return 0;
}
