#pragma once
// The filtered two-pass resampler over row interfaces: a horizontal pass from
// the source into a work image of destination width x source height, then a
// vertical pass into the destination, both with integer weights in 1/256
// units, truncating division by the weight total and clamping to 0..255.

#include "imaging/processing/resample_contributors.h"
#include "imaging/processing/resample_rows.h"

namespace snaphook::resampling {

// Which inner kernel the passes use: the fastest one the processor and the
// weights allow, or the plain scalar loop (the same results; tests compare).
enum class PassKernels { Fastest, Scalar };

// Source and destination formats that the engine accepts: Bgr24 -> Bgr24,
// Gray8 -> Gray8, and Bilevel -> Bgr24 (gray in all three bytes). Anything
// else, an empty source, a 1 x 1 source or rfNone leaves the destination
// unchanged. rfFastLinear is handed to the fast path.
void ResampleFilteredRows(const ImageRows& source, const ImageRows& destination, TResampleFilter filter,
                          const ResampleProgress& progress = {}, PassKernels kernels = PassKernels::Fastest);

// One output channel from an accumulated sum and the list's weight total.
inline uint8_t ChannelOf(int32_t sum, int32_t total) {
  if (total != 0) {
    const int32_t value = sum / total;
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  }
  const uint32_t shifted = static_cast<uint32_t>(sum) >> 8;
  return static_cast<uint8_t>(shifted > 255 ? 255 : shifted);
}

}  // namespace snaphook::resampling
