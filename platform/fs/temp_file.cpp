/*
 * Creates temporary files that live only through an open descriptor: Create and CreateNamed open
 * the file, record its name and unlink it at once, so Close, which the destructor and every new
 * Create call, is what frees the file. ForceDirectories builds the target folder parents first
 * before mkostemp picks a unique name in it. A move hands the descriptor over and leaves the
 * source closed at -1.
 */
#include "platform/fs/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/toolkit/exceptions.h"

namespace snaphook::fs {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string SystemTempDirectory() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

void ForceDirectories(std::string path) {
  if (path.empty()) throw toolkit::Exception("Cannot Create Directory");
  // Dropping one trailing slash lets "/a/b/" split at the right separator, while the size check
  // keeps "/" itself intact.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // The root plays the part of a drive root: it is taken as it is.
  if (path == "/" || IsDirectory(path)) return;
  const auto separator = path.find_last_of('/');
  // Parents come first: "/x/y" recurses on "/x"; a separator at index 0 means the parent is the
  // root, where the recursion stops.
  if (separator != std::string::npos && separator > 0) ForceDirectories(path.substr(0, separator));
  ::mkdir(path.c_str(), 0700);
}

TTempFile::~TTempFile() { Close(); }

TTempFile::TTempFile(TTempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_name_(std::move(other.file_name_)) {}

TTempFile& TTempFile::operator=(TTempFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    file_name_ = std::move(other.file_name_);
  }
  return *this;
}

bool TTempFile::Create(const std::string& directory, const std::string& prefix) {
  Close();
  std::string folder = directory.empty() ? SystemTempDirectory() : directory;
  ForceDirectories(folder);
  if (folder.back() != '/') folder += '/';
  std::string pattern = folder + prefix + "XXXXXX";
  // mkostemp replaces the XXXXXX in place, so it needs a writable, terminated copy of the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = fd;
  file_name_ = buffer.data();
  // The name goes at once: the descriptor keeps the file alive, and a killed
  // process leaves nothing behind (a picture's scratch file can be gigabytes).
  ::unlink(file_name_.c_str());
  return true;
}

bool TTempFile::CreateNamed(const std::string& file_name) {
  Close();
  // Truncation drops any earlier contents, so the descriptor starts out empty, as a freshly
  // created file does.
  const int fd = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  fd_ = fd;
  file_name_ = file_name;
  ::unlink(file_name_.c_str());
  return true;
}

void TTempFile::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  file_name_.clear();
}

}  // namespace snaphook::fs
