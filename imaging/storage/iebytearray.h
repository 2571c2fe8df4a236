#pragma once
// A growable byte buffer that allocates in steps of BlockSize beyond the
// requested size and gives memory back only when the size falls more than one
// step below the capacity, so appending byte by byte stays cheap.

#include <cstdint>
#include <memory>

#include "platform/toolkit/stream.h"

namespace snaphook {

class TIEByteArray {
public:
  TIEByteArray();
  TIEByteArray(const TIEByteArray&) = delete;
  TIEByteArray& operator=(const TIEByteArray&) = delete;

  void AddByte(uint8_t b);
  // Changes the number of bytes in use; bytes beyond the old size are undefined.
  // Raises EOutOfMemory when the block cannot be had (a negative size counts as 0).
  void SetSize(int64_t n);
  // Appends up to `count` bytes read from `stream`; returns how many arrived.
  int64_t AppendFromStream(toolkit::TStream& stream, int64_t count);

  int64_t Size() const { return size_; }
  int64_t Capacity() const { return capacity_; }
  int64_t BlockSize() const { return block_size_; }
  uint8_t* Data() { return data_.get(); }
  const uint8_t* Data() const { return data_.get(); }

private:
  int64_t block_size_ = 8192;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};

}  // namespace snaphook
