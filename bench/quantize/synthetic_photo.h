#pragma once
// A deterministic photograph-like picture made in memory: a fractal colour
// field (several octaves of smoothed value noise per channel), a light blur,
// and Gaussian noise on top, so that nearly every pixel has its own colour.

#include <cstdint>
#include <vector>

namespace snaphook::bench {

// Width x height blue, green, red pixels, rows packed (3 x width bytes).
std::vector<uint8_t> SyntheticPhoto(int width, int height, uint64_t seed);

}  // namespace snaphook::bench
