#pragma once
// Resampling: changes the pixel dimensions of a picture. A separable two-pass
// resampler with integer weights and eight kernels, a fast bilinear/box path,
// nearest neighbour for every layout and an area-averaging reduction of
// bilevel pictures. Destinations come with their target size; sizes are never
// changed here.

#include "imaging/processing/reduce_bilevel.h"
#include "imaging/processing/resample_containers.h"
#include "imaging/processing/resample_fast_linear.h"
#include "imaging/processing/resample_filters.h"
#include "imaging/processing/resample_mask.h"
#include "imaging/processing/resample_nearest.h"
#include "imaging/processing/resample_passes.h"
#include "imaging/processing/resample_rows.h"

namespace snaphook {

using resampling::ImageRows;
using resampling::ReduceBilevel;
using resampling::ResampleProgress;
using resampling::RowFormat;
using resampling::RowsOfBuffer;

}  // namespace snaphook
