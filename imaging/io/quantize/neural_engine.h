#pragma once
// The self-organising-map quantizer: a one-dimensional Kohonen network of n
// neurons trained on a sample of the pixels, visited in prime steps. Used for
// palettes of 128 colours or more. All arithmetic is integer except the
// sample factor; colour components are kept multiplied by 16 while training.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/types.h"
#include "imaging/io/quantize/pixel_source.h"

namespace snaphook {

class NeuralEngine {
public:
  // Fills palette[0 .. colours - 1]; `colours` is at least 1.
  NeuralEngine(QuantizerPixelSource& source, TIEColorTriple* palette, int colours);

  int ColorCount() const { return size_; }
  // The palette index of the nearest neuron (sum of absolute differences);
  // among equally near neurons, the one that the green-ordered search meets
  // first. Same answer as SearchIndexOf, found through per-cell candidates.
  int IndexOf(TIEColorTriple colour) const;
  // The green-ordered search itself: it starts at the neuron that the green
  // index names and walks up and down the green-sorted network alternately,
  // each way until the green distance alone reaches the best distance found.
  int SearchIndexOf(TIEColorTriple colour) const { return Search(colour.b, colour.g, colour.r); }

  // Training parameters for a picture of `pixels` pixels.
  static int SampleFactor(uint64_t pixels);

  struct Sampling {
    uint64_t pixels = 0;
    int sample_factor = 1;
    int alpha_decrease = 30;
    uint64_t sample_count = 0;
    uint64_t delta = 1;
    uint64_t step = 0;
  };

private:
  void Initialise();
  void Learn(const std::vector<uint8_t>& samples, const Sampling& sampling);
  int Contest(int b, int g, int r);
  void MoveNeighbours(int rad, int winner, int b, int g, int r);
  void Unbias(TIEColorTriple* palette);
  void BuildGreenIndex();
  int Search(int b, int g, int r) const;
  void BuildCandidateCells();
  void BuildCell(int cell) const;
  int IndexFromCandidates(int cell, int b, int g, int r) const;

  int size_;
  // Neuron i: blue_[i], green_[i], red_[i] and its palette index_[i].
  std::vector<int32_t> blue_, green_, red_, index_;
  std::vector<int32_t> bias_, freq_;
  std::vector<int32_t> radpower_;
  std::array<int32_t, 256> green_index_{};
  // The search's answer is the nearest neuron, ties broken by the order in
  // which the walk from the green index would meet them. For a cell of 8 x 8
  // x 8 colours only the neurons whose nearest point of the cell is no
  // farther than the best farthest point can be nearest, so each cell keeps
  // that short list, made the first time a colour of the cell is asked.
  struct Candidate {
    int32_t b, g, r, position;
  };
  mutable std::vector<Candidate> candidates_;
  mutable std::vector<uint32_t> cell_start_;
  mutable std::vector<uint32_t> cell_end_;
};

}  // namespace snaphook
