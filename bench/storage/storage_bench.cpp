// Mapped-file picture storage against a plain file: a large ieplRGB24
// picture in ieblMappedFile is written row by row, read back and verified;
// then a plain file of the same size in the same folder is written and read
// the same way. Prints the peak resident memory and the throughput ratio.
//
//   bench_storage              40000 x 30000 (or the largest that fits)
//   bench_storage --smoke      a tiny picture, for the test suite
//   bench_storage WxH          any size
//   --rounds N                 alternate both runs N times (default 3; 1 with
//                              --smoke) and keep the best time of each, since
//                              the disk and CPUs are shared with other work

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/storage/iebitmap.h"
#include "platform/fs/temp_file.h"

namespace {

using snaphook::TIEBitmap;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kFullSizeDiskBytes = 7'500'000'000;  // picture + plain file + slack

struct Size {
  int width = 40000;
  int height = 30000;
};

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// User + system CPU seconds of this process so far.
double CpuSeconds() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Row contents: 64-bit words that depend on the row and the column, so a
// row read back from the wrong place is noticed.
void FillRow(uint8_t* row, size_t bytes, uint64_t y) {
  uint64_t word = y * 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8, word += 0x100000001ull) std::memcpy(row + i, &word, 8);
  for (; i < bytes; ++i) row[i] = static_cast<uint8_t>(y + i);
}

bool RowMatches(const uint8_t* row, size_t bytes, uint64_t y, std::vector<uint8_t>& expected) {
  FillRow(expected.data(), bytes, y);
  return std::memcmp(row, expected.data(), bytes) == 0;
}

uint64_t FreeBytes(const std::string& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

// Peak resident set in MiB: VmHWM, else ru_maxrss.
double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

struct Timing {
  double write = 0;
  double read = 0;
  bool ok = true;
  double cpu = 0;  // CPU seconds of both phases; the rest of the time is waiting for the disk
};

Timing RunMapped(const Size& size) {
  TIEBitmap picture(0);  // threshold 0: always the mapped file
  picture.Allocate(size.width, size.height, snaphook::ieplRGB24);
  if (picture.Location() != snaphook::ieblMappedFile) {
    std::printf("mapped file unavailable, picture fell back to memory\n");
  }
  const auto bytes = static_cast<size_t>(picture.RowBytes());
  std::vector<uint8_t> expected(bytes);
  Timing timing;
  const double cpu = CpuSeconds();
  auto start = Clock::now();
  for (int y = 0; y < size.height; ++y) FillRow(picture.RowPointer(y), bytes, y);
  timing.write = Seconds(start);
  start = Clock::now();
  for (int y = 0; y < size.height && timing.ok; ++y) {
    timing.ok = RowMatches(picture.RowPointer(y), bytes, y, expected);
  }
  timing.read = Seconds(start);
  timing.cpu = CpuSeconds() - cpu;
  return timing;
}

Timing RunPlainFile(const Size& size, const std::string& folder) {
  snaphook::fs::TTempFile file;
  Timing timing;
  if (!file.Create(folder)) {
    timing.ok = false;
    return timing;
  }
  const auto bytes = static_cast<size_t>(snaphook::IERowBytes(size.width, 24));
  std::vector<uint8_t> row(bytes), expected(bytes);
  const double cpu = CpuSeconds();
  auto start = Clock::now();
  for (int y = 0; y < size.height && timing.ok; ++y) {
    FillRow(row.data(), bytes, y);
    timing.ok = write(file.Handle(), row.data(), bytes) == static_cast<ssize_t>(bytes);
  }
  timing.write = Seconds(start);
  start = Clock::now();
  for (int y = 0; y < size.height && timing.ok; ++y) {
    const off_t offset = static_cast<off_t>(y) * static_cast<off_t>(bytes);
    timing.ok = pread(file.Handle(), row.data(), bytes, offset) == static_cast<ssize_t>(bytes) &&
                RowMatches(row.data(), bytes, y, expected);
  }
  timing.read = Seconds(start);
  timing.cpu = CpuSeconds() - cpu;
  return timing;  // the file is deleted as it closes
}

bool ParseArguments(int argc, char** argv, Size& size, int& rounds) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      size = {300, 200};
      rounds = 1;
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::sscanf(arg.c_str(), "%dx%d", &size.width, &size.height) != 2 ||
               size.width <= 0 || size.height <= 0) {
      std::fprintf(stderr, "usage: %s [--smoke | WIDTHxHEIGHT] [--rounds N]\n", argv[0]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Size size;
  int rounds = 3;
  if (!ParseArguments(argc, argv, size, rounds)) return 2;
  const std::string folder = snaphook::TempDirectory().empty() ? snaphook::fs::SystemTempDirectory()
                                                               : snaphook::TempDirectory();
  const uint64_t row_bytes = snaphook::IERowBytes(size.width, 24);
  const uint64_t free_bytes = FreeBytes(folder);
  const uint64_t needed = 2 * row_bytes * static_cast<uint64_t>(size.height);
  if (needed > free_bytes || (needed > kFullSizeDiskBytes && free_bytes < kFullSizeDiskBytes)) {
    // Both files must fit at once; keep a tenth of the free space spare.
    const uint64_t rows = free_bytes / 10 * 9 / (2 * row_bytes);
    std::printf("only %.2f GB free in %s: running at %d x %llu instead of %d x %d\n",
                free_bytes / 1e9, folder.c_str(), size.width,
                static_cast<unsigned long long>(rows), size.width, size.height);
    size.height = static_cast<int>(rows);
    if (size.height <= 0) return 1;
  }
  const double gigabytes = row_bytes * static_cast<double>(size.height) / 1e9;
  std::printf("picture %d x %d ieplRGB24, %.2f GB, temporary folder %s\n", size.width,
              size.height, gigabytes, folder.c_str());

  Timing mapped{1e30, 1e30, true};
  Timing plain{1e30, 1e30, true};
  double mapped_rss = 0;
  for (int round = 0; round < rounds && mapped.ok && plain.ok; ++round) {
    // Alternate which goes first: the first run of a round also pays for
    // memory the system has to find for the page cache.
    Timing m, p;
    if (round % 2 == 0) {
      m = RunMapped(size);
      mapped_rss = PeakResidentMiB();
      p = RunPlainFile(size, folder);
    } else {
      p = RunPlainFile(size, folder);
      m = RunMapped(size);
    }
    std::printf("round %d: mapped %.2f + %.2f s (cpu %.2f s), plain %.2f + %.2f s (cpu %.2f s)\n",
                round + 1, m.write, m.read, m.cpu, p.write, p.read, p.cpu);
    mapped = {std::min(mapped.write, m.write), std::min(mapped.read, m.read), m.ok};
    plain = {std::min(plain.write, p.write), std::min(plain.read, p.read), p.ok};
  }
  if (!mapped.ok || !plain.ok) {
    std::printf("FAILED: %s\n", mapped.ok ? "plain file I/O" : "mapped rows read back wrong");
    return 1;
  }
  const double mapped_total = mapped.write + mapped.read;
  const double plain_total = plain.write + plain.read;
  const double ratio = plain_total / mapped_total;
  std::printf("mapped picture: write %.2f s (%.0f MB/s), read+verify %.2f s (%.0f MB/s)\n",
              mapped.write, gigabytes * 1e3 / mapped.write, mapped.read,
              gigabytes * 1e3 / mapped.read);
  std::printf("plain file:     write %.2f s (%.0f MB/s), read+verify %.2f s (%.0f MB/s)\n",
              plain.write, gigabytes * 1e3 / plain.write, plain.read, gigabytes * 1e3 / plain.read);
  std::printf("best of %d round(s)\n", rounds);
  std::printf("throughput ratio mapped/plain: %.2f (target >= 0.50)\n", ratio);
  std::printf("peak resident memory: %.1f MiB after the first mapped picture, %.1f MiB overall"
              " (target < 64 MB)\n",
              mapped_rss, PeakResidentMiB());
  return 0;
}
