#pragma once
// Small pictures for the quantizer tests, held as plain blue, green, red rows.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "imaging/core/types.h"
#include "imaging/io/quantize/pixel_source.h"

namespace snaphook::testing {

// One row of the given colours (TIEColorTriple is blue, green, red).
class RowPicture {
public:
  explicit RowPicture(std::vector<TIEColorTriple> pixels) : pixels_(std::move(pixels)) {}
  RowPicture(int width, int height, TIEColorTriple colour)
      : pixels_(static_cast<size_t>(width) * height, colour), width_(width), height_(height) {}

  BgrPixelBuffer Source() const {
    const int width = width_ ? width_ : static_cast<int>(pixels_.size());
    const int height = width_ ? height_ : (pixels_.empty() ? 0 : 1);
    return BgrPixelBuffer(reinterpret_cast<const uint8_t*>(pixels_.data()), width, height,
                          static_cast<std::ptrdiff_t>(width) * 3);
  }

private:
  std::vector<TIEColorTriple> pixels_;
  int width_ = 0;
  int height_ = 0;
};

// n copies of a colour, for building pictures with weighted colours.
inline void Append(std::vector<TIEColorTriple>& pixels, int n, TIEColorTriple colour) {
  pixels.insert(pixels.end(), static_cast<size_t>(n), colour);
}

// A palette whose every entry is the marker, to see which entries get written.
inline std::vector<TIEColorTriple> MarkedPalette(int size) {
  return std::vector<TIEColorTriple>(static_cast<size_t>(size), CreateRGB(1, 2, 3));
}

}  // namespace snaphook::testing
