/*
 * Resamples by nearest neighbour for bilevel, Gray8, Gray16 and Bgr24 rows. Source indexes are
 * computed once per destination column and once per destination row. Each destination row then
 * copies whole pixels, or single bits, from its chosen source row.
 */
#include "imaging/processing/resample_nearest.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/toolkit/exceptions.h"

namespace snaphook::resampling {
namespace {

// Source index of every destination index: Trunc((source / destination) x i).
std::vector<int32_t> NearestIndexes(int sourceSize, int destinationSize) {
  // Example for source 5 and destination 3: the ratio is 1.667, giving indexes 0, 1 and 3. For
  // source 2 and destination 5 the ratio is 0.4, giving indexes 0, 0, 0, 1 and 1.
  const double ratio = static_cast<double>(sourceSize) / destinationSize;
  std::vector<int32_t> indexes(static_cast<size_t>(destinationSize));
  for (int i = 0; i < destinationSize; ++i)
    indexes[i] = std::min(static_cast<int32_t>(ratio * i), sourceSize - 1);
  return indexes;
}

template <size_t kBytes>
void CopyPixels(const uint8_t* from, const std::vector<int32_t>& columns, uint8_t* to) {
  for (size_t i = 0; i < columns.size(); ++i) std::memcpy(to + i * kBytes, from + columns[i] * kBytes, kBytes);
}

// Bilevel pixels are moved bit by bit, because a source bit and its destination bit seldom share a
// byte position.
void CopyBits(const uint8_t* from, const std::vector<int32_t>& columns, uint8_t* to) {
  for (size_t i = 0; i < columns.size(); ++i) SetBit(to, static_cast<int>(i), GetBit(from, columns[i]));
}

void NearestRow(RowFormat format, const uint8_t* from, const std::vector<int32_t>& columns, uint8_t* to) {
  switch (format) {
    case RowFormat::Bilevel: CopyBits(from, columns, to); break;
    case RowFormat::Gray8: CopyPixels<1>(from, columns, to); break;
    case RowFormat::Gray16: CopyPixels<2>(from, columns, to); break;
    case RowFormat::Bgr24: CopyPixels<3>(from, columns, to); break;
  }
}

}  // namespace

void ResampleNearestRows(const ImageRows& source, const ImageRows& destination) {
  // No format conversion is done, so mismatched formats are skipped.
  if (!source.HasPixels() || !destination.HasPixels() || source.Format != destination.Format) return;
  try {
    const auto columns = NearestIndexes(source.Width, destination.Width);
    const auto rows = NearestIndexes(source.Height, destination.Height);
    for (int j = 0; j < destination.Height; ++j) {
      // Taken after the source row: the two rows belong to different images.
      const uint8_t* from = source.Row(rows[j]);
      NearestRow(source.Format, from, columns, destination.Row(j));
    }
  } catch (const std::bad_alloc&) {
    throw toolkit::EOutOfMemory();
  }
}

}  // namespace snaphook::resampling
