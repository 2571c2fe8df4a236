#pragma once
// Peak heap use of a piece of code: the bench replaces the global operator
// new and delete with counting ones, so the figure is exactly what the code
// allocated on top of what was live when the meter started.

#include <cstdint>

namespace snaphook::bench {

class HeapMeter {
public:
  HeapMeter();
  // Highest number of bytes live since construction, above the start level.
  uint64_t PeakBytes() const;

private:
  uint64_t start_;
};

}  // namespace snaphook::bench
