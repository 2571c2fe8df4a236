#pragma once
// Small helpers shared by the content probes: a guard that puts the stream
// back, and a read of the next bytes that reports how many arrived.

#include <cstdint>
#include <vector>

#include "platform/toolkit/stream.h"

namespace snaphook::probing {

class PositionGuard {
public:
  explicit PositionGuard(toolkit::TStream& stream) : stream_(stream), start_(stream.Position()) {}
  ~PositionGuard() {
    try {
      stream_.SetPosition(start_);
    } catch (...) {
      // A stream that cannot seek back has already failed the probe.
    }
  }
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;
  int64_t Start() const { return start_; }

private:
  toolkit::TStream& stream_;
  int64_t start_;
};

// Up to `count` bytes from the current position; fewer at the end of the stream.
inline std::vector<uint8_t> ReadUpTo(toolkit::TStream& stream, int64_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  int64_t got = 0;
  while (got < count) {
    const int64_t n = stream.Read(bytes.data() + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

// Bytes left from the current position to the end.
inline int64_t Remaining(toolkit::TStream& stream) {
  const int64_t left = stream.Size() - stream.Position();
  return left > 0 ? left : 0;
}

}  // namespace snaphook::probing
