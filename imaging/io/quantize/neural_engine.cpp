#include "imaging/io/quantize/neural_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace snaphook {

namespace {

constexpr int kNetBiasShift = 4;        // colour values are kept multiplied by 16
constexpr int kIntBiasShift = 16;
constexpr int kBiasDistanceShift = kIntBiasShift - kNetBiasShift;
constexpr int kBetaShift = 10;
constexpr int kGammaShift = 10;
constexpr int kBeta = 64;                // frequency step of the winner
constexpr int kBetaGamma = 65536;        // bias step of the winner
constexpr int kInitAlpha = 1024;
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kRadiusDecrease = 30;
constexpr int kRadBias = 256;
constexpr int kAlphaRadBias = 1 << 18;
constexpr int kCycles = 100;
constexpr int kPrimes[4] = {499, 491, 487, 503};
// Below this many pixels every pixel is learnt.
constexpr uint64_t kMinPixelsForSampling = 2000;
// Search distances start here, above any real distance (3 x 255).
constexpr int kSearchStartDistance = 1000;

constexpr int kCellSide = 8;
constexpr int kCellCount = 32 * 32 * 32;
constexpr uint32_t kUnbuiltCell = 0xFFFFFFFFu;
constexpr int kRankBits = 20;
constexpr int kMaxCandidateNeurons = (1 << (kRankBits - 1)) - 1;

int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// Where one sampled pixel lives: its place in the learning order and its column.
struct SampleSlot {
  uint64_t order;
  uint32_t column;
};

}  // namespace

int NeuralEngine::SampleFactor(uint64_t pixels) {
  if (pixels < kMinPixelsForSampling) return 1;
  const double factor = static_cast<double>(pixels - kMinPixelsForSampling) * 13 / 148000 + 2;
  if (factor >= 30) return 30;
  return std::clamp(RoundHalfEven(factor), 1, 30);
}

namespace {

// Steps through the picture. For a picture of at least `step` pixels one
// subtraction wraps; smaller pictures wrap by the remainder so that the
// position never leaves the picture.
uint64_t NextPosition(uint64_t pos, uint64_t step, uint64_t pixels) {
  pos += step;
  if (pos >= pixels) pos -= pixels;
  return pos < pixels ? pos : pos % pixels;
}

// The learning order visits pixel positions 0, step, 2 x step, ... modulo the
// pixel count. Reading the source row by row (each row at most once) keeps a
// mapped-file picture to one view per row and the learning loop on one
// contiguous array.
std::vector<uint8_t> GatherSamples(QuantizerPixelSource& source, uint64_t pixels,
                                   uint64_t count, uint64_t step) {
  std::vector<uint8_t> samples(count * 3);
  if (count == 0) return samples;
  const auto width = static_cast<uint64_t>(source.Width());
  const auto height = static_cast<size_t>(source.Height());
  std::vector<uint64_t> row_start(height + 1, 0);
  uint64_t pos = 0;
  for (uint64_t k = 0; k < count; ++k) {
    ++row_start[pos / width + 1];
    pos = NextPosition(pos, step, pixels);
  }
  for (size_t y = 0; y < height; ++y) row_start[y + 1] += row_start[y];
  std::vector<SampleSlot> slots(count);
  std::vector<uint64_t> cursor(row_start.begin(), row_start.end() - 1);
  pos = 0;
  for (uint64_t k = 0; k < count; ++k) {
    const uint64_t row = pos / width;
    slots[cursor[row]++] = SampleSlot{k, static_cast<uint32_t>(pos - row * width)};
    pos = NextPosition(pos, step, pixels);
  }
  for (size_t y = 0; y < height; ++y) {
    if (row_start[y] == row_start[y + 1]) continue;
    const uint8_t* row = source.Row(static_cast<int>(y));
    for (uint64_t s = row_start[y]; s < row_start[y + 1]; ++s) {
      const uint8_t* pixel = row + static_cast<size_t>(slots[s].column) * 3;
      uint8_t* out = &samples[slots[s].order * 3];
      out[0] = pixel[0];
      out[1] = pixel[1];
      out[2] = pixel[2];
    }
  }
  return samples;
}

}  // namespace

namespace {

// The learning plan for a picture: how many pixels are learnt, in which
// prime step, and how fast the learning rate and radius shrink.
NeuralEngine::Sampling PlanSampling(int width, int height) {
  NeuralEngine::Sampling plan;
  if (width > 0 && height > 0) {
    plan.pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  }
  const uint64_t length_count = 3 * plan.pixels;
  plan.sample_factor = NeuralEngine::SampleFactor(plan.pixels);
  plan.alpha_decrease = 30 + (plan.sample_factor - 1) / 3;
  plan.sample_count = length_count / (3 * static_cast<uint64_t>(plan.sample_factor));
  plan.delta = std::max<uint64_t>(plan.sample_count / kCycles, 1);
  plan.step = kPrimes[3];
  for (int i = 0; i < 3; ++i) {
    if (length_count % kPrimes[i] != 0) {
      plan.step = kPrimes[i];
      break;
    }
  }
  return plan;
}

}  // namespace

NeuralEngine::NeuralEngine(QuantizerPixelSource& source, TIEColorTriple* palette, int colours)
    : size_(std::max(colours, 1)),
      blue_(size_), green_(size_), red_(size_), index_(size_),
      bias_(size_), freq_(size_), radpower_(std::max(size_ >> 3, 1)) {
  const Sampling sampling = PlanSampling(source.Width(), source.Height());
  Initialise();
  Learn(GatherSamples(source, sampling.pixels, sampling.sample_count, sampling.step), sampling);
  Unbias(palette);
  BuildGreenIndex();
  BuildCandidateCells();
}

void NeuralEngine::Initialise() {
  for (int i = 0; i < size_; ++i) {
    const int32_t v = (i << (kNetBiasShift + 8)) / size_;
    blue_[i] = green_[i] = red_[i] = v;
    index_[i] = i;
    freq_[i] = (1 << kIntBiasShift) / size_;
    bias_[i] = 0;
  }
}

void NeuralEngine::Learn(const std::vector<uint8_t>& samples, const Sampling& sampling) {
  int alpha = kInitAlpha;
  int radius = (size_ >> 3) * kRadiusBias;
  int rad = radius < 2 * kRadiusBias ? 0 : radius >> kRadiusBiasShift;
  const auto fill_radpower = [&] {
    for (int j = 0; j < rad; ++j) {
      // 64-bit: rad x rad x 256 outgrows 32 bits for networks of tens of thousands.
      const int64_t share = (int64_t{rad} * rad - int64_t{j} * j) * kRadBias / (int64_t{rad} * rad);
      radpower_[j] = static_cast<int32_t>(alpha * share);
    }
  };
  fill_radpower();
  const uint8_t* sample = samples.data();
  for (uint64_t done = 0; done < sampling.sample_count; sample += 3) {
    const int b = sample[0] << kNetBiasShift;
    const int g = sample[1] << kNetBiasShift;
    const int r = sample[2] << kNetBiasShift;
    const int winner = Contest(b, g, r);
    blue_[winner] -= (blue_[winner] - b) * alpha / kInitAlpha;
    green_[winner] -= (green_[winner] - g) * alpha / kInitAlpha;
    red_[winner] -= (red_[winner] - r) * alpha / kInitAlpha;
    if (rad > 0) MoveNeighbours(rad, winner, b, g, r);
    ++done;
    if (done % sampling.delta == 0) {
      alpha -= alpha / sampling.alpha_decrease;
      radius -= radius / kRadiusDecrease;
      rad = radius < 2 * kRadiusBias ? 0 : radius >> kRadiusBiasShift;
      fill_radpower();
    }
  }
}

// Finds the closest neuron (the plain winner, whose frequency and bias move)
// and the closest after bias (the one that learns); every neuron's frequency
// decays toward its share.
int NeuralEngine::Contest(int b, int g, int r) {
  int best_distance = std::numeric_limits<int>::max();
  int best_bias_distance = best_distance;
  int best = 0;
  int best_biased = 0;
  const int32_t* blue = blue_.data();
  const int32_t* green = green_.data();
  const int32_t* red = red_.data();
  int32_t* bias = bias_.data();
  int32_t* freq = freq_.data();
  for (int i = 0; i < size_; ++i) {
    const int distance = std::abs(blue[i] - b) + std::abs(green[i] - g) + std::abs(red[i] - r);
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
    const int bias_distance = distance - (bias[i] >> kBiasDistanceShift);
    if (bias_distance < best_bias_distance) {
      best_bias_distance = bias_distance;
      best_biased = i;
    }
    const int beta_freq = freq[i] >> kBetaShift;
    freq[i] -= beta_freq;
    bias[i] += beta_freq << kGammaShift;
  }
  freq[best] += kBeta;
  bias[best] -= kBetaGamma;
  return best_biased;
}

void NeuralEngine::MoveNeighbours(int rad, int winner, int b, int g, int r) {
  const int low = std::max(winner - rad, -1);
  const int high = std::min(winner + rad, size_);
  int up = winner + 1;
  int down = winner - 1;
  const auto move = [&](int i, int power) {
    blue_[i] -= (blue_[i] - b) * power / kAlphaRadBias;
    green_[i] -= (green_[i] - g) * power / kAlphaRadBias;
    red_[i] -= (red_[i] - r) * power / kAlphaRadBias;
  };
  for (int m = 1; up < high || down > low; ++m) {
    const int power = radpower_[m];
    if (up < high) move(up++, power);
    if (down > low) move(down--, power);
  }
}

void NeuralEngine::Unbias(TIEColorTriple* palette) {
  for (int i = 0; i < size_; ++i) {
    blue_[i] >>= kNetBiasShift;
    green_[i] >>= kNetBiasShift;
    red_[i] >>= kNetBiasShift;
    index_[i] = i;
    palette[i] = TIEColorTriple{static_cast<uint8_t>(blue_[i]), static_cast<uint8_t>(green_[i]),
                                static_cast<uint8_t>(red_[i])};
  }
}

// Sorts the neurons by green (a selection sort: the first smallest of the
// rest, so equal greens keep a fixed order) and points each green value into
// the sorted list, where the search starts.
void NeuralEngine::BuildGreenIndex() {
  int previous = 0;
  int start = 0;
  for (int i = 0; i < size_; ++i) {
    int smallest = i;
    for (int j = i + 1; j < size_; ++j) {
      if (green_[j] < green_[smallest]) smallest = j;
    }
    if (smallest != i) {
      std::swap(blue_[i], blue_[smallest]);
      std::swap(green_[i], green_[smallest]);
      std::swap(red_[i], red_[smallest]);
      std::swap(index_[i], index_[smallest]);
    }
    const int value = green_[i];
    if (value != previous) {
      green_index_[previous] = (start + i) >> 1;
      for (int g = previous + 1; g < value; ++g) green_index_[g] = i;
      previous = value;
      start = i;
    }
  }
  green_index_[previous] = (start + size_ - 1) >> 1;
  for (int g = previous + 1; g < 256; ++g) green_index_[g] = size_ - 1;
}

int NeuralEngine::Search(int b, int g, int r) const {
  int best_distance = kSearchStartDistance;
  int best = -1;
  int up = green_index_[g];
  int down = up - 1;
  while (up < size_ || down >= 0) {
    if (up < size_) {
      int distance = green_[up] - g;
      if (distance >= best_distance) {
        up = size_;
      } else {
        distance = std::abs(distance) + std::abs(blue_[up] - b);
        if (distance < best_distance) {
          distance += std::abs(red_[up] - r);
          if (distance < best_distance) {
            best_distance = distance;
            best = index_[up];
          }
        }
        ++up;
      }
    }
    if (down >= 0) {
      int distance = g - green_[down];
      if (distance >= best_distance) {
        down = -1;
      } else {
        distance = std::abs(distance) + std::abs(blue_[down] - b);
        if (distance < best_distance) {
          distance += std::abs(red_[down] - r);
          if (distance < best_distance) {
            best_distance = distance;
            best = index_[down];
          }
        }
        --down;
      }
    }
  }
  return best;
}

void NeuralEngine::BuildCandidateCells() {
  // Ranks of the walk must fit beside the distance in one key.
  if (size_ > kMaxCandidateNeurons) return;
  cell_start_.assign(kCellCount, kUnbuiltCell);
  cell_end_.assign(kCellCount, 0);
}

void NeuralEngine::BuildCell(int cell) const {
  const int low[3] = {(cell & 31) << 3, ((cell >> 5) & 31) << 3, (cell >> 10) << 3};
  const auto axis_distances = [&](int axis, int v, int& nearest, int& farthest) {
    const int lo = low[axis];
    const int hi = lo + kCellSide - 1;
    nearest = v < lo ? lo - v : (v > hi ? v - hi : 0);
    farthest = std::max(std::abs(v - lo), std::abs(v - hi));
  };
  std::vector<int> nearest(size_);
  int bound = std::numeric_limits<int>::max();
  for (int p = 0; p < size_; ++p) {
    int nb, fb, ng, fg, nr, fr;
    axis_distances(0, blue_[p], nb, fb);
    axis_distances(1, green_[p], ng, fg);
    axis_distances(2, red_[p], nr, fr);
    nearest[p] = nb + ng + nr;
    bound = std::min(bound, fb + fg + fr);
  }
  cell_start_[cell] = static_cast<uint32_t>(candidates_.size());
  for (int p = 0; p < size_; ++p) {
    if (nearest[p] <= bound) candidates_.push_back(Candidate{blue_[p], green_[p], red_[p], p});
  }
  cell_end_[cell] = static_cast<uint32_t>(candidates_.size());
}

int NeuralEngine::IndexFromCandidates(int cell, int b, int g, int r) const {
  if (cell_start_[cell] == kUnbuiltCell) BuildCell(cell);
  const int start = green_index_[g];
  const Candidate* c = candidates_.data() + cell_start_[cell];
  const Candidate* end = candidates_.data() + cell_end_[cell];
  uint32_t best_key = std::numeric_limits<uint32_t>::max();
  for (; c != end; ++c) {
    const int distance = std::abs(c->b - b) + std::abs(c->g - g) + std::abs(c->r - r);
    // The walk meets position start + t at step 2t and start - 1 - t at 2t + 1.
    const int rank = c->position >= start ? 2 * (c->position - start)
                                          : 2 * (start - c->position) - 1;
    const uint32_t key = (static_cast<uint32_t>(distance) << kRankBits) | static_cast<uint32_t>(rank);
    best_key = std::min(best_key, key);
  }
  const int rank = static_cast<int>(best_key & ((1u << kRankBits) - 1));
  const int position = (rank & 1) ? start - 1 - (rank >> 1) : start + (rank >> 1);
  return index_[position];
}

int NeuralEngine::IndexOf(TIEColorTriple colour) const {
  if (cell_start_.empty()) return Search(colour.b, colour.g, colour.r);
  const int cell = ((colour.r >> 3) << 10) | ((colour.g >> 3) << 5) | (colour.b >> 3);
  return IndexFromCandidates(cell, colour.b, colour.g, colour.r);
}

}  // namespace snaphook
