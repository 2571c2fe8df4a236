/*
 * Keeps two atomic counters, live objects and server locks, and allows unloading only when both
 * are zero.
 */
#include "server/server_state.h"

#include <atomic>

namespace snaphook::server {
namespace {

std::atomic<int> live_objects{0};
std::atomic<int> server_locks{0};

void DecrementToZero(std::atomic<int>& count) {
  // The compare-and-swap lowers the count only while it is above zero. A lost race reloads value
  // and checks again, so concurrent decrements cannot go below zero.
  int value = count.load();
  while (value > 0 && !count.compare_exchange_weak(value, value - 1)) {
  }
}

}  // namespace

void ObjectCreated() { ++live_objects; }
void ObjectDestroyed() { DecrementToZero(live_objects); }

void LockServer(bool lock) {
  if (lock) {
    ++server_locks;
  } else {
    DecrementToZero(server_locks);
  }
}

bool CanUnload() { return live_objects.load() == 0 && server_locks.load() == 0; }

}  // namespace snaphook::server
