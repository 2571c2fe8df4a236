#pragma once
// File size and memory-mapped views of an open file descriptor. Views start
// at multiples of 65,536 bytes, the granularity the image storage plans its
// row windows with (a multiple of every page size we run on).

#include <cstddef>
#include <cstdint>

namespace snaphook::fs {

inline constexpr uint64_t kMapViewGranularity = 65536;

constexpr uint64_t AlignDownToViewGranularity(uint64_t offset) {
  return offset & ~(kMapViewGranularity - 1);
}

// Sets the end of file at `size` and returns the size read back (or -1 on error).
int64_t SetEndOfFile(int fd, uint64_t size);

// True when the file system holding `fd` has `size` bytes free for us.
bool HasFreeSpace(int fd, uint64_t size);

enum class TViewAccess { ReadOnly, ReadWrite };
enum class TViewUsage { Random, Sequential };

// Maps `length` bytes at `offset` (a multiple of kMapViewGranularity) shared
// with the file; nullptr on failure or a misaligned offset.
void* MapView(int fd, uint64_t offset, size_t length, TViewAccess access,
              TViewUsage usage = TViewUsage::Random);
void UnmapView(void* address, size_t length);

// Faults in every page of a view as if written, in one call instead of one
// fault per page. Pages become dirty, so it suits ranges about to be
// written. Returns false where the kernel lacks it (the view still works).
bool PopulateViewForWriting(void* address, size_t length);

}  // namespace snaphook::fs
