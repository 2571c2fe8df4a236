#pragma once
// Quantizer pixel sources over the library's pictures: a TIEBitmap (rows
// through RowPointer) and a toolkit TBitmap (rows through its scan lines).
// Pictures that do not hold blue, green, red triples are converted one row
// at a time into the colours their pixels show.

#include <cstdint>
#include <vector>

#include "imaging/io/quantize/pixel_source.h"

namespace snaphook {

namespace gdi {
class TBitmap;
}  // namespace gdi
class TIEBitmap;

class TIEBitmapPixels final : public QuantizerPixelSource {
public:
  explicit TIEBitmapPixels(TIEBitmap& bitmap);
  int Width() const override;
  int Height() const override;
  const uint8_t* Row(int y) override;

private:
  TIEBitmap& bitmap_;
  std::vector<uint8_t> converted_;
};

class TBitmapPixels final : public QuantizerPixelSource {
public:
  explicit TBitmapPixels(gdi::TBitmap& bitmap);
  int Width() const override;
  int Height() const override;
  const uint8_t* Row(int y) override;
  // True for a 24-bit bitmap whose every pixel has blue = green = red.
  bool AllGray();

private:
  gdi::TBitmap& bitmap_;
  std::vector<uint8_t> converted_;
};

}  // namespace snaphook
