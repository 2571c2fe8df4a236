#pragma once
// A seam for injecting file-system failures in tests. Permissions cannot be
// relied on to make reads or writes fail (CI runs as root), so every
// operation of files.h asks the installed injector first and fails exactly as
// the real call would when the injector says so.

#include <functional>
#include <string>

namespace snaphook::fs {

// The points at which an operation may be made to fail. An atomic write has
// four steps; failing any one of them must leave the old file intact.
enum class FsOperation {
  kReadFile,
  kCopyFile,
  kCreateDir,
  kAtomicCreateTemp,
  kAtomicWrite,
  kAtomicSync,
  kAtomicRename,
};

// Returns true when the operation on `path` (the file the caller named, not
// the temporary file) shall fail.
using FaultPredicate = std::function<bool(FsOperation operation, const std::string& path)>;

// Installs a predicate for the lifetime of the guard; guards nest, the inner
// one wins and the outer one is restored on destruction. Meant for tests: the
// predicate is process-wide and the guard must live on the thread that runs
// the file operations.
class ScopedFaultInjector {
public:
  explicit ScopedFaultInjector(FaultPredicate predicate);
  ~ScopedFaultInjector();
  ScopedFaultInjector(const ScopedFaultInjector&) = delete;
  ScopedFaultInjector& operator=(const ScopedFaultInjector&) = delete;

private:
  FaultPredicate previous_;
};

// True when an installed predicate wants this operation to fail.
bool InjectedFault(FsOperation operation, const std::string& path);

// A named point in a long operation at which a test may stop the process to
// kill it there with a real signal: when the environment variable
// SNAPHOOK_PAUSE_AT equals `point`, the process stops itself with SIGSTOP
// (the test sees the stop through waitpid and sends SIGKILL). Does nothing
// otherwise. Points: "album-folder-created", "picture-copy-started",
// "picture-copied", "catalogue-temporary-written".
void PausePoint(const char* point);

}  // namespace snaphook::fs
