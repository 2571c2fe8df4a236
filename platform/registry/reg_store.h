#pragma once
// The registry file on disk, shared safely between processes.
//
// Every operation reads the file afresh, so processes see each other's
// changes. Readers take a shared flock on "<file>.lock" when that lock file
// exists (they never create files). A change is a read-modify-write under an
// exclusive flock on the lock file (created with the missing parent folders),
// and the new text replaces the file atomically: it is written to
// "<file>.tmp" in the same folder, flushed with fsync, renamed over the file,
// and the folder is flushed. A fixed temporary name is safe because only the
// lock holder writes it, and a crash leaves at most one stale file that the
// next writer replaces. A reader therefore sees the old or the new file whole.
//
// A symbolic link at the file's path is followed, so the link survives.
//
// Errors: ERegistryFileError for a file that cannot be parsed (nothing is
// written over it), ERegistryException for a file that cannot be read or
// written (the previous file stays intact).

#include <filesystem>
#include <functional>

#include "platform/registry/reg_document.h"

namespace snaphook::registry {

class RegistryFile {
public:
  explicit RegistryFile(std::filesystem::path file) : file_(std::move(file)) {}

  // The current contents; a missing file is an empty registry.
  RegDocument Read() const;

  // Applies `change` to the current contents under the exclusive lock and
  // writes the file when `change` returns true. Exceptions from `change` leave
  // the file untouched. Returns what `change` returned.
  bool Modify(const std::function<bool(RegDocument&)>& change) const;

  const std::filesystem::path& Path() const { return file_; }

private:
  std::filesystem::path file_;
};

}  // namespace snaphook::registry
