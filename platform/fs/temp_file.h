#pragma once
// Unique temporary files. A file is created exclusively (no other process can
// have opened it under the same name) and its name is removed right away: only
// the open descriptor reaches it, so a picture's scratch file never outlives
// the picture, nor the process, even when the process is killed.

#include <cstdint>
#include <string>

namespace snaphook::fs {

// Prefix of every temporary file of the image library.
inline constexpr const char* kTempFilePrefix = "ravadiv";

// $TMPDIR when set and non-empty, else "/tmp".
std::string SystemTempDirectory();

// Makes sure `path` exists as a directory, creating every missing level from
// the top down. An empty path raises toolkit::Exception("Cannot Create
// Directory"). A failure to create a level is not reported here: creating a
// file in the folder fails afterwards and the caller falls back.
void ForceDirectories(std::string path);

class TTempFile {
public:
  TTempFile() = default;
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  TTempFile(TTempFile&& other) noexcept;
  TTempFile& operator=(TTempFile&& other) noexcept;

  // Creates "<directory>/<prefix>XXXXXX" for reading and writing; an empty
  // directory means SystemTempDirectory(). Missing directory levels are
  // created first. Returns false (and stays closed) when the file cannot be
  // created.
  bool Create(const std::string& directory, const std::string& prefix = kTempFilePrefix);
  // Creates or truncates the given file; its name is removed like the others'.
  bool CreateNamed(const std::string& file_name);

  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }
  // The name the file was created under (no longer in the folder).
  const std::string& FileName() const { return file_name_; }

  // Closes the descriptor, which frees the file; harmless when closed.
  void Close();

private:
  int fd_ = -1;
  std::string file_name_;
};

}  // namespace snaphook::fs
