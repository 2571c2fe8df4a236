#pragma once
// Reading the files of a cache folder that belongs to a browser: never
// following links, never blocking on a FIFO, and noticing a file that
// changes while it is read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <algorithm>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snaphook::inetcache::browser {

// Entry files beyond this are not read (no picture comes near it).
inline constexpr uint64_t kMaxEntryFileSize = 1ull << 30;

// Nanoseconds; an mtime beyond the year 2262 (anyone can set one) saturates.
inline int64_t MtimeOf(const struct stat& status) {
  int64_t nanoseconds = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(status.st_mtim.tv_sec), int64_t{1000000000}, &nanoseconds) ||
      __builtin_add_overflow(nanoseconds, static_cast<int64_t>(status.st_mtim.tv_nsec), &nanoseconds)) {
    return status.st_mtim.tv_sec < 0 ? INT64_MIN : INT64_MAX;
  }
  return nanoseconds;
}

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Opens without following links or blocking on a FIFO: the folder is not
// ours. Reading does not even touch the access times of the browser's files,
// where the owner may ask for that (the user's own caches).
inline int OpenEntry(int dir_fd, const char* name) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  const int fd = ::openat(dir_fd, name, kFlags | O_NOATIME);
  return fd >= 0 || errno != EPERM ? fd : ::openat(dir_fd, name, kFlags);
}

// Reads exactly `count` bytes at `offset`; false when the file ends first.
bool PreadAll(int fd, uint8_t* out, size_t count, uint64_t offset);

struct WholeFile {
  std::vector<uint8_t> bytes;
  int64_t mtime_ns = 0;
};

// The whole file, or nothing when it is not a regular file, vanished, or
// changed while it was read: the browser may rewrite or delete it at any time.
std::optional<WholeFile> ReadWholeFile(int dir_fd, const std::string& name);

inline bool IsHex(std::string_view text, bool upper) {
  return std::all_of(text.begin(), text.end(), [upper](char c) {
    return (c >= '0' && c <= '9') || (upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f'));
  });
}

}  // namespace snaphook::inetcache::browser
