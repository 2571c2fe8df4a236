/*
 * Maps each row format to its bit depth by enum order, and wraps a buffer as ImageRows whose row
 * lambda returns data plus y times the signed stride.
 */
#include "imaging/processing/resample_rows.h"

namespace snaphook::resampling {

int BitsPerPixelOf(RowFormat format) {
  static constexpr int kBits[] = {1, 8, 16, 24};
  return kBits[static_cast<size_t>(format)];
}

ImageRows RowsOfBuffer(uint8_t* data, int width, int height, std::ptrdiff_t stride, RowFormat format) {
  ImageRows rows;
  rows.Width = width;
  rows.Height = height;
  rows.Format = format;
  rows.Row = [data, stride](int y) { return data + static_cast<std::ptrdiff_t>(y) * stride; };
  return rows;
}

}  // namespace snaphook::resampling
