/*
 * Keeps one process-wide fault predicate behind a mutex. Each ScopedFaultInjector swaps its own
 * predicate in and puts the previous one back when it is destroyed, which gives nesting.
 * InjectedFault works on a copy of whatever is installed.
 */
#include "platform/fs/faults.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace snaphook::fs {
namespace {

std::mutex& PredicateMutex() {
  // Function-local statics are built on first use, so the guard works even from other static
  // initialisers.
  static std::mutex mutex;
  return mutex;
}

FaultPredicate& InstalledPredicate() {
  static FaultPredicate predicate;
  return predicate;
}

}  // namespace

ScopedFaultInjector::ScopedFaultInjector(FaultPredicate predicate) {
  std::lock_guard lock(PredicateMutex());
  previous_ = std::exchange(InstalledPredicate(), std::move(predicate));
}

ScopedFaultInjector::~ScopedFaultInjector() {
  std::lock_guard lock(PredicateMutex());
  InstalledPredicate() = std::move(previous_);
}

bool InjectedFault(FsOperation operation, const std::string& path) {
  FaultPredicate predicate;
  {
    std::lock_guard lock(PredicateMutex());
    // Copied under the lock and called outside it, so a predicate that itself reaches
    // InjectedFault cannot deadlock on this non-recursive mutex.
    predicate = InstalledPredicate();
  }
  return predicate && predicate(operation, path);
}

void PausePoint(const char* point) {
  // Read again at every call, so a test can set the variable at any time before the point is
  // reached.
  const char* wanted = std::getenv("SNAPHOOK_PAUSE_AT");
  if (wanted != nullptr && point != nullptr && std::strcmp(wanted, point) == 0) std::raise(SIGSTOP);
}

}  // namespace snaphook::fs
