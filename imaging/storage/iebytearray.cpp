/*
 * Keeps a byte buffer whose capacity runs one block past the size after each reallocation. SetSize
 * decides whether the current block can stay or must be replaced. AddByte and AppendFromStream
 * grow the buffer through SetSize and then write into the new tail.
 */
#include "imaging/storage/iebytearray.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/toolkit/exceptions.h"

namespace snaphook {

namespace {

std::unique_ptr<uint8_t[]> AllocateBlock(int64_t bytes) {
  // Sizes that are negative or do not fit in size_t are reported as out of memory rather than
  // passed to new.
  if (bytes < 0 || static_cast<uint64_t>(bytes) > std::numeric_limits<size_t>::max()) {
    throw toolkit::EOutOfMemory();
  }
  auto* block = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
  if (!block) throw toolkit::EOutOfMemory();
  return std::unique_ptr<uint8_t[]>(block);
}

}  // namespace

TIEByteArray::TIEByteArray() : capacity_(block_size_), data_(AllocateBlock(block_size_)) {}

// The block stays when growing within capacity, or when shrinking to no less than one block below
// capacity; otherwise it becomes n + block_size_ bytes. With block 8192 and capacity 18192,
// SetSize(12000) keeps the block and SetSize(9000) reallocates to 17192.
void TIEByteArray::SetSize(int64_t n) {
  n = std::max<int64_t>(n, 0);
  if (n > size_) {
    if (n <= capacity_) {
      size_ = n;
      return;
    }
  } else if (n >= capacity_ - block_size_) {
    size_ = n;
    return;
  }
  // This guard keeps n + block_size_ from overflowing int64_t.
  if (n > std::numeric_limits<int64_t>::max() - block_size_) throw toolkit::EOutOfMemory();
  const int64_t capacity = n + block_size_;
  auto block = AllocateBlock(capacity);
  const int64_t kept = std::min(size_, n);
  if (kept > 0) std::memcpy(block.get(), data_.get(), static_cast<size_t>(kept));
  data_ = std::move(block);
  capacity_ = capacity;
  size_ = n;
}

void TIEByteArray::AddByte(uint8_t b) {
  SetSize(size_ + 1);
  data_[static_cast<size_t>(size_ - 1)] = b;
}

int64_t TIEByteArray::AppendFromStream(toolkit::TStream& stream, int64_t count) {
  if (count <= 0) return 0;
  const int64_t old = size_;
  if (count > std::numeric_limits<int64_t>::max() - old) throw toolkit::EOutOfMemory();
  SetSize(old + count);
  // A negative Read result counts as zero bytes.
  const int64_t read = std::max<int64_t>(stream.Read(data_.get() + old, count), 0);
  // The size is trimmed back so it counts only the bytes the stream actually delivered.
  if (read < count) SetSize(old + read);
  return read;
}

}  // namespace snaphook
