#pragma once
// TIEDibbitmap: a 1-bit (black, white) or 24-bit device-independent bitmap
// whose bottom-up rows can be drawn with the canvas's DIB stretch as they are.

#include <cstdint>
#include <memory>

#include "imaging/storage/iebitmap.h"
#include "platform/gdi/canvas.h"

namespace snaphook {

class TIEDibbitmap : public TIEBaseBitmap {
public:
  TIEDibbitmap() = default;
  TIEDibbitmap(const TIEDibbitmap&) = delete;
  TIEDibbitmap& operator=(const TIEDibbitmap&) = delete;

  uint8_t* RowPointer(int y) override;
  int BitsPerPixel() const override { return bit_count_; }
  int Height() const override { return height_; }
  int Width() const override { return width_; }
  TIEPixelLayout PixelLayout() const override;
  int RowBytes() const override { return row_bytes_; }
  // Only ieplBilevel and ieplRGB24; other layouts are ignored.
  void Allocate(int width, int height, TIEPixelLayout layout) override;
  // Only from another TIEDibbitmap.
  void Assign(toolkit::TObject* source) override;

  uint8_t* Bits() { return bits_.get(); }
  // The block as a source for gdi::TCanvas::StretchDIBits.
  gdi::TDibSource DibSource() const;

private:
  int width_ = 0;
  int height_ = 0;
  int bit_count_ = 0;
  int row_bytes_ = 0;
  std::unique_ptr<uint8_t[]> bits_;
};

// TIEWorkBitmap: a scratch image for the resamplers: rows bottom-up, no
// palette and no layout tag.
class TIEWorkBitmap {
public:
  TIEWorkBitmap() = default;
  TIEWorkBitmap(int width, int bits_per_pixel, int height);
  TIEWorkBitmap(const TIEWorkBitmap&) = delete;
  TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

  // Reallocates only when a dimension differs; contents are undefined afterwards.
  void Allocate(int width, int height, int bits_per_pixel);
  uint8_t* RowPointer(int y) {
    return bits_.get() + static_cast<uint64_t>(height_ - y - 1) * static_cast<uint64_t>(row_bytes_);
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bits_per_pixel_; }
  int RowBytes() const { return row_bytes_; }

private:
  int width_ = 0;
  int height_ = 0;
  int bits_per_pixel_ = 0;
  int row_bytes_ = 0;
  std::unique_ptr<uint8_t[]> bits_;
};

}  // namespace snaphook
