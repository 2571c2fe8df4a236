#pragma once
// POSIX file helpers with the platform's contracts: existence tests that tell
// files from folders, single-level folder creation, a copy that can refuse to
// overwrite, and whole-file text reading and atomic replacement.
//
// Paths are plain UTF-8 byte strings with "/" as separator. The file-name
// helpers also split at "\" and ":" so that paths written on Windows (found
// in catalogue files) still give the right file name.

#include <string>
#include <string_view>

namespace snaphook::fs {

// True for an existing regular file (symbolic links followed); false for
// folders and anything that cannot be examined.
bool FileExists(const std::string& path);

// True for an existing folder (symbolic links followed).
bool DirectoryExists(const std::string& path);

// Creates one folder; never creates missing parents. False when it could not
// be created (including when it already exists).
bool CreateDir(const std::string& path);

// Opens `path` for reading only when it is a regular file, without ever
// blocking (a FIFO or a device named by a user is refused at once): the open
// uses O_NONBLOCK, fstat checks the type, and the flag is cleared again.
// Returns the descriptor (close-on-exec), or -1 with errno set (EINVAL for a
// file that is not regular).
int OpenRegularFileForReading(const std::string& path);

// Copies the contents of a regular file. With fail_if_exists an existing
// target (of any kind) is left alone and the call fails. A copy that fails
// half-way removes the partial target it created. False on any failure.
bool CopyFile(const std::string& source, const std::string& target, bool fail_if_exists);

// Returns every byte of the file. Raises toolkit::EFOpenError
// ("Cannot open file <path>") when it is missing, a folder, or unreadable.
std::string ReadTextFile(const std::string& path);

// Replaces the file with `bytes`: writes a temporary file in the same folder,
// flushes it to disk and renames it over the old one, so readers and crashes
// see either the old or the new contents, never a mix. An existing file keeps
// its permission bits, and an existing file that its mode bits do not let the
// process write (see ModeAllowsWriting) is refused. Raises
// toolkit::EFCreateError ("Cannot create file <path>") on failure; the old
// file is then untouched and the temporary file removed.
void WriteTextFileAtomic(const std::string& path, std::string_view bytes);

// True when the file does not exist, or when its permission bits grant
// writing to the process: the owner bit when the process's effective user
// owns it, else the group bit when the file's group is one of the process's,
// else the bit for others. The same rule holds for every user, root included
// (a rename would otherwise replace a read-only file regardless of its mode).
bool ModeAllowsWriting(const std::string& path);

// Temporary files of our own: "." + a name + ".tmp-" + 8 lower-case hex
// digits, created beside the file they become (catalogue rewrites and picture
// copies). Nothing else is ever named so: copied pictures never start with ".".
bool IsOwnTemporaryName(std::string_view file_name);

// A new temporary file of that pattern in `folder` ("" = current folder)
// holding a copy of the regular file `source`, flushed to disk. Returns its
// path, or "" when the copy failed (nothing is left behind then).
std::string CopyToTemporaryFile(const std::string& source, const std::string& folder);

// Renames `from` to `to` unless `to` exists (of any kind), atomically; false
// when `to` exists or the rename failed. The folder is flushed afterwards.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Removes the files of `folder` whose names follow the temporary pattern and
// that were last modified more than `age_seconds` ago. Best effort.
void RemoveStaleTemporaryFiles(const std::string& folder, long age_seconds);

// True for an existing folder that holds no entry at all.
bool IsEmptyDirectory(const std::string& path);

// Removes a folder if, and only if, it is empty.
bool RemoveEmptyDirectory(const std::string& path);

// The part after the last "/", "\" or ":" (the whole path when none).
std::string ExtractFileName(std::string_view path);

// The file name's extension from its last "." on, dot included; empty when
// the file-name part has no ".".
std::string ExtractFileExt(std::string_view path);

}  // namespace snaphook::fs
