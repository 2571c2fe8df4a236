/*
 * Reduces a 24-bit picture to at most a requested number of colours by splitting boxes in a
 * 32-per-axis grid over red, green and blue. The constructor counts pixels per cell and starts
 * with one box holding all of them. It then repeatedly splits the box with the largest error,
 * along the axis whose cut leaves the least summed error. Each box keeps per-axis slice counts
 * (projections), its mean and its squared error. The final box means become palette entries, and
 * each cell inside a box maps to that box's index in the inverse table.
 */
#include "imaging/io/quantize/box_split_engine.h"

#include <algorithm>
#include <cmath>

namespace snaphook {

namespace {

// The value of an axis that cannot be cut; any real cut scores below it.
constexpr double kNoCut = 17523.6;

// Halves to even: the rounding of the floating-point unit's default mode.
int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// Packs three 5-bit cell coordinates into a 15-bit index, red highest: (1, 2, 3) gives 1024 + 64 +
// 3 = 1091.
int CellIndex(int red, int green, int blue) { return (red << 10) | (green << 5) | blue; }

}  // namespace

BoxSplitEngine::BoxSplitEngine(QuantizerPixelSource& source, TIEColorTriple* palette,
                               int colours)
    : histogram_(kCellCount, 0) {
  BuildHistogram(source);
  Box& first = boxes_.emplace_back();
  first.low = {0, 0, 0};
  // high is exclusive on every axis, so the first box covers every cell.
  first.high = {kCellsPerAxis, kCellsPerAxis, kCellsPerAxis};
  first.weight = pixels_;
  // Box 0's projections are the histogram's marginals.
  for (int cell = 0; cell < kCellCount; ++cell) {
    const uint64_t count = histogram_[cell];
    first.projection[0][cell >> 10] += count;
    first.projection[1][(cell >> 5) & 31] += count;
    first.projection[2][cell & 31] += count;
  }
  ComputeStatistics(first);
  // The count is clamped to 1..kMaxBoxes, so a request of 0 or less still yields one box.
  SplitBoxes(std::clamp(colours, 1, kMaxBoxes));
  FillPalette(palette);
  BuildInverseMap();
}

void BoxSplitEngine::BuildHistogram(QuantizerPixelSource& source) {
  const int width = source.Width();
  const int height = source.Height();
  if (width <= 0 || height <= 0) return;
  pixels_ = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  uint64_t* histogram = histogram_.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = source.Row(y);
    for (int x = 0; x < width; ++x, p += 3) {
      // Each byte keeps its top five bits, and the third byte goes on the red axis. Bytes (200,
      // 100, 50) land at red 6, green 12, blue 25.
      ++histogram[((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3)];
    }
  }
}

void BoxSplitEngine::SplitBoxes(int colours) {
  // The loop can end with fewer boxes than asked, once no box has an error above zero.
  while (static_cast<int>(boxes_.size()) < colours) {
    // The box with the largest error above zero, the first one on ties.
    int worst = -1;
    double worst_error = 0;
    for (int i = 0; i < static_cast<int>(boxes_.size()); ++i) {
      if (boxes_[i].error > worst_error) {
        worst_error = boxes_[i].error;
        worst = i;
      }
    }
    if (worst < 0) return;
    Box right;
    if (SplitBox(worst, right)) {
      boxes_.push_back(right);
    } else {
      // A box that cannot be cut gets error 0, so the scan above never picks it again.
      boxes_[worst].error = 0;
    }
  }
}

bool BoxSplitEngine::SplitBox(int index, Box& right) {
  const Box& box = boxes_[index];
  if (box.error == 0 || box.weight == 0) return false;
  std::array<Box, 3> lefts;
  std::array<Box, 3> rights;
  int best_axis = -1;
  // Starting from kNoCut means an axis wins only with a strictly lower total, and the earlier axis
  // wins on ties. If every axis returns kNoCut, the box stays whole.
  double best_value = kNoCut;
  for (int axis = 0; axis < 3; ++axis) {
    const double value = TryCut(box, axis, lefts[axis], rights[axis]);
    if (value < best_value) {
      best_value = value;
      best_axis = axis;
    }
  }
  if (best_axis < 0) return false;
  boxes_[index] = lefts[best_axis];
  right = rights[best_axis];
  return true;
}

double BoxSplitEngine::TryCut(const Box& box, int axis, Box& left, Box& right) const {
  const int low = box.low[axis];
  const int high = box.high[axis];
  if (low + 1 == high) return kNoCut;
  const auto& h = box.projection[axis];
  const double mean = box.mean[axis];
  const uint64_t weight = box.weight;
  // The scan window runs from midway between low and the mean to midway between the mean and high.
  // For low 4, mean 10.0 and high 20, that is slices 7 through 15.
  const int first = RoundHalfEven((low + mean) * 0.5);
  // The running sum reaches the weight at the box's last occupied cell, so the
  // scan never passes high - 1; the bound only guards the table.
  const int last = std::min(RoundHalfEven((mean + high) * 0.5), kCellsPerAxis - 1);
  uint64_t below = 0;
  // below starts as the count before first, so inside the loop it counts every slice up to and
  // including e.
  for (int j = low; j < first; ++j) below += h[j];
  double partial_mean = 0.0;
  int best = first;
  // best_below starts at the whole weight. If no slice is scored, the right box gets weight 0 and
  // the cut is rejected below.
  uint64_t best_below = weight;
  double best_score = -1.0;
  for (int e = first; e <= last; ++e) {
    below += h[e];
    // Stopping once below equals the weight keeps the right side non-empty and the divisor weight
    // - below above zero.
    if (below == weight) break;
    partial_mean += static_cast<double>(static_cast<uint64_t>(e) * h[e]) / static_cast<double>(weight);
    const double offset = mean - partial_mean;
    const double score = static_cast<double>(below) / static_cast<double>(weight - below) *
                         (offset * offset);
    // The strictly-greater test keeps the first slice with the highest score.
    if (score > best_score) {
      best = e;
      best_below = below;
      best_score = score;
    }
  }
  // The left box keeps slices up to best; the right box starts at best + 1.
  const int cut = best + 1;
  left = box;
  left.high[axis] = cut;
  left.weight = best_below;
  right = box;
  right.low[axis] = cut;
  right.weight = weight - best_below;
  if (left.weight == 0 || right.weight == 0) return kNoCut;
  // Projections must be rebuilt and the bounds shrunk before the statistics, which read both.
  RebuildProjections(box, left, right);
  ComputeStatistics(left);
  ComputeStatistics(right);
  return left.error + right.error;
}

void BoxSplitEngine::RebuildProjections(const Box& parent, Box& left, Box& right) const {
  // Only the left box is counted from the histogram. The right box's slices are the parent's minus
  // the left's, which holds because the two boxes split the parent along one axis.
  for (auto& axis : left.projection) axis.fill(0);
  for (int r = left.low[0]; r < left.high[0]; ++r) {
    for (int g = left.low[1]; g < left.high[1]; ++g) {
      const uint64_t* cells = &histogram_[CellIndex(r, g, 0)];
      uint64_t line = 0;
      for (int b = left.low[2]; b < left.high[2]; ++b) {
        line += cells[b];
        left.projection[2][b] += cells[b];
      }
      left.projection[0][r] += line;
      left.projection[1][g] += line;
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    for (int j = 0; j < kCellsPerAxis; ++j) {
      right.projection[axis][j] = parent.projection[axis][j] - left.projection[axis][j];
    }
  }
  // Shrink both boxes to their occupied cells.
  for (Box* box : {&left, &right}) {
    for (int axis = 0; axis < 3; ++axis) {
      const auto& h = box->projection[axis];
      int lo = 0;
      while (lo < kCellsPerAxis && h[lo] == 0) ++lo;
      int hi = kCellsPerAxis;
      while (hi > lo && h[hi - 1] == 0) --hi;
      box->low[axis] = lo;
      box->high[axis] = hi;
    }
  }
}

void BoxSplitEngine::ComputeStatistics(Box& box) const {
  box.error = 0;
  if (box.weight == 0) return;
  const double weight = static_cast<double>(box.weight);
  for (int axis = 0; axis < 3; ++axis) {
    // Integer sums are exact, as double sums of these magnitudes would be.
    uint64_t sum = 0;
    uint64_t squares = 0;
    for (int j = box.low[axis]; j < box.high[axis]; ++j) {
      const uint64_t count = box.projection[axis][j];
      sum += static_cast<uint64_t>(j) * count;
      // j is below 32, so j * j fits in an int.
      squares += static_cast<uint64_t>(j * j) * count;
    }
    const double mean = static_cast<double>(sum) / weight;
    box.mean[axis] = mean;
    // Per axis, the sum of squares minus weight times the squared mean is the weight times the
    // variance. The three axes are added up, then divided by the picture's pixel count, so boxes
    // compare as shares of the whole.
    box.error = box.error + (static_cast<double>(squares) - mean * mean * weight);
  }
  box.error = box.error / static_cast<double>(pixels_);
}

void BoxSplitEngine::FillPalette(TIEColorTriple* palette) const {
  for (size_t i = 0; i < boxes_.size(); ++i) {
    const Box& box = boxes_[i];
    // Means are in cell units. Rounding them and shifting left by 3 gives a channel value in
    // 0..248: a mean of 12.5 rounds to 12 and gives 96.
    palette[i].b = static_cast<uint8_t>(RoundHalfEven(box.mean[2]) << 3);
    palette[i].g = static_cast<uint8_t>(RoundHalfEven(box.mean[1]) << 3);
    palette[i].r = static_cast<uint8_t>(RoundHalfEven(box.mean[0]) << 3);
  }
}

void BoxSplitEngine::BuildInverseMap() {
  // Cells outside every box keep index 0. Boxes come from splitting and shrinking, so they do not
  // overlap and each occupied cell gets one index.
  inverse_.fill(0);
  for (size_t i = 0; i < boxes_.size(); ++i) {
    const Box& box = boxes_[i];
    for (int r = box.low[0]; r < box.high[0]; ++r) {
      for (int g = box.low[1]; g < box.high[1]; ++g) {
        for (int b = box.low[2]; b < box.high[2]; ++b) {
          inverse_[CellIndex(r, g, b)] = static_cast<uint8_t>(i);
        }
      }
    }
  }
}

}  // namespace snaphook
