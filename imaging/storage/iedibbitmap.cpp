/*
 * Holds bottom-up bitmaps in single blocks sized by AllocateRows. TIEDibbitmap accepts only the
 * 1-bit and 24-bit layouts and exposes its block to the canvas through DibSource. TIEWorkBitmap
 * takes any bit depth. Both build the new block before changing any field, so a failed allocation
 * leaves the old image in place.
 */
#include "imaging/storage/iedibbitmap.h"

#include <cstring>
#include <new>

#include "imaging/core/checked_size.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {

namespace {

// An uninitialised block of row_bytes x height for a bottom-up image;
// raises EOutOfMemory for sizes that cannot be held.
std::unique_ptr<uint8_t[]> AllocateRows(int width, int height, int bits, int& row_bytes) {
  // A row size or total size that cannot be computed (an empty optional) is reported as out of
  // memory.
  const auto row = CheckedRowBytes(width, bits);
  const auto size = row ? CheckedMul(*row, height) : std::nullopt;
  if (!size) throw toolkit::EOutOfMemory();
  row_bytes = static_cast<int>(*row);
  // A zero total gives a null block, but row_bytes is still set.
  if (*size == 0) return nullptr;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[*size]);
  if (!block) throw toolkit::EOutOfMemory();
  return block;
}

}  // namespace

uint8_t* TIEDibbitmap::RowPointer(int y) {
  // y counts from the top while memory starts with the bottom row: with height 4, y = 0 begins at
  // 3 × row_bytes_ and y = 3 at 0. The uint64_t operands keep the product from overflowing int.
  return bits_.get() + static_cast<uint64_t>(height_ - y - 1) * static_cast<uint64_t>(row_bytes_);
}

TIEPixelLayout TIEDibbitmap::PixelLayout() const {
  // The layout is derived from the bit count alone.
  switch (bit_count_) {
    case 1: return ieplBilevel;
    case 24: return ieplRGB24;
    default: return ieplNone;
  }
}

void TIEDibbitmap::Allocate(int width, int height, TIEPixelLayout layout) {
  // Any other layout leaves the bitmap unchanged.
  if (layout != ieplBilevel && layout != ieplRGB24) return;
  const int bits = layout == ieplBilevel ? 1 : 24;
  int row_bytes = 0;
  auto block = AllocateRows(std::max(width, 0), std::max(height, 0), bits, row_bytes);
  bits_ = std::move(block);
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  bit_count_ = bits;
  row_bytes_ = row_bytes;
}

void TIEDibbitmap::Assign(toolkit::TObject* source) {
  auto* other = dynamic_cast<TIEDibbitmap*>(source);
  if (other == nullptr || other == this) return;
  Allocate(other->width_, other->height_, other->PixelLayout());
  // A zero-sized image has no block, so the pixel copy is skipped.
  if (bits_) {
    std::memcpy(bits_.get(), other->bits_.get(),
                static_cast<size_t>(row_bytes_) * static_cast<size_t>(height_));
  }
}

gdi::TDibSource TIEDibbitmap::DibSource() const {
  gdi::TDibSource source;
  source.Bits = bits_.get();
  source.Width = width_;
  source.Height = height_;
  source.BitCount = bit_count_;
  return source;
}

TIEWorkBitmap::TIEWorkBitmap(int width, int bits_per_pixel, int height) {
  if (width > 0 && height > 0) Allocate(width, height, bits_per_pixel);
}

void TIEWorkBitmap::Allocate(int width, int height, int bits_per_pixel) {
  // Equal dimensions skip the reallocation and keep the current block and its contents.
  if (width == width_ && height == height_ && bits_per_pixel == bits_per_pixel_) return;
  int row_bytes = 0;
  auto block = AllocateRows(std::max(width, 0), std::max(height, 0), bits_per_pixel, row_bytes);
  bits_ = std::move(block);
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  bits_per_pixel_ = bits_per_pixel;
  row_bytes_ = row_bytes;
}

}  // namespace snaphook
