#pragma once
// TIEMemoryMapped: a temporary file of a given size that can be mapped into
// memory in views. Used by TIEBitmap for pictures larger than the memory
// threshold and by the thumbnail browser's image cache. The file is deleted
// when it is closed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/temp_file.h"

namespace snaphook {

// Directory for temporary image files; empty means $TMPDIR or /tmp. Missing
// levels are created on first use.
std::string& TempDirectory();

class TIEMemoryMapped {
public:
  TIEMemoryMapped() = default;
  ~TIEMemoryMapped();
  TIEMemoryMapped(const TIEMemoryMapped&) = delete;
  TIEMemoryMapped& operator=(const TIEMemoryMapped&) = delete;

  // Creates the file (a unique "ravadiv" name in TempDirectory() when `name`
  // is empty) with `size` bytes reserved on disk. Returns false, leaving
  // nothing behind, when the file cannot be created, sized or reserved.
  bool OpenTemp(const std::string& name, uint64_t size);
  // Sets a new size; views mapped before stay valid only for the part of the
  // file that still exists. Returns false when the file cannot be resized.
  bool Resize(uint64_t size);
  // Maps `count` bytes at `offset` (a multiple of 65,536) for reading and
  // writing; nullptr when closed, misaligned, beyond the end or out of
  // address space. `sequential` hints the kernel to read ahead and drop
  // pages behind.
  uint8_t* MapView(uint64_t offset, size_t count, bool sequential = false);
  void UnmapView(void* address);
  void UnmapAll();
  bool IsOpen() const { return file_.IsOpen(); }
  uint64_t Size() const { return size_; }
  const std::string& FileName() const { return file_.FileName(); }
  size_t ViewCount() const { return views_.size(); }
  // Unmaps every view, closes and deletes the file.
  void Close();

private:
  struct View {
    void* address;
    size_t length;
  };

  fs::TTempFile file_;
  uint64_t size_ = 0;
  std::vector<View> views_;
};

}  // namespace snaphook
