#pragma once
// Variance-driven box splitting over a 32 x 32 x 32 colour histogram (colours
// reduced to 5 bits per component). Used for palettes below 128 colours:
// it reads every pixel once and answers an index with one table lookup.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/types.h"
#include "imaging/io/quantize/pixel_source.h"

namespace snaphook {

class BoxSplitEngine {
public:
  static constexpr int kCellsPerAxis = 32;
  static constexpr int kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
  // Most boxes the engine makes; the inverse map holds box numbers in bytes.
  static constexpr int kMaxBoxes = 256;

  // Fills palette[0 .. ColorCount() - 1]; `colours` is at least 1.
  BoxSplitEngine(QuantizerPixelSource& source, TIEColorTriple* palette, int colours);

  int ColorCount() const { return static_cast<int>(boxes_.size()); }
  int IndexOf(TIEColorTriple colour) const { return inverse_[CellOf(colour)]; }

  static constexpr int CellOf(TIEColorTriple c) {
    return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
  }

  // Axis 0 is red, 1 green, 2 blue; bounds are cell values, high exclusive.
  struct Box {
    double error = 0;
    std::array<double, 3> mean{};
    uint64_t weight = 0;
    std::array<std::array<uint64_t, kCellsPerAxis>, 3> projection{};
    std::array<int, 3> low{};
    std::array<int, 3> high{};
  };
  const std::vector<Box>& Boxes() const { return boxes_; }

private:
  void BuildHistogram(QuantizerPixelSource& source);
  void SplitBoxes(int colours);
  [[nodiscard]] bool SplitBox(int box, Box& right);
  // err(left) + err(right) of the cut along `axis`, or kNoCut.
  double TryCut(const Box& box, int axis, Box& left, Box& right) const;
  void RebuildProjections(const Box& parent, Box& left, Box& right) const;
  void ComputeStatistics(Box& box) const;
  void FillPalette(TIEColorTriple* palette) const;
  void BuildInverseMap();

  std::vector<uint64_t> histogram_;
  std::vector<Box> boxes_;
  std::array<uint8_t, kCellCount> inverse_{};
  uint64_t pixels_ = 0;
};

}  // namespace snaphook
