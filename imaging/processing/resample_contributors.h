#pragma once
// Contributor lists of the filtered resampler: for every destination column
// (or row) the source indexes that feed it and their integer weights in 1/256
// units. All lists live in three flat arrays so that the passes walk memory
// in order.

#include <cstdint>
#include <vector>

#include "imaging/processing/resample_filters.h"

namespace snaphook::resampling {

struct ContributorTable {
  // Entries of list i are First[i] .. First[i + 1] - 1.
  std::vector<int32_t> First;
  // Source index as the lists define it: mirrored at both edges (-j before
  // the first pixel, 2 * size - 1 - j after the last). A mirror can still lie
  // outside the source when the kernel reaches further than the source is
  // wide; the passes clamp it.
  std::vector<int32_t> Index;
  std::vector<int32_t> Weight;

  int Count() const { return First.empty() ? 0 : static_cast<int>(First.size()) - 1; }
  int32_t Total(int list) const;
};

// A list whose weights all round to zero (reductions beyond about 512 times)
// holds the source pixel nearest its centre with weight 256.
//
// Destination-to-source scale: corner pixels map onto corner pixels unless
// one side is a single pixel.
double ScaleFactor(int sourceSize, int destinationSize);

ContributorTable BuildContributors(int sourceSize, int destinationSize, const KernelEntry& kernel);

}  // namespace snaphook::resampling
