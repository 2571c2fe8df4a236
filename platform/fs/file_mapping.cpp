/*
 * Thin wrappers over ftruncate, fstatvfs, mmap and madvise for the image storage's file views.
 * They report failure as -1, false or nullptr instead of errno.
 */
#include "platform/fs/file_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <limits>

namespace snaphook::fs {

int64_t SetEndOfFile(int fd, uint64_t size) {
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return -1;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return -1;
  // Returns the size as read back, so the caller can compare it with the size it asked for.
  return info.st_size;
}

bool HasFreeSpace(int fd, uint64_t size) {
  struct statvfs info {};
  if (::fstatvfs(fd, &info) != 0) return false;
  const uint64_t blocks = static_cast<uint64_t>(info.f_bavail);
  // Requires one block more than the whole blocks in `size`: with 4096-byte blocks, 10000 bytes
  // need 10000 / 4096 + 1 = 3 free blocks.
  return blocks >= size / info.f_frsize + 1 || size == 0;
}

void* MapView(int fd, uint64_t offset, size_t length, TViewAccess access, TViewUsage usage) {
  // Zero lengths and misaligned offsets are refused before mmap is called.
  if (length == 0 || offset % kMapViewGranularity != 0 ||
      offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    return nullptr;
  }
  const int protection = access == TViewAccess::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  void* address = ::mmap(nullptr, length, protection, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (address == MAP_FAILED) return nullptr;
  // The advice is a hint; its result is ignored and the view works either way.
  if (usage == TViewUsage::Sequential) ::madvise(address, length, MADV_SEQUENTIAL);
  return address;
}

bool PopulateViewForWriting(void* address, size_t length) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
  return ::madvise(address, length, MADV_POPULATE_WRITE) == 0;
}

void UnmapView(void* address, size_t length) {
  // A null address or zero length is ignored, so the result of a failed MapView can be passed
  // here.
  if (address != nullptr && length != 0) ::munmap(address, length);
}

}  // namespace snaphook::fs
