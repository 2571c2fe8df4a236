/*
 * Keeps one registry file consistent between processes. Read takes a shared flock on the lock file
 * when it exists, then parses the whole file. Modify takes an exclusive flock, creating the folder
 * and lock file if needed, parses the file and lets the caller change the document. It then writes
 * the formatted text to a temporary file, fsyncs it and renames it over the target. Both resolve
 * symbolic links first so the rename lands on the real file. Descriptor closes each descriptor on
 * scope exit, which is also what releases a held flock.
 */
#include "platform/registry/reg_store.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"

namespace snaphook::registry {
namespace {

namespace fs = std::filesystem;

// Far beyond any real registry file; refuses to load something absurd.
constexpr off_t kMaxFileBytes = 64 * 1024 * 1024;

// Builds the message from the action, the path and strerror's text for the given error number;
// callers pass errno read at the point of failure.
[[noreturn]] void RaiseIoError(const std::string& what, const fs::path& file, int error_number) {
  throw ERegistryException(what + " " + file.string() + ": " + std::strerror(error_number));
}

// Owns one file descriptor, -1 meaning none, and closes it when destroyed. Copies are deleted and
// no move is declared, so a Descriptor can be returned only as a prvalue, which C++17 elides.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over without closing it, so the caller or a new Descriptor becomes its
  // owner.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

// Retries only when a signal interrupted the wait. Any other failure returns false with errno left
// set for the caller's message.
bool LockWithRetry(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

fs::path LockPathOf(const fs::path& file) { return fs::path(file.string() + ".lock"); }
fs::path TempPathOf(const fs::path& file) { return fs::path(file.string() + ".tmp"); }

// Follows symbolic links (dangling ones too, so the first write creates the
// target) so that the rename replaces the target, not the link. The bound
// matches the kernel's and stops link loops.
fs::path ResolvedPath(const fs::path& file) {
  fs::path path = file;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(path, error)) return path;
    const fs::path target = fs::read_symlink(path, error);
    // A link that cannot be read is used as it stands.
    if (error) return path;
    // A relative target is taken from the link's own folder, so a link /a/reg pointing to x/r.reg
    // gives /a/x/r.reg.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

std::optional<std::string> ReadWholeFile(const fs::path& file) {
  // O_NONBLOCK: a FIFO or device in the file's place must not block the
  // open; the type is checked first and the flag cleared for the reads.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    // A missing file is not an error; ParseFile turns nullopt into an empty registry.
    if (errno == ENOENT) return std::nullopt;
    RaiseIoError("Cannot read registry file", file, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) RaiseIoError("Cannot read registry file", file, errno);
  // Anything but a regular file is refused, with EISDIR for a folder and EINVAL for any other
  // kind.
  if (!S_ISREG(info.st_mode)) RaiseIoError("Cannot read registry file", file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    RaiseIoError("Cannot read registry file", file, errno);
  }
  // The size is checked here from fstat and again while reading, because the file may grow after
  // fstat.
  if (info.st_size > kMaxFileBytes) RaiseIoError("Cannot read registry file", file, EFBIG);
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseIoError("Cannot read registry file", file, errno);
    }
    text.append(buffer, static_cast<std::size_t>(got));
    if (static_cast<off_t>(text.size()) > kMaxFileBytes) RaiseIoError("Cannot read registry file", file, EFBIG);
  }
  return text;
}

RegDocument ParseFile(const fs::path& file) {
  const std::optional<std::string> text = ReadWholeFile(file);
  if (!text) return RegDocument();
  RegParseResult parsed = ParseRegistryText(*text);
  // A parse failure throws before any change is applied, with the file name and the parser's line
  // in the error.
  if (parsed.error) throw ERegistryFileError(file.string(), parsed.error->line, parsed.error->problem);
  return std::move(parsed.document);
}

// write may store fewer bytes than asked, so the loop drops what was written and retries the rest;
// EINTR is retried too.
void WriteAll(int fd, std::string_view bytes, const fs::path& file) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseIoError("Cannot write registry file", file, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void FlushFolder(const fs::path& folder) {
  // The rename has happened; a folder that cannot be flushed (some file
  // systems refuse) does not make the write fail.
  Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

void WriteTempFile(const fs::path& temp, const fs::path& file, std::string_view text) {
  ::unlink(temp.c_str());
  Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) RaiseIoError("Cannot write registry file", temp, errno);
  struct stat old {};
  // The new file takes the old file's permission bits. With no old file it keeps 0666 reduced by
  // the umask.
  if (::stat(file.c_str(), &old) == 0) ::fchmod(fd.get(), old.st_mode & 07777);
  WriteAll(fd.get(), text, temp);
  // The data reaches the disk before the rename, so the renamed file does not expose contents
  // still held only in memory.
  if (::fsync(fd.get()) != 0) RaiseIoError("Cannot write registry file", temp, errno);
  // close is checked because a deferred write error can surface there.
  if (::close(fd.release()) != 0) RaiseIoError("Cannot write registry file", temp, errno);
}

void ReplaceAtomically(const fs::path& file, std::string_view text) {
  const fs::path temp = TempPathOf(file);
  try {
    WriteTempFile(temp, file, text);
    if (::rename(temp.c_str(), file.c_str()) != 0) RaiseIoError("Cannot write registry file", file, errno);
  } catch (...) {
    std::error_code ignored;
    // On any failure the temporary is removed, unless it is a folder, and the exception is
    // rethrown; the target file has not been touched.
    if (!fs::is_directory(temp, ignored)) ::unlink(temp.c_str());
    throw;
  }
  // Runs only after a successful rename, to make the new directory entry durable.
  FlushFolder(file.parent_path());
}

Descriptor LockExclusive(const fs::path& file) {
  const fs::path folder = file.parent_path();
  std::error_code error;
  // Missing parent folders are created so that the first write to a new location works; an
  // existing folder is not an error.
  if (!folder.empty()) fs::create_directories(folder, error);
  if (error) RaiseIoError("Cannot create the folder of registry file", file, error.value());
  const fs::path lock_path = LockPathOf(file);
  Descriptor fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid()) RaiseIoError("Cannot lock registry file", lock_path, errno);
  if (!LockWithRetry(fd.get(), LOCK_EX)) RaiseIoError("Cannot lock registry file", lock_path, errno);
  return Descriptor(fd.release());
}

}  // namespace

RegDocument RegistryFile::Read() const {
  const fs::path file = ResolvedPath(file_);
  // Without a lock file nobody has written through the lock yet, and since
  // writers rename whole files, reading unlocked still sees a whole file.
  Descriptor lock(::open(LockPathOf(file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  // Waits for any writer's exclusive lock. The lock is released when `lock` is destroyed after
  // ParseFile returns; a failed lock call is ignored and the read goes on.
  if (lock.valid()) LockWithRetry(lock.get(), LOCK_SH);
  return ParseFile(file);
}

bool RegistryFile::Modify(const std::function<bool(RegDocument&)>& change) const {
  const fs::path file = ResolvedPath(file_);
  // The exclusive lock is held until Modify returns, covering the parse, the change and the
  // replace, so concurrent Modify calls apply one after another.
  const Descriptor lock = LockExclusive(file);
  RegDocument document = ParseFile(file);
  // When change returns false or throws, nothing is written.
  if (!change(document)) return false;
  ReplaceAtomically(file, FormatRegistryText(document));
  return true;
}

}  // namespace snaphook::registry
