/*
 * Builds every library path by plain string concatenation from the root, reads album names out of
 * catalogue lines, checks candidate album names, and loads and saves catalogue files through the
 * fs helpers. A rewrite is LoadListFileForRewrite followed by SaveListFile, as
 * AppendLineToListFile does it. Rewrites are meant to run while a LibraryLock holds an exclusive
 * flock on a lock file beside the catalogues, never on a catalogue itself.
 */
#include "import/album_library.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/fs/files.h"

namespace snaphook {
namespace {

// Bytes 0..32, that is control characters and the space, count as blank; the cast keeps bytes
// above 127 from reading as negative and being trimmed.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string WorkFolder(std::string_view root) {
  // No separator is added: root "/data/lib/" gives "/data/lib/workplace/".
  return std::string(root) + std::string(kWorkFolderName);
}

std::string AlbumListPath(std::string_view root) {
  return WorkFolder(root) + std::string(kAlbumListFileName);
}

std::string AlbumFolder(std::string_view root, std::string_view name) {
  return WorkFolder(root) + std::string(name);
}

std::string PhotoListPath(std::string_view album_folder) {
  // Unlike the root-based paths, the album folder comes without a trailing "/", so the separator
  // is added here.
  return std::string(album_folder) + "/" + std::string(kPhotoListFileName);
}

std::string AlbumTail(std::string_view root) {
  // Three tagged items; the letter case of the folder and item names is the
  // album application's and must stay exactly so.
  const std::string r(root);
  return "@" "$T" + r + "pagebk/" "PageBK09" "$E" "#T" + r + "PageFM/" "pagefm01" "#E" "%T" "1" "clBackground" "%E";
}

std::string AlbumNameOfLine(std::string_view line) {
  std::string_view path = Trimmed(line);
  // Without an "@", find gives npos and substr(0, npos) keeps the whole trimmed line; for "
  // C:\a\Trip@$T..." this leaves "C:\a\Trip", and the file-name step then gives "Trip".
  path = path.substr(0, path.find('@'));
  return fs::ExtractFileName(path);
}

std::vector<std::string> AlbumNamesOfText(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string& line : toolkit::SplitLines(text)) names.push_back(AlbumNameOfLine(line));
  return names;
}

bool IsSafeAlbumName(std::string_view name) {
  // Only the exact names "." and ".." are refused here; "..." or ".x" pass, since without a "/"
  // they stay one level below the work folder. The empty name skips the loop and is accepted.
  if (name == "." || name == "..") return false;
  for (char c : name) {
    // "@" starts the album tail, "\\" and ":" end a path on Windows: the
    // catalogue reader would cut the name there and orphan the album.
    if (c == '/' || c == '@' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

toolkit::TStringList LoadListFile(const std::string& path) {
  toolkit::TStringList lines;
  lines.SetText(fs::ReadTextFile(path));
  return lines;
}

void SaveListFile(const std::string& path, const toolkit::TStringList& lines) {
  fs::WriteTextFileAtomic(path, lines.Text());
}

toolkit::TStringList LoadListFileForRewrite(const std::string& path) {
  toolkit::TStringList lines;
  // A missing catalogue gives an empty list, so the first append creates a file of one line.
  if (!fs::FileExists(path)) return lines;
  const std::string text = fs::ReadTextFile(path);
  // The raw text is checked before SetText, because SetText would stop at the NUL without any
  // sign.
  if (text.find('\0') != std::string::npos) {
    throw ECatalogueError(path, "holds a NUL byte; it is left as it is");
  }
  lines.SetText(text);
  return lines;
}

ECatalogueError::ECatalogueError(const std::string& path, const std::string& problem)
    : toolkit::EStreamError("Catalogue " + path + " " + problem) {}

std::string LibraryLockPath(std::string_view root) { return std::string(root) + ".snaphook.lock"; }

LibraryLock::LibraryLock(std::string_view root) {
  const std::string path = LibraryLockPath(root);
  // O_CREAT lets the first lock create the file; O_NOFOLLOW refuses a symbolic link at the lock
  // path; O_CLOEXEC keeps the descriptor, and with it the lock, out of programs started by exec.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0) throw toolkit::EFCreateError(path);
  // flock blocks until the lock is free; an interrupted wait is retried. On any other error the
  // descriptor is closed here, since the destructor does not run for a constructor that throws.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      throw toolkit::EFCreateError(path);
    }
  }
}

LibraryLock::~LibraryLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

void AppendLineToListFile(const std::string& path, const std::string& line) {
  // The whole file is read, extended and replaced; the caller's lock keeps another writer from
  // changing the file between the read and the replace.
  toolkit::TStringList lines = LoadListFileForRewrite(path);
  lines.Add(line);
  SaveListFile(path, lines);
}

}  // namespace snaphook
