#pragma once
// Resampling of 8-bit transparency masks (TIEMask), for pictures whose alpha
// channel is scaled with them.

#include "imaging/core/types.h"
#include "imaging/processing/resample_filters.h"

namespace snaphook {

class TIEMask;

// Both masks 8 bits with pixels, and two different masks; anything else is
// left alone. No progress.
// rfFastLinear takes the fast path.
void ResampleFiltered(TIEMask& source, TIEMask& destination, TResampleFilter filter);
// Equal sizes copy the whole mask (pixels, box and Full).
void ResampleFastLinear(TIEMask& source, TIEMask& destination, toolkit::TObject* sender = nullptr,
                        const TIEProgressEvent& progress = {});

}  // namespace snaphook
