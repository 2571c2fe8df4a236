#pragma once
// Read access to the rows of a true-colour picture for the quantizers: each
// row is Width() pixels of three bytes, blue, green, red. Sources may hand out
// a row that stays valid only until the next Row call (a mapped-file picture
// keeps one view alive), so the engines read one row at a time.

#include <cstddef>
#include <cstdint>

namespace snaphook {

class QuantizerPixelSource {
public:
  virtual ~QuantizerPixelSource() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Row y, 0 = top; valid until the next call.
  virtual const uint8_t* Row(int y) = 0;
};

// A plain block of blue, green, red rows, `stride` bytes apart, top row first.
class BgrPixelBuffer final : public QuantizerPixelSource {
public:
  BgrPixelBuffer(const uint8_t* pixels, int width, int height, std::ptrdiff_t stride)
      : pixels_(pixels), width_(width), height_(height), stride_(stride) {}
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  const uint8_t* Row(int y) override { return pixels_ + static_cast<std::ptrdiff_t>(y) * stride_; }

private:
  const uint8_t* pixels_;
  int width_;
  int height_;
  std::ptrdiff_t stride_;
};

}  // namespace snaphook
