/*
 * Counts bytes without storing any. Read and Write both go through Advance, which moves the
 * position and raises the size. Seek and SetSize set the position and size directly.
 */
#include "imaging/storage/nulstream.h"

#include <algorithm>
#include <limits>

namespace snaphook {

int64_t TNulStream::Advance(int64_t count) {
  if (count <= 0) return 0;
  // The count is cut so the position stops at the int64 maximum instead of overflowing, and the
  // cut count is what gets reported. For example, at position max - 3 a count of 10 returns 3.
  count = std::min(count, std::numeric_limits<int64_t>::max() - position_);
  position_ += count;
  size_ = std::max(size_, position_);
  return count;
}

int64_t TNulStream::Read(void*, int64_t count) { return Advance(count); }

int64_t TNulStream::Write(const void*, int64_t count) { return Advance(count); }

int64_t TNulStream::Seek(int64_t offset, toolkit::TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == toolkit::TSeekOrigin::soCurrent) base = position_;
  if (origin == toolkit::TSeekOrigin::soEnd) base = size_;
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0) {
    return -1;
  }
  position_ = base + offset;
  if (origin != toolkit::TSeekOrigin::soEnd) size_ = std::max(size_, position_);
  return position_;
}

void TNulStream::SetSize(int64_t size) {
  size_ = std::max<int64_t>(size, 0);
  position_ = std::min(position_, size_);
}

}  // namespace snaphook
