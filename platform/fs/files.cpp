/*
 * Provides POSIX file operations built to fail cleanly. Most public operations ask InjectedFault
 * before the real call, and a FileDescriptor closes every descriptor on each path out. Writes go
 * to a TemporarySibling named ".<name>.tmp-<8 hex digits>", which is filled, fsynced, closed and
 * then renamed over the target, with the folder synced after. An uncommitted temporary removes
 * itself, so a failure at any step leaves the old file intact. IsOwnTemporaryName recognises that
 * name shape, so RemoveStaleTemporaryFiles can sweep files left behind by a killed process.
 */
#include "platform/fs/files.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/faults.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook::fs {
namespace {

// '/', '\\' and ':' all count as separators, so names are split the same way whichever of them a
// path uses.
constexpr std::string_view kNameDelimiters = "/\\:";
constexpr size_t kCopyChunk = 64 * 1024;

// Closes a descriptor on every path out of a function.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor held before taking the new one, so none is leaked.
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  // Hands ownership to the caller without closing.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool Close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    // Marked closed even when close fails, so the destructor never closes the same number twice.
    fd_ = -1;
    return ok;
  }

private:
  int fd_;
};

bool StatMode(const std::string& path, mode_t& mode) {
  struct stat info {};
  // An embedded NUL would make c_str name a shorter, different path, so such paths are refused.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (::stat(path.c_str(), &info) != 0) return false;
  mode = info.st_mode;
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  // Loops over short writes and retries calls interrupted by signals.
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Reads the whole descriptor; false on a read error.
bool ReadAll(int fd, std::string& bytes) {
  std::vector<char> chunk(kCopyChunk);
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero-byte read is end of file.
    if (got == 0) return true;
    bytes.append(chunk.data(), static_cast<size_t>(got));
  }
}

bool CopyContents(int from, int to) {
  std::vector<char> chunk(kCopyChunk);
  for (;;) {
    const ssize_t got = ::read(from, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(to, chunk.data(), static_cast<size_t>(got))) return false;
  }
}

// Examples: "a/b.txt" gives "a", "/x" gives "/", and "x" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The unique temporary file beside `path`; removed again unless committed.
class TemporarySibling {
public:
  // Splits the path: "dir/cat.xml" yields folder "dir/" and name "cat.xml", so the temporary
  // becomes "dir/.cat.xml.tmp-" followed by eight hex digits, in the same folder as the target.
  explicit TemporarySibling(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Create(folder, name);
  }
  // `folder` ends with "/" or is empty.
  TemporarySibling(const std::string& folder, const std::string& name) { Create(folder, name); }
  ~TemporarySibling() {
    fd_.Close();
    // Unlinks only files this object created and did not commit; name_ stays empty when creation
    // failed.
    if (!committed_ && !name_.empty()) ::unlink(name_.c_str());
  }
  TemporarySibling(const TemporarySibling&) = delete;
  TemporarySibling& operator=(const TemporarySibling&) = delete;

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  bool Close() { return fd_.Close(); }
  const std::string& name() const { return name_; }
  void Commit() { committed_ = true; }

private:
  void Create(const std::string& folder, const std::string& name) {
    // Created with mode 0666 so that a new catalogue gets the permissions
    // the process umask allows, like any other file the process creates.
    std::random_device entropy;
    // O_EXCL fails with EEXIST on a name clash, which is retried with a new suffix up to 64 times;
    // any other error stops at once.
    for (int attempt = 0; attempt < kTemporaryAttempts && !fd_.valid(); ++attempt) {
      char suffix[16];
      // Formats the random value as eight lowercase hex digits, the shape IsOwnTemporaryName
      // checks for.
      std::snprintf(suffix, sizeof suffix, "%08x", entropy());
      const std::string candidate = folder + "." + name + ".tmp-" + suffix;
      fd_.Reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd_.valid()) name_ = candidate;
      else if (errno != EEXIST) break;
    }
  }

  static constexpr int kTemporaryAttempts = 64;
  FileDescriptor fd_;
  std::string name_;
  bool committed_ = false;
};

void SyncFolder(const std::string& path) {
  // Best effort: the rename is already visible; this only hardens it against
  // a power loss, and some file systems refuse fsync on folders.
  FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
}

}  // namespace

int OpenRegularFileForReading(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK keeps the open from hanging on a FIFO before the type check can refuse it.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return -1;
  struct stat info {};
  // On failure the descriptor is closed by the wrapper's destructor.
  if (::fstat(fd.get(), &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    fd.Close();
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // Reads block again from here on, as a regular file's reads should.
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return fd.Release();
}

bool ModeAllowsWriting(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return true;  // nothing to protect
  // When the process owns the file, only the owner bit decides: mode 0464 owned by the effective
  // user gives false, even though other users may write.
  if (info.st_uid == ::geteuid()) return (info.st_mode & S_IWUSR) != 0;
  bool in_group = info.st_gid == ::getegid();
  if (!in_group) {
    // The first call only counts the supplementary groups; the second fills them in.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> groups(static_cast<size_t>(count));
      const int got = ::getgroups(count, groups.data());
      for (int i = 0; i < got && !in_group; ++i) in_group = groups[static_cast<size_t>(i)] == info.st_gid;
    }
  }
  if (in_group) return (info.st_mode & S_IWGRP) != 0;
  return (info.st_mode & S_IWOTH) != 0;
}

bool IsOwnTemporaryName(std::string_view file_name) {
  constexpr std::string_view kMarker = ".tmp-";
  constexpr size_t kDigits = 8;
  // Needs a leading dot, at least one name character, ".tmp-" and eight hex digits, at least 15
  // characters in all: ".a.tmp-0000abcd" passes, "a.tmp-0000abcd" does not.
  if (file_name.size() < 1 + 1 + kMarker.size() + kDigits || file_name.front() != '.') return false;
  const std::string_view digits = file_name.substr(file_name.size() - kDigits);
  if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
  return file_name.substr(file_name.size() - kDigits - kMarker.size(), kMarker.size()) == kMarker;
}

// Returns the path of a committed temporary copy of `source` in `folder`, which the caller then
// owns, or "" on failure. The injected fault is checked against the source, and the file mode is
// copied before any data.
std::string CopyToTemporaryFile(const std::string& source, const std::string& folder) {
  if (InjectedFault(FsOperation::kCopyFile, source)) return "";
  FileDescriptor from(OpenRegularFileForReading(source));
  if (!from.valid()) return "";
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return "";
  TemporarySibling temp(folder.empty() ? "" : folder + "/", "snaphook-copy");
  if (!temp.valid()) return "";
  if (::fchmod(temp.fd(), info.st_mode & 0777) != 0) return "";
  PausePoint("picture-copy-started");
  // Any failure here returns before Commit, so the temporary's destructor removes the partial
  // copy.
  if (!CopyContents(from.get(), temp.fd()) || ::fsync(temp.fd()) != 0 || !temp.Close()) return "";
  temp.Commit();
  return temp.name();
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (to.empty() || to.find('\0') != std::string::npos) return false;
  // RENAME_NOREPLACE fails with EEXIST when `to` exists, so an existing file is never replaced.
  int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without RENAME_NOREPLACE: link() refuses an existing target too.
    result = ::link(from.c_str(), to.c_str());
    if (result == 0) ::unlink(from.c_str());
  }
  if (result != 0) return false;
  // The folder is synced only after the rename has succeeded.
  SyncFolder(to);
  return true;
}

void RemoveStaleTemporaryFiles(const std::string& folder, long age_seconds) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  // Files whose last modification is older than now minus `age_seconds` count as stale: with 3600,
  // anything untouched for over an hour.
  const time_t limit = std::time(nullptr) - age_seconds;
  const std::string prefix = folder.empty() ? "" : folder + "/";
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsOwnTemporaryName(entry->d_name)) continue;
    const std::string path = prefix + entry->d_name;
    struct stat info {};
    // lstat keeps symbolic links from being followed; only regular files are removed.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_mtime < limit) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

bool IsEmptyDirectory(const std::string& path) {
  DIR* dir = path.empty() ? nullptr : ::opendir(path.c_str());
  // A path that cannot be opened as a folder counts as not empty.
  if (dir == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Only the "." and ".." entries may be present.
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

// rmdir refuses a folder that still has entries, so only an empty folder is removed.
bool RemoveEmptyDirectory(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

bool FileExists(const std::string& path) {
  mode_t mode = 0;
  return StatMode(path, mode) && S_ISREG(mode);
}

bool DirectoryExists(const std::string& path) {
  mode_t mode = 0;
  return StatMode(path, mode) && S_ISDIR(mode);
}

bool CreateDir(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (InjectedFault(FsOperation::kCreateDir, path)) return false;
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool CopyFile(const std::string& source, const std::string& target, bool fail_if_exists) {
  if (!FileExists(source) || target.empty() || target.find('\0') != std::string::npos) return false;
  // The injected fault is checked against the target, unlike CopyToTemporaryFile, which checks the
  // source.
  if (InjectedFault(FsOperation::kCopyFile, target)) return false;
  FileDescriptor from(OpenRegularFileForReading(source));
  if (!from.valid()) return false;
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return false;
  // Truncating the target would wipe the source when both are one file.
  struct stat existing {};
  // Compares device and inode, so the same file reached through another path or a hard link is
  // refused too.
  if (::stat(target.c_str(), &existing) == 0 && existing.st_dev == info.st_dev &&
      existing.st_ino == info.st_ino) {
    return false;
  }
  // O_EXCL makes the refusal to overwrite atomic: no window in which another
  // writer's file could be replaced.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
  FileDescriptor to(::open(target.c_str(), flags, info.st_mode & 0777));
  if (!to.valid()) return false;
  const bool copied = CopyContents(from.get(), to.get());
  // The target is closed even when the copy failed. Any failure after the open unlinks it,
  // including an existing file that O_TRUNC has already emptied.
  if (to.Close() && copied) return true;
  ::unlink(target.c_str());
  return false;
}

std::string ReadTextFile(const std::string& path) {
  if (!FileExists(path) || InjectedFault(FsOperation::kReadFile, path)) {
    // Throws EFOpenError for a missing or non-regular file, an injected fault, or a read error.
    throw toolkit::EFOpenError(path);
  }
  FileDescriptor file(OpenRegularFileForReading(path));
  std::string bytes;
  if (!file.valid() || !ReadAll(file.get(), bytes)) throw toolkit::EFOpenError(path);
  return bytes;
}

void WriteTextFileAtomic(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.find('\0') != std::string::npos || DirectoryExists(path) ||
      !ModeAllowsWriting(path) || InjectedFault(FsOperation::kAtomicCreateTemp, path)) {
    throw toolkit::EFCreateError(path);
  }
  // From here on, each failure throws EFCreateError, and the uncommitted temporary unlinks itself,
  // so the old file stays as it was.
  TemporarySibling temp(path);
  if (!temp.valid()) throw toolkit::EFCreateError(path);

  mode_t old_mode = 0;
  // An existing file's permission bits, including the set-id and sticky bits, are put on the
  // temporary before writing so the rename keeps them. A new file gets 0666 as limited by the
  // umask.
  const bool keeps_mode = StatMode(path, old_mode);
  const bool written = !InjectedFault(FsOperation::kAtomicWrite, path) &&
                       (!keeps_mode || ::fchmod(temp.fd(), old_mode & 07777) == 0) &&
                       WriteAll(temp.fd(), bytes.data(), bytes.size());
  const bool synced = written && !InjectedFault(FsOperation::kAtomicSync, path) &&
                      ::fsync(temp.fd()) == 0;
  // Close runs whether or not the earlier steps succeeded, so the descriptor never stays open.
  const bool closed = temp.Close() && synced;
  PausePoint("catalogue-temporary-written");
  if (!closed || InjectedFault(FsOperation::kAtomicRename, path) ||
      ::rename(temp.name().c_str(), path.c_str()) != 0) {
    throw toolkit::EFCreateError(path);
  }
  temp.Commit();
  SyncFolder(path);
}

// "a/b\\c.txt" gives "c.txt"; a path without any separator is returned whole.
std::string ExtractFileName(std::string_view path) {
  const size_t delimiter = path.find_last_of(kNameDelimiters);
  return std::string(delimiter == std::string_view::npos ? path : path.substr(delimiter + 1));
}

// The extension starts at the last dot after the last separator: "a.tar.gz" gives ".gz",
// "dir.x/file" gives "", and ".bashrc" gives ".bashrc".
std::string ExtractFileExt(std::string_view path) {
  const size_t dot = path.find_last_of(".");
  const size_t delimiter = path.find_last_of(kNameDelimiters);
  if (dot == std::string_view::npos) return "";
  if (delimiter != std::string_view::npos && delimiter > dot) return "";
  return std::string(path.substr(dot));
}

}  // namespace snaphook::fs
