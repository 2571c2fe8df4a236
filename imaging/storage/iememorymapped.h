#pragma once
// TIEMemoryMapped: a temporary file of a given size that can be mapped into
// memory in views. Used by TIEBitmap for pictures larger than the memory
// threshold and by the thumbnail browser's image cache. The file is deleted
// when it is closed.

#include <cstddef>
#include <cstdint>
#include <optional>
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
  // The open descriptor: the only way to the file once its name is gone.
  int Handle() const { return file_.Handle(); }
  size_t ViewCount() const { return views_.size(); }
  // Unmaps every view, closes and deletes the file.
  void Close();

private:
  // Zero-fills the chunks of the range not yet initialized; nullopt on a
  // write error, else whether any chunk was new.
  std::optional<bool> InitializeChunks(uint64_t offset, size_t count);

  struct View {
    void* address;
    size_t length;
  };

  fs::TTempFile file_;
  uint64_t size_ = 0;
  std::vector<View> views_;
  // Chunks of the file written once with zeros through write() before they
  // are first mapped. Writing through a mapping into blocks that only hold a
  // reservation makes the file system do its block work page by page on
  // every fault; pages that write() has brought into the cache take the
  // fast path. Views over fresh chunks (a picture being filled) are also
  // faulted in whole for writing. One flag per kInitChunkBytes, never reset while open, so
  // data once written is never zeroed again.
  std::vector<bool> initialized_;
};

}  // namespace snaphook
