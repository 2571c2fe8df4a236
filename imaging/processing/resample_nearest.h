#pragma once
// Nearest-neighbour resampling for every pixel layout: no filtering, the
// destination pixel copies the source pixel its position truncates to.

#include "imaging/processing/resample_rows.h"

namespace snaphook::resampling {

// Source and destination must have the same format; otherwise, or when
// either is empty, the destination is left unchanged.
void ResampleNearestRows(const ImageRows& source, const ImageRows& destination);

}  // namespace snaphook::resampling
