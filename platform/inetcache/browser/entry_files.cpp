/*
 * Reads entry files of a browser's cache folder: PreadAll fills a buffer despite short or
 * interrupted reads, and ReadWholeFile opens an entry through OpenEntry, rejects anything that is
 * not a regular file or exceeds kMaxEntryFileSize, reads it whole and keeps it only if it did not
 * change meanwhile.
 */
#include "platform/inetcache/browser/entry_files.h"

#include <cerrno>

namespace snaphook::inetcache::browser {

bool PreadAll(int fd, uint8_t* out, size_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    count -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

std::optional<WholeFile> ReadWholeFile(int dir_fd, const std::string& name) {
  Fd fd{OpenEntry(dir_fd, name.c_str())};
  struct stat before {};
  if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  if (static_cast<uint64_t>(before.st_size) > kMaxEntryFileSize) return std::nullopt;
  WholeFile file;
  file.bytes.resize(static_cast<size_t>(before.st_size));
  if (!PreadAll(fd.get(), file.bytes.data(), file.bytes.size(), 0)) return std::nullopt;
  struct stat after {};
  uint8_t extra = 0;
  // Size and mtime must match the first fstat, and a one-byte read at the old size must find end
  // of file, so a file that grew, shrank or was rewritten during the read is dropped.
  if (::fstat(fd.get(), &after) != 0 || after.st_size != before.st_size || MtimeOf(after) != MtimeOf(before) ||
      ::pread(fd.get(), &extra, 1, before.st_size) != 0) {
    return std::nullopt;
  }
  file.mtime_ns = MtimeOf(after);
  return file;
}

}  // namespace snaphook::inetcache::browser
