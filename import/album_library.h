#pragma once
// The album application's library on disk: where it lives, its folder layout
// and its two catalogue files, Album.alb (one line per album) and photo.alb
// (one line per picture of an album).
//
// Paths are built with "/" and the library root is a plain prefix, so a root
// from the registry ends with "/". Catalogue files follow the toolkit's line
// rules (CR LF, lone CR or lone LF end a line; text ends at the first NUL) and
// are always written back whole, with CR LF after every line, by an atomic
// replace: a failed write leaves the previous file as it was.

#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/exceptions.h"
#include "platform/toolkit/string_list.h"

namespace snaphook {

// Registry location of the library root (HKEY_LOCAL_MACHINE).
inline constexpr const char* kLibraryRootKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek";
inline constexpr const char* kLibraryRootValue = "path_id";

inline constexpr std::string_view kWorkFolderName = "workplace/";
inline constexpr std::string_view kAlbumListFileName = "Album.alb";
inline constexpr std::string_view kPhotoListFileName = "photo.alb";

std::string WorkFolder(std::string_view root);                           // root + "workplace/"
std::string AlbumListPath(std::string_view root);                        // ... + "Album.alb"
std::string AlbumFolder(std::string_view root, std::string_view name);  // ... + name
std::string PhotoListPath(std::string_view album_folder);               // folder + "/photo.alb"

// The settings the album application expects after the path of a new album:
// "@$T<root>pagebk/PageBK09$E#T<root>PageFM/pagefm01#E%T1clBackground%E".
std::string AlbumTail(std::string_view root);

// The album name a catalogue line stands for: the line trimmed of characters
// 0..32 at both ends, cut before its first "@", then the part after the last
// "/", "\" or ":" (so lines written on Windows give the same names).
std::string AlbumNameOfLine(std::string_view line);

// Album names of a whole Album.alb text, one per line.
std::vector<std::string> AlbumNamesOfText(std::string_view text);

// False for names that would reach outside the work folder ("/" inside, "."
// or "..") or that the catalogue cannot hold or read back (NUL and other
// control characters, which would end or split the album's line; "@", which
// starts the tail; "\" and ":", after which the reader takes the name). The
// empty name is the work folder itself and counts as safe.
bool IsSafeAlbumName(std::string_view name);

// Reads a catalogue file; raises toolkit::EFOpenError when it cannot be read.
toolkit::TStringList LoadListFile(const std::string& path);

// Reads a catalogue file that is about to be rewritten: the lines of the file
// when it exists as a file, none when it does not. A file that holds a NUL
// byte is refused with ECatalogueError, since the line rules stop reading at
// the NUL and the rewrite would drop everything after it.
toolkit::TStringList LoadListFileForRewrite(const std::string& path);

// Replaces a catalogue file atomically; raises toolkit::EFCreateError.
void SaveListFile(const std::string& path, const toolkit::TStringList& lines);

// Adds `line` as the new last line of the file, creating the file when it
// does not exist as a file. Callers hold the LibraryLock.
void AppendLineToListFile(const std::string& path, const std::string& line);

// A catalogue that must not be rewritten (it holds a NUL byte).
class ECatalogueError : public toolkit::EStreamError {
public:
  ECatalogueError(const std::string& path, const std::string& problem);
};

// The lock file of a library: root + ".snaphook.lock" (a plain prefix, like
// every library path).
std::string LibraryLockPath(std::string_view root);

// Holds the library's one exclusive lock (flock on LibraryLockPath) for its
// lifetime. Every read-modify-write of Album.alb and photo.alb, by the dialog
// or the command line, in this process or another, runs under it; the lock
// is never taken on a catalogue itself, which is replaced by rename. Blocks
// until the lock is held; raises toolkit::EFCreateError when the lock file
// cannot be opened (the library root does not exist).
class LibraryLock {
public:
  explicit LibraryLock(std::string_view root);
  ~LibraryLock();
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

private:
  int fd_ = -1;
};

// Our temporary files older than this are left over by a killed process and
// removed, under the lock, from the folders an import writes to.
inline constexpr long kStaleTemporarySeconds = 3600;

}  // namespace snaphook
