/*
 * Builds a deterministic photograph-like BGR picture from a single seeded generator. Each of the
 * three channels is made in turn: FractalChannel sums octaves of smoothed lattice noise and
 * stretches them to 0..255, Blur softens the plane, and SyntheticPhoto adds Gaussian noise while
 * writing the channel into every third byte. All three channels draw from one shared SplitMix64 in
 * a fixed order, so changing the number of draws anywhere changes every channel that comes after
 * it.
 */
#include "bench/quantize/synthetic_photo.h"

#include <algorithm>
#include <cmath>

namespace snaphook::bench {

namespace {

class SplitMix64 {
public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed odd step and then scrambles the result, so a given
  // seed always yields the same sequence.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Box–Muller transform: the radius comes from one uniform and the angle, times 2π, from another;
  // u is clamped away from zero so the log stays finite.
  double Gaussian() {
    const double u = std::max(Uniform(), 1e-300);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * Uniform());
  }

private:
  uint64_t state_;
};

constexpr int kOctaves = 9;
constexpr int kLargestCell = 1024;
constexpr double kPersistence = 0.6;
constexpr double kNoiseSigma = 4.0;

// Smoothstep 3t²−2t³ has zero slope at 0 and 1, so the blend shows no crease at lattice cell
// borders.
double Smooth(double t) { return t * t * (3 - 2 * t); }

// One channel of fractal value noise, scaled to 0..255.
void FractalChannel(int width, int height, SplitMix64& random, std::vector<float>& out) {
  out.assign(static_cast<size_t>(width) * height, 0.0f);
  double amplitude = 1.0;
  double total = 0.0;
  // Cells go 1024, 512, …, 4 over the nine octaves, each halving the feature size.
  for (int octave = 0, cell = kLargestCell; octave < kOctaves; ++octave, cell /= 2) {
    // The +2 covers the lx+1 and ly+1 neighbours of the last pixel; for example, width 1000 at
    // cell 1024 gives a lattice two wide, with lx always 0.
    const int lattice_w = width / cell + 2;
    const int lattice_h = height / cell + 2;
    std::vector<float> lattice(static_cast<size_t>(lattice_w) * lattice_h);
    for (float& v : lattice) v = static_cast<float>(random.Uniform() * 2 - 1);
    for (int y = 0; y < height; ++y) {
      const int ly = y / cell;
      const auto fy = static_cast<float>(Smooth(static_cast<double>(y % cell) / cell));
      const float* top = &lattice[static_cast<size_t>(ly) * lattice_w];
      const float* bottom = top + lattice_w;
      float* row = &out[static_cast<size_t>(y) * width];
      for (int x = 0; x < width; ++x) {
        const int lx = x / cell;
        const auto fx = static_cast<float>(Smooth(static_cast<double>(x % cell) / cell));
        const float upper = top[lx] + (top[lx + 1] - top[lx]) * fx;
        const float lower = bottom[lx] + (bottom[lx + 1] - bottom[lx]) * fx;
        // Octave weights are 1, 0.6, 0.36, …, so the finer octaves add progressively less detail.
        row[x] += static_cast<float>(amplitude) * (upper + (lower - upper) * fy);
      }
    }
    total += amplitude;
    amplitude *= kPersistence;
  }
  // Stretch to the full range, as a plasma's colours span it.
  const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
  const float low = *lo;
  // If every value is equal, the 1e-6 floor avoids dividing by zero and the whole plane becomes 0.
  const float scale = 255.0f / std::max(*hi - low, 1e-6f);
  for (float& v : out) v = (v - low) * scale;
  (void)total;
}

// Binomial 1-4-6-4-1 blur along rows and then columns.
void Blur(int width, int height, std::vector<float>& plane) {
  // The taps sum to 1, so flat areas keep their brightness.
  static constexpr float kTaps[5] = {1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f};
  std::vector<float> temp(plane.size());
  // Indices outside the plane are clamped, so edge pixels are repeated rather than read out of
  // bounds.
  const auto at = [](int i, int n) { return std::clamp(i, 0, n - 1); };
  for (int y = 0; y < height; ++y) {
    const float* in = &plane[static_cast<size_t>(y) * width];
    float* out = &temp[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      float sum = 0;
      for (int k = -2; k <= 2; ++k) sum += kTaps[k + 2] * in[at(x + k, width)];
      out[x] = sum;
    }
  }
  for (int y = 0; y < height; ++y) {
    float* out = &plane[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      float sum = 0;
      for (int k = -2; k <= 2; ++k) sum += kTaps[k + 2] * temp[static_cast<size_t>(at(y + k, height)) * width + x];
      out[x] = sum;
    }
  }
}

}  // namespace

std::vector<uint8_t> SyntheticPhoto(int width, int height, uint64_t seed) {
  SplitMix64 random(seed);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  std::vector<float> plane;
  for (int channel = 0; channel < 3; ++channel) {
    FractalChannel(width, height, random, plane);
    Blur(width, height, plane);
    for (size_t i = 0; i < plane.size(); ++i) {
      const double v = plane[i] + kNoiseSigma * random.Gaussian();
      // The value is rounded, then clamped, because the noise can push it below 0 or above 255.
      pixels[i * 3 + channel] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  return pixels;
}

}  // namespace snaphook::bench
