#pragma once
// The resampling operations on the toolkit bitmap and on TIEBitmap. Each destination comes with its target
// size, which is never changed here; its pixel format is made the one the
// operation writes when it differs. A picture passed as both source and
// destination is left alone (making it the destination would destroy the
// source first).

#include <cstdint>

#include "imaging/core/types.h"
#include "imaging/processing/resample_filters.h"

namespace snaphook {

namespace gdi {
class TBitmap;
}
class TIEBitmap;

// 24-bit source: filtered into a destination set to 24 bits, with progress.
// 1-bit source: gray (R = G = B) into a destination set to 24 bits, without
// progress. Any other source format: nothing. rfFastLinear takes the fast path.
void ResampleFiltered(gdi::TBitmap& source, gdi::TBitmap& destination, TResampleFilter filter,
                      toolkit::TObject* sender = nullptr, const TIEProgressEvent& progress = {});
// ieplRGB24 sources only; the destination is allocated as ieplRGB24 at its
// size when it has another layout.
void ResampleFiltered(TIEBitmap& source, TIEBitmap& destination, TResampleFilter filter,
                      toolkit::TObject* sender = nullptr, const TIEProgressEvent& progress = {});

// The fast bilinear/box path for the same kinds of source. Equal sizes
// copy the whole source (format, palette and pixels).
void ResampleFastLinear(gdi::TBitmap& source, gdi::TBitmap& destination, toolkit::TObject* sender = nullptr,
                        const TIEProgressEvent& progress = {});
void ResampleFastLinear(TIEBitmap& source, TIEBitmap& destination, toolkit::TObject* sender = nullptr,
                        const TIEProgressEvent& progress = {});

// Any layout; the destination takes the source's layout at its own size when
// it differs, and a paletted destination takes the source's palette.
void ResampleNearest(TIEBitmap& source, TIEBitmap& destination);

// Area-averaging reduction of the source rectangle x0..x1, y0..y1 of a
// bilevel picture into a gray 24-bit destination.
void ReduceBilevel(TIEBitmap& source, int x0, int y0, int x1, int y1, TIEBitmap& destination);
void ReduceBilevel(gdi::TBitmap& source, int x0, int y0, int x1, int y1, gdi::TBitmap& destination);

}  // namespace snaphook
