/*
 * Builds, for each destination index, a list of source indexes and integer weights by sampling a
 * kernel around that destination's centre mapped into the source. When enlarging, the kernel is
 * sampled at the raw distance. When reducing, the kernel is stretched by 1/scale and the weights
 * are multiplied by scale, so each list still sums to about 256.
 */
#include "imaging/processing/resample_contributors.h"

#include <algorithm>
#include <cmath>

namespace snaphook::resampling {

int32_t ContributorTable::Total(int list) const {
  int32_t total = 0;
  // Rounding each weight separately can leave the total a little off 256.
  for (int32_t e = First[list]; e < First[list + 1]; ++e) total += Weight[e];
  return total;
}

double ScaleFactor(int sourceSize, int destinationSize) {
  if (sourceSize == 1 || destinationSize == 1)
    return static_cast<double>(destinationSize) / sourceSize;
  // Example: 5 to 9 gives 8 / 4 = 2, so destination 8 maps onto source 4. With a single-pixel
  // side, 1 to 4 gives 4.
  return static_cast<double>(destinationSize - 1) / (sourceSize - 1);
}

namespace {

// Example with size 5: j = -2 gives 2 and j = 6 gives 10 - 1 - 6 = 3; j = -7 gives 7, still
// outside.
int32_t Mirror(int64_t j, int sourceSize) {
  if (j < 0) return static_cast<int32_t>(-j);
  if (j >= sourceSize) return static_cast<int32_t>(2 * int64_t{sourceSize} - 1 - j);
  return static_cast<int32_t>(j);
}

// Round half to even, the floating-point unit's default.
int32_t RoundWeight(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

void AppendList(ContributorTable& table, int i, double scale, int sourceSize, const KernelEntry& kernel) {
  // Example: scale 2 and i = 3 give centre 1.5.
  const double center = i / scale;
  const bool enlarging = scale >= 1.0;
  // Example: support 2 at scale 0.5 reaches 4 source pixels each side.
  const double reach = enlarging ? kernel.Support : kernel.Support / scale;
  const auto first = static_cast<int64_t>(std::floor(center - reach));
  const auto last = static_cast<int64_t>(std::ceil(center + reach));
  for (int64_t j = first; j <= last; ++j) {
    const double distance = center - static_cast<double>(j);
    // Example: reducing at scale 0.5, distance 1 samples the kernel at 0.5 and multiplies by 128.
    const int32_t weight = enlarging ? RoundWeight(kernel.Kernel(distance) * 256.0)
                                     : RoundWeight(kernel.Kernel(distance * scale) * 256.0 * scale);
    if (weight == 0) continue;
    table.Index.push_back(Mirror(j, sourceSize));
    table.Weight.push_back(weight);
  }
  // Beyond a reduction of about 512 times every scaled weight rounds to zero;
  // an empty list would turn the whole picture black. Such a list keeps the
  // source pixel nearest its centre instead.
  if (static_cast<int32_t>(table.Index.size()) == table.First.back()) {
    table.Index.push_back(std::clamp(static_cast<int32_t>(std::nearbyint(center)), 0, sourceSize - 1));
    table.Weight.push_back(256);
  }
  table.First.push_back(static_cast<int32_t>(table.Index.size()));
}

}  // namespace

ContributorTable BuildContributors(int sourceSize, int destinationSize, const KernelEntry& kernel) {
  ContributorTable table;
  // Invalid input gives an empty table, whose Count is 0.
  if (sourceSize <= 0 || destinationSize <= 0 || kernel.Kernel == nullptr) return table;
  const double scale = ScaleFactor(sourceSize, destinationSize);
  const double reach = scale >= 1.0 ? kernel.Support : kernel.Support / scale;
  // Only a reservation estimate; the lists may hold fewer or more entries.
  const auto perList = static_cast<size_t>(2.0 * reach + 2.0);
  table.First.reserve(static_cast<size_t>(destinationSize) + 1);
  table.Index.reserve(perList * static_cast<size_t>(destinationSize));
  table.Weight.reserve(perList * static_cast<size_t>(destinationSize));
  table.First.push_back(0);
  for (int i = 0; i < destinationSize; ++i) AppendList(table, i, scale, sourceSize, kernel);
  return table;
}

}  // namespace snaphook::resampling
