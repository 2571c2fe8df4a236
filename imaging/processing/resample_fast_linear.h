#pragma once
// The cheap resampler: bilinear interpolation with 17-bit fixed-point
// fractions along an axis that grows, plain box averages along one that
// shrinks. The view switches to it when speed matters.

#include "imaging/processing/resample_rows.h"

namespace snaphook::resampling {

// Bgr24 -> Bgr24, Gray8 -> Gray8, and Bilevel -> Bgr24 (gray; a reduction in
// both directions goes to ReduceBilevelRows, otherwise both axes interpolate).
// Equal sizes and formats copy the rows. Other combinations and empty images
// leave the destination unchanged.
void ResampleFastLinearRows(const ImageRows& source, const ImageRows& destination,
                            const ResampleProgress& progress = {});

}  // namespace snaphook::resampling
