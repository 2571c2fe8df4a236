/*
 * Makes a deterministic BGR picture with no stored random state: a hash of coordinates and seed
 * gives lattice values. Fractal sums seven octaves of smoothed value noise over them, sampled
 * every fourth pixel on a coarse grid per channel. SyntheticPhoto interpolates that grid
 * bilinearly and adds per-pixel hashed grain. Channels use seeds seed*3+c for the fractal and
 * seed+99+c for the grain, so they differ from one another.
 */
#include "bench/resample/synthetic_photo.h"

#include <algorithm>
#include <cmath>

namespace snaphook::bench {
namespace {

// Unsigned arithmetic wraps by definition, which the mixing relies on.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// The low 16 bits scaled to [0, 1], with both ends reachable.
double Lattice(int x, int y, uint32_t seed) { return (Hash(uint32_t(x), uint32_t(y), seed) & 0xFFFF) / 65535.0; }

// Smoothly interpolated lattice noise at one scale.
double ValueNoise(double x, double y, uint32_t seed) {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  double fx = x - x0, fy = y - y0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const double top = Lattice(x0, y0, seed) * (1 - fx) + Lattice(x0 + 1, y0, seed) * fx;
  const double bottom = Lattice(x0, y0 + 1, seed) * (1 - fx) + Lattice(x0 + 1, y0 + 1, seed) * fx;
  return top * (1 - fy) + bottom * fy;
}

// The base frequency 1/512 gives the largest features about 512 pixels across. Weights 0.5·0.55^k
// over seven octaves total at most about 1.09, and the ×2.1 step keeps the octave lattices from
// lining up.
double Fractal(double x, double y, uint32_t seed) {
  double sum = 0, amplitude = 0.5, frequency = 1.0 / 512;
  for (int octave = 0; octave < 7; ++octave) {
    sum += amplitude * ValueNoise(x * frequency, y * frequency, seed + octave);
    amplitude *= 0.55;
    frequency *= 2.1;
  }
  return sum;
}

}  // namespace

// The fractal is computed on a grid four times coarser and interpolated;
// grain then adds the finest detail, as a plasma that is blurred and noised.
std::vector<uint8_t> SyntheticPhoto(int width, int height, uint32_t seed) {
  constexpr int kStep = 4;
  // The +2 leaves room for the gx+1 and gy+1 neighbours; for example, width 400 gives 102 columns,
  // with gx at most 99, which reads column 100.
  const int gridWidth = width / kStep + 2, gridHeight = height / kStep + 2;
  std::vector<float> grid(size_t(gridWidth) * gridHeight * 3);
  for (int gy = 0; gy < gridHeight; ++gy)
    for (int gx = 0; gx < gridWidth; ++gx)
      for (int c = 0; c < 3; ++c)
        grid[(size_t(gy) * gridWidth + gx) * 3 + c] =
            float(Fractal(gx * kStep, gy * kStep, seed * 3 + c) * 255.0 * 1.4 - 40.0);
  std::vector<uint8_t> pixels(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const int gy = y / kStep;
    const float fy = float(y % kStep) / kStep;
    for (int x = 0; x < width; ++x) {
      const int gx = x / kStep;
      const float fx = float(x % kStep) / kStep;
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int ox, int oy) { return grid[(size_t(gy + oy) * gridWidth + gx + ox) * 3 + c]; };
        const float value =
            (at(0, 0) * (1 - fx) + at(1, 0) * fx) * (1 - fy) + (at(0, 1) * (1 - fx) + at(1, 1) * fx) * fy;
        // The low five bits 0..31, less 16, scaled by 0.6, give grain from −9.6 to 9.0.
        const float grain = float(int(Hash(uint32_t(x), uint32_t(y), seed + 99 + c) & 31) - 16) * 0.6f;
        // Clamped and then truncated by the cast, not rounded.
        pixels[(size_t(y) * width + x) * 3 + c] = uint8_t(std::clamp(value + grain, 0.0f, 255.0f));
      }
    }
  }
  return pixels;
}

}  // namespace snaphook::bench
