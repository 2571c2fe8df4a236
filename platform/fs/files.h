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
// its permission bits. Raises toolkit::EFCreateError ("Cannot create file
// <path>") on failure; the old file is then untouched and the temporary file
// removed.
void WriteTextFileAtomic(const std::string& path, std::string_view bytes);

// The part after the last "/", "\" or ":" (the whole path when none).
std::string ExtractFileName(std::string_view path);

// The file name's extension from its last "." on, dot included; empty when
// the file-name part has no ".".
std::string ExtractFileExt(std::string_view path);

}  // namespace snaphook::fs
