#pragma once
// A stream that keeps no bytes and only counts: encoders write into it to learn
// how many bytes they would produce without storing them.

#include <cstdint>

#include "platform/toolkit/stream.h"

namespace snaphook {

class TNulStream : public toolkit::TStream {
public:
  TNulStream() = default;

  // Both move the position by `count`, raise Size when it is passed, touch no
  // buffer and report the full count.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Beginning and current origins raise Size when the new position passes it.
  // From the end the offset counts like every other stream's (Size + offset).
  // A target before the start is refused (-1) and the position stays.
  int64_t Seek(int64_t offset, toolkit::TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t size) override;

private:
  int64_t Advance(int64_t count);

  int64_t position_ = 0;
  int64_t size_ = 0;
};

}  // namespace snaphook
