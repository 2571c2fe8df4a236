#pragma once
// A deterministic photograph-like picture made in memory: fractal value noise
// (smooth areas with detail at every scale), a light blur and grain.

#include <cstdint>
#include <vector>

namespace snaphook::bench {

// Rows of width x 3 bytes (blue, green, red), top-down, unpadded.
std::vector<uint8_t> SyntheticPhoto(int width, int height, uint32_t seed);

}  // namespace snaphook::bench
