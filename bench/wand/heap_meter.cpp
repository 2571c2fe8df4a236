/*
 * Replaces the global operator new and delete with versions that add malloc's usable size of each
 * block to a shared live total, and raise a shared peak whenever that total passes it. HeapMeter
 * records the live total at construction and resets the peak to it, so PeakBytes reports growth
 * above that level; a newer meter resets the peak for older ones.
 */
#include "bench/wand/heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_live{0};
std::atomic<uint64_t> g_peak{0};

void* Counted(size_t size) {
  // A zero-byte request asks for one byte, so each new still returns a distinct non-null block.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const uint64_t live = g_live += malloc_usable_size(p);
  uint64_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop stops once this thread or another has stored a
  // value at least as high as live.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  // Subtracts the same usable size that Counted added for this block, so the live total balances.
  g_live -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Counted(size); }
void* operator new[](size_t size) { return Counted(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Counted(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace snaphook::bench {

HeapMeter::HeapMeter() : start_(g_live.load()) { g_peak = start_; }

uint64_t HeapMeter::PeakBytes() const { return g_peak.load() - start_; }

}  // namespace snaphook::bench
