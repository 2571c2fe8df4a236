/*
 * Resamples 8-bit masks by presenting them as Gray8 row sources, so the filtered and fast row
 * engines do the work. Both entry points ignore a mask resampled onto itself and any mask that is
 * not 8 bits with pixels and a positive size.
 */
#include "imaging/processing/resample_mask.h"

#include "imaging/processing/resample_fast_linear.h"
#include "imaging/processing/resample_passes.h"
#include "imaging/storage/iemask.h"

namespace snaphook {
namespace {

// 8-bit mask rows hold exactly Width bytes, bottom-up behind RowPointer.
resampling::ImageRows RowsOf(TIEMask& mask) {
  resampling::ImageRows rows;
  rows.Width = mask.Width();
  rows.Height = mask.Height();
  rows.Format = resampling::RowFormat::Gray8;
  // The lambda holds a reference to the mask, so the rows must not outlive it.
  rows.Row = [&mask](int y) { return mask.RowPointer(y); };
  return rows;
}

bool IsEightBitMask(const TIEMask& mask) {
  return mask.BitsPerPixel() == 8 && mask.HasPixels() && mask.Width() > 0 && mask.Height() > 0;
}

}  // namespace

void ResampleFiltered(TIEMask& source, TIEMask& destination, TResampleFilter filter) {
  if (&source == &destination) return;
  // This check comes before the 8-bit test because ResampleFastLinear makes its own checks.
  if (filter == rfFastLinear) {
    ResampleFastLinear(source, destination);
    return;
  }
  if (!IsEightBitMask(source) || !IsEightBitMask(destination)) return;
  resampling::ResampleFilteredRows(RowsOf(source), RowsOf(destination), filter);
}

void ResampleFastLinear(TIEMask& source, TIEMask& destination, toolkit::TObject* sender,
                        const TIEProgressEvent& progress) {
  if (&source == &destination) return;
  if (!IsEightBitMask(source) || !IsEightBitMask(destination)) return;
  if (source.Width() == destination.Width() && source.Height() == destination.Height()) {
    // Equal sizes assign the whole mask instead of resampling.
    destination.Assign(&source);
    return;
  }
  resampling::ResampleFastLinearRows(RowsOf(source), RowsOf(destination), {sender, progress});
}

}  // namespace snaphook
