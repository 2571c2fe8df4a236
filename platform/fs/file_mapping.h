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

// Reserves disk blocks for the first `size` bytes so that writing through a
// mapping can never hit a full disk (which would raise SIGBUS). Returns false
// when the space is not available; true also when the file system cannot
// reserve (then the file simply stays sparse).
bool ReserveFileSpace(int fd, uint64_t size);

enum class TViewAccess { ReadOnly, ReadWrite };
enum class TViewUsage { Random, Sequential };

// Maps `length` bytes at `offset` (a multiple of kMapViewGranularity) shared
// with the file; nullptr on failure or a misaligned offset.
void* MapView(int fd, uint64_t offset, size_t length, TViewAccess access,
              TViewUsage usage = TViewUsage::Random);
void UnmapView(void* address, size_t length);

}  // namespace snaphook::fs
