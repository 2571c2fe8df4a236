#pragma once
// Area-averaging reduction of bilevel pictures: every destination pixel is
// the share of white in the source window it covers, as a gray level. The view
// uses it to show black-and-white pictures below 100 %.

#include <cstdint>
#include <vector>

#include "imaging/processing/resample_rows.h"

namespace snaphook::resampling {

// Source rectangle x0..x1, y0..y1 (inclusive) of a Bilevel source into a
// Bgr24 destination. Windows are kept inside the source even when the
// rectangle is not. Other formats, empty images or an inverted rectangle
// (x1 < x0 or y1 < y0) leave the destination alone.
void ReduceBilevelRows(const ImageRows& source, int x0, int y0, int x1, int y1, const ImageRows& destination);

// Raw bottom-up 1-bit rows (padded to 4 bytes) into a new bottom-up 24-bit
// row buffer of dstWidth x dstHeight (rows padded to 4 bytes); empty when
// either destination size is below 1, the source has no pixels or the
// rectangle is inverted.
std::vector<uint8_t> ReduceBilevel(const uint8_t* rows, int width, int height, int dstHeight, int dstWidth, int y1,
                                   int x1, int y0, int x0);

}  // namespace snaphook::resampling
