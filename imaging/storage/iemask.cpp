/*
 * Keeps a 1-bit or 8-bit mask in one zero-filled buffer whose rows are stored bottom-up, together
 * with the public inclusive bounding box X1..Y2 and the Full flag. SetPixel widens the box and
 * updates Full as it writes; FillRun updates Full but never touches the box. Fill and Clear
 * rewrite the whole buffer. Allocate resets the pixels, box and Full, and Assign builds on it.
 * Translate copies the buffer, clears it and writes the box back shifted through MoveRows.
 */
#include "imaging/storage/iemask.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/core/checked_size.h"
#include "imaging/storage/ierows.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {

namespace {

// A width of zero or less gives 0, so Allocate makes no pixels; 1-bit rows take the size
// CheckedRowBytes gives, and its result is used without a check.
int32_t MaskRowBytes(int32_t width, int32_t bits_per_pixel) {
  if (width <= 0) return 0;
  if (bits_per_pixel == 1) return static_cast<int32_t>(*CheckedRowBytes(width, 1));
  return width;  // 8-bit rows are not padded
}

}  // namespace

TIEMask::TIEMask() = default;
TIEMask::~TIEMask() = default;

void TIEMask::EmptyBox() {
  // With X1 at the largest int32, the first WidenBox takes any x through min(); IsEmpty looks at
  // X1 alone.
  X1 = Y1 = kEmptyBoxStart;
  X2 = Y2 = 0;
}

// This can leave the box inverted: in a mask of width 0, X2 becomes -1 while X1 stays at
// kEmptyBoxStart.
void TIEMask::ClampBoxIntoMask() {
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, width_ - 1);
  Y2 = std::min(Y2, height_ - 1);
}

void TIEMask::WidenBox(int32_t x, int32_t y) {
  X1 = std::min(X1, x);
  Y1 = std::min(Y1, y);
  X2 = std::max(X2, x);
  Y2 = std::max(Y2, y);
  ClampBoxIntoMask();
}

// Full can only be cleared here, never set. Once it is false it stays false until Fill or Assign.
// For 8 bits only the low byte counts, so 0x1FF keeps Full true.
void TIEMask::UpdateFull(int32_t value) {
  if (!Full) return;
  Full = bits_per_pixel_ == 8 ? (value & 0xFF) == 255 : value != 0;
}

// The new size and depth are stored before the allocation, so an EOutOfMemory leaves them recorded
// with no pixels.
void TIEMask::Allocate(int32_t width, int32_t height, int32_t bits_per_pixel) {
  pixels_.reset();
  pixel_bytes_ = 0;
  width_ = width;
  height_ = height;
  bits_per_pixel_ = bits_per_pixel;
  row_bytes_ = 0;
  if (bits_per_pixel == 1 || bits_per_pixel == 8) {
    row_bytes_ = MaskRowBytes(width, bits_per_pixel);
    // A negative height counts as 0. An empty CheckedMul result (overflow) is reported as out of
    // memory.
    const auto bytes = CheckedMul(row_bytes_, std::max(height, 0));
    if (!bytes) throw toolkit::EOutOfMemory();
    if (*bytes > 0) {
      // The trailing () value-initializes, so every byte starts at 0. nothrow turns a failed
      // allocation into a null pointer, which the next line reports.
      auto* block = new (std::nothrow) uint8_t[static_cast<size_t>(*bytes)]();
      if (!block) throw toolkit::EOutOfMemory();
      pixels_.reset(block);
      pixel_bytes_ = static_cast<size_t>(*bytes);
    }
  }
  EmptyBox();
  Full = false;
}

void TIEMask::FreeMask() {
  pixels_.reset();
  pixel_bytes_ = 0;
  width_ = height_ = bits_per_pixel_ = row_bytes_ = 0;
}

void TIEMask::Assign(const TIEMask* other) {
  if (!other || other == this) return;
  Allocate(other->width_, other->height_, other->bits_per_pixel_);
  // Allocate with the same size and depth gives the same pixel_bytes_, so the copy covers other's
  // buffer exactly.
  if (pixel_bytes_) std::memcpy(pixels_.get(), other->pixels_.get(), pixel_bytes_);
  X1 = other->X1;
  Y1 = other->Y1;
  X2 = other->X2;
  Y2 = other->Y2;
  Full = other->Full;
}

uint8_t* TIEMask::RowPointer(int32_t y) {
  // Row 0 is the last row in memory. With height 4, y = 0 starts at 3 * row_bytes_ and y = 3
  // starts at 0.
  return pixels_.get() + (int64_t{height_} - y - 1) * row_bytes_;
}

const uint8_t* TIEMask::RowPointer(int32_t y) const {
  return pixels_.get() + (int64_t{height_} - y - 1) * row_bytes_;
}

void TIEMask::SetPixel(int32_t x, int32_t y, int32_t value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || !pixels_) return;
  // The box only grows: writing 0 over a selected pixel never shrinks it.
  if (value != 0) WidenBox(x, y);
  UpdateFull(value);
  if (bits_per_pixel_ == 1) {
    IESetBit(RowPointer(y), x, value != 0);
  } else {
    // Only the low byte of value is stored.
    RowPointer(y)[x] = static_cast<uint8_t>(value);
  }
}

int32_t TIEMask::GetPixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || !pixels_) return 0;
  if (bits_per_pixel_ == 1) return IEGetBit(RowPointer(y), x) ? 1 : 0;
  return RowPointer(y)[x];
}

// Example: width 10, x1 = -3, x2 = 4 writes columns 0..4 and returns 5. The 8-bit path returns x2
// - x1 + 1 even when it is negative.
int32_t TIEMask::FillRun(int32_t value, int32_t x1, int32_t y, int32_t x2) {
  if (!pixels_) return 0;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);  // rows beyond the mask land on its first or last row
  UpdateFull(value);
  uint8_t* row = RowPointer(y);
  if (bits_per_pixel_ == 1) {
    if (x2 < x1) return 0;
    // A zero value clears the run, so that no selected pixel escapes the box.
    for (int32_t x = x1; x <= x2; ++x) IESetBit(row, x, value != 0);
    return x2 - x1 + 1;
  }
  if (x2 >= x1) std::memset(row + x1, value & 0xFF, static_cast<size_t>(x2 - x1 + 1));
  return x2 - x1 + 1;
}

bool TIEMask::Fill(int32_t value) {
  // In a 1-bit mask any non-zero value selects every pixel, as Full then claims.
  const int byte = bits_per_pixel_ == 1 ? (value != 0 ? 0xFF : 0) : (value & 0xFF);
  if (pixel_bytes_) std::memset(pixels_.get(), byte, pixel_bytes_);
  // Here an 8-bit mask is Full only for value exactly 255, while UpdateFull looks at the low byte
  // alone.
  Full = bits_per_pixel_ == 8 ? value == 255 : value != 0;
  return Full;
}

void TIEMask::Clear() {
  Fill(0);
  // Fill leaves the box as it was, so it is emptied afterwards.
  EmptyBox();
}

// ---------------------------------------------------------------------------

void TIEMask::Translate(int32_t& dx, int32_t& dy, bool clip_box) {
  if (!pixels_ || IsEmpty()) return;
  // Work on a box that lies inside the mask whatever callers stored in it.
  ClampBoxIntoMask();
  // An inverted box after clamping (e.g. in a mask of width 0) has nothing to move.
  if (X2 < X1 || Y2 < Y1) return;
  if (clip_box) {
    // Example: width 10, X1 = 2, X2 = 8, dx = 4 sets X2 to 10 - 4 - 1 = 5, so columns 2..5 land on
    // 6..9.
    if (int64_t{X1} + dx < 0) X1 = -dx;
    if (int64_t{Y1} + dy < 0) Y1 = -dy;
    if (int64_t{X2} + dx >= width_) X2 = static_cast<int32_t>(int64_t{width_} - dx - 1);
    if (int64_t{Y2} + dy >= height_) Y2 = static_cast<int32_t>(int64_t{height_} - dy - 1);
  } else {
    // Same example without clip_box: dx becomes 10 - 8 - 1 = 1, and the caller receives 1.
    if (int64_t{dx} + X1 < 0) dx = -X1;
    if (int64_t{dx} + X2 >= width_) dx = width_ - X2 - 1;
    if (int64_t{dy} + Y1 < 0) dy = -Y1;
    if (int64_t{dy} + Y2 >= height_) dy = height_ - Y2 - 1;
  }
  if (dx == 0 && dy == 0) return;
  // The snapshot lets source and target areas overlap. Clearing the whole buffer also drops any
  // selected pixel outside the box.
  std::vector<uint8_t> old(pixels_.get(), pixels_.get() + pixel_bytes_);
  std::memset(pixels_.get(), 0, pixel_bytes_);
  if (X2 < X1 || Y2 < Y1) {  // the cut left nothing inside the mask
    EmptyBox();
    return;
  }
  MoveRows(old, dx, dy);
  // Clamps each corner into the mask after adding the offset; after the cut or the reduced offset
  // the corners already land inside.
  auto shift = [](int32_t v, int32_t d, int32_t limit) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, 0, limit - 1));
  };
  X1 = shift(X1, dx, width_);
  X2 = shift(X2, dx, width_);
  Y1 = shift(Y1, dy, height_);
  Y2 = shift(Y2, dy, height_);
}

// Reads rows from the snapshot with the same bottom-up layout and writes them through RowPointer.
// Pixels whose target falls outside the mask are skipped.
void TIEMask::MoveRows(const std::vector<uint8_t>& old, int32_t dx, int32_t dy) {
  for (int64_t y = std::max(Y1, 0); y <= Y2; ++y) {
    const int64_t target = y + dy;
    if (target < 0 || target >= height_) continue;
    const uint8_t* from = old.data() + (int64_t{height_} - y - 1) * row_bytes_;
    uint8_t* to = RowPointer(static_cast<int32_t>(target));
    for (int64_t x = std::max(X1, 0); x <= X2; ++x) {
      const int64_t tx = x + dx;
      if (tx < 0 || tx >= width_) continue;
      if (bits_per_pixel_ == 1) {
        IESetBit(to, static_cast<int32_t>(tx), IEGetBit(from, static_cast<int32_t>(x)));
      } else {
        to[tx] = from[x];
      }
    }
  }
}

}  // namespace snaphook
