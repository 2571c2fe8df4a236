/*
 * Implements the storage behind TBitmap: a bottom-up block of 4-byte-padded rows, a palette sized
 * by the pixel format, and conversions between stored values and colours. Size and format changes
 * both go through Reallocate, which computes the stride with DibRowBytes, fills the new block with
 * 0xFF and, for size changes only, copies the shared top-left area; a format change then resets
 * the palette. ScanLine maps top-based row numbers into the block, and every per-pixel accessor
 * goes through it. The canvas is built on first use and draws into this bitmap.
 */
#include "platform/gdi/bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "platform/gdi/canvas.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook::gdi {

namespace {

// Bits per pixel, indexed by TPixelFormat (pfDevice is stored like the screen).
constexpr std::array<int, 9> kFormatBits = {32, 1, 4, 8, 16, 16, 24, 32, 32};

// The largest pixel block we agree to allocate (guards the 64-bit products).
constexpr uint64_t kMaxBitmapBytes = uint64_t{1} << 40;

// The platform's 16-colour VGA palette.
constexpr std::array<TPaletteEntry, 16> kVgaPalette = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
}};

// Monochrome compares the palette with exactly these two entries.
constexpr TPaletteEntry kBlack{0, 0, 0, 0};
constexpr TPaletteEntry kWhite{255, 255, 255, 0};

int PaletteSizeOf(TPixelFormat format) {
  switch (format) {
    case pf1bit: return 2;
    case pf4bit: return 16;
    case pf8bit: return 256;
    default: return 0;
  }
}

}  // namespace

int BitsPerPixelOf(TPixelFormat format) {
  // The bound keeps the index inside the nine-entry table; any higher value reports 0 bits.
  return format <= pfCustom ? kFormatBits[format] : 0;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Negative sizes are clamped to 0 first; an unchanged size leaves the block and pixels
  // untouched.
  if (width == width_ && height == height_) return;
  Reallocate(width, height, format_, true);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  // Reallocate runs before format_ changes and throws before touching any member, so a failed
  // allocation leaves the bitmap as it was.
  Reallocate(width_, height_, format, false);
  format_ = format;
  // ResetPalette reads format_, so it has to follow the assignment above.
  ResetPalette();
}

bool TBitmap::Monochrome() const {
  return format_ == pf1bit && palette_.size() == 2 && palette_[0] == kBlack &&
         palette_[1] == kWhite;
}

void TBitmap::SetMonochrome(bool monochrome) {
  if (!monochrome || Monochrome()) return;
  SetPixelFormat(pf1bit);
  // When the bitmap is already 1 bit with another palette, SetPixelFormat returns early, so this
  // call is what restores black and white.
  ResetPalette();
}

void TBitmap::ResetPalette() {
  // Sizes the palette for the format; the formats without a palette end up with an empty one.
  palette_.assign(PaletteSizeOf(format_), TPaletteEntry{});
  switch (format_) {
    case pf1bit: palette_ = {kBlack, kWhite}; break;
    case pf4bit: palette_.assign(kVgaPalette.begin(), kVgaPalette.end()); break;
    case pf8bit:
      for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<uint8_t>(i);
        // Entry i of the 8-bit ramp is the gray (i, i, i).
        palette_[i] = {level, level, level, 0};
      }
      break;
    default: break;
  }
}

void TBitmap::Reallocate(int width, int height, TPixelFormat format, bool keep_pixels) {
  const int bits = BitsPerPixelOf(format);
  // Example: 10 pixels at 24 bits give (240 + 31) / 32 * 4 = 32 bytes, 30 of pixels and 2 of
  // padding.
  const int64_t stride = DibRowBytes(width, bits);
  const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
  // The stride must fit in 32 bits and the block in 2^40 bytes; the check precedes any change to
  // the members.
  if (stride > std::numeric_limits<int32_t>::max() || bytes > kMaxBitmapBytes) {
    throw toolkit::EOutOfMemory();
  }
  std::unique_ptr<uint8_t[]> block;
  if (bytes != 0) {
    block.reset(new (std::nothrow) uint8_t[bytes]);
    if (!block) throw toolkit::EOutOfMemory();
    std::memset(block.get(), 0xFF, bytes);
  }
  // Pixels are kept only when both the old and the new block exist.
  if (keep_pixels && bits_ && block) {
    // Rows are bottom-up: row y of a bitmap of height h sits at (h - 1 - y).
    const int rows = std::min(height, height_);
    const auto shared = static_cast<size_t>(std::min(stride, stride_));
    for (int y = 0; y < rows; ++y) {
      // Matching rows counted from the top anchors the copy at the top-left: growing from height 2
      // to 3 moves the old top row from stored row 1 to stored row 2; only the narrower stride's
      // bytes of each row are copied.
      std::memcpy(block.get() + (height - 1 - y) * stride, bits_.get() + (height_ - 1 - y) * stride_,
                  shared);
    }
  }
  // Members change only after the new block is complete.
  bits_ = std::move(block);
  width_ = width;
  height_ = height;
  stride_ = stride;
}

uint8_t* TBitmap::ScanLine(int y) {
  // Delegates to the const overload so the range check lives in one place.
  return const_cast<uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(y));
}

const uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= height_ || !bits_) throw toolkit::Exception("Scan line index out of range");
  // Example: with height 4, row 0 (the top) is stored row 3.
  return bits_.get() + static_cast<int64_t>(height_ - 1 - y) * stride_;
}

int TBitmap::GetPaletteEntries(int start, int count, TPaletteEntry* entries) const {
  const int size = PaletteSize();
  // For formats without a palette the size is 0, so nothing is ever read; a count reaching past
  // the end is cut to what remains.
  if (start < 0 || start >= size || count <= 0) return 0;
  count = std::min(count, size - start);
  std::copy_n(palette_.begin() + start, count, entries);
  return count;
}

int TBitmap::SetPaletteEntries(int start, int count, const TPaletteEntry* entries) {
  const int size = PaletteSize();
  if (start < 0 || start >= size || count <= 0) return 0;
  count = std::min(count, size - start);
  std::copy_n(entries, count, palette_.begin() + start);
  return count;
}

void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  format_ = source.format_;
  palette_ = source.palette_;
  Reallocate(source.width_, source.height_, source.format_, false);
  // Same width and format give the same stride, so the whole block copies in one call.
  if (bits_) std::memcpy(bits_.get(), source.bits_.get(), static_cast<size_t>(stride_ * height_));
}

uint32_t TBitmap::PixelValue(int x, int y) const {
  const uint8_t* row = ScanLine(y);
  switch (BitsPerPixel()) {
    // The leftmost pixel is the high bit: x = 10 reads byte 1, shifted right by 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // Even x is the high nibble, odd x the low one.
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8: return row[x];
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: {
      const uint8_t* p = row + 3 * x;
      return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    // 32-bit and device formats keep blue, green, red in the first three bytes; the fourth is not
    // read.
    default: {
      const uint8_t* p = row + 4 * x;
      return p[0] | (p[1] << 8) | (p[2] << 16);
    }
  }
}

void TBitmap::SetPixelValue(int x, int y, uint32_t value) {
  uint8_t* row = ScanLine(y);
  switch (BitsPerPixel()) {
    case 1: {
      const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = (value & 1) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
      break;
    }
    case 4: {
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? ((b & 0xF0) | (value & 0x0F)) : ((b & 0x0F) | ((value & 0x0F) << 4));
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(value); break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(value);
      row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
      break;
    case 24:
    default: {
      // 24 and 32 bits share this branch and differ only in the pixel width; the fourth byte of a
      // 32-bit pixel is left as it was.
      uint8_t* p = row + (BitsPerPixel() == 24 ? 3 * x : 4 * x);
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
      p[2] = static_cast<uint8_t>(value >> 16);
      break;
    }
  }
}

// Pixel values of the direct formats are 0x00RRGGBB (blue in the low byte,
// as stored); a TColor is 0x00BBGGRR.
toolkit::TColor TBitmap::ValueToColor(uint32_t value) const {
  if (!palette_.empty()) {
    // The modulo keeps an out-of-range index within the palette.
    const TPaletteEntry& e = palette_[value % palette_.size()];
    return toolkit::RGB(e.peRed, e.peGreen, e.peBlue);
  }
  switch (format_) {
    case pf15bit:
      // Each 5-bit field is widened by shifting left 3, so 0x7FFF gives RGB(248, 248, 248).
      return toolkit::RGB(((value >> 10) & 31) << 3, ((value >> 5) & 31) << 3, (value & 31) << 3);
    case pf16bit:
      // Green has 6 bits here, so it is shifted by 2 instead of 3.
      return toolkit::RGB(((value >> 11) & 31) << 3, ((value >> 5) & 63) << 2, (value & 31) << 3);
    default:
      return toolkit::RGB(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value));
  }
}

uint32_t TBitmap::ColorToValue(toolkit::TColor color) const {
  const int32_t rgb = toolkit::ColorToRGB(color);
  const uint32_t r = toolkit::GetRValue(rgb), g = toolkit::GetGValue(rgb), b = toolkit::GetBValue(rgb);
  if (!palette_.empty()) {
    uint32_t best = 0;
    uint32_t best_distance = std::numeric_limits<uint32_t>::max();
    // The search stops at an exact match, and the strict comparison keeps the lowest index on
    // ties. Example: pure red against black and white is 65025 from black and 130050 from white,
    // so index 0.
    for (size_t i = 0; i < palette_.size() && best_distance != 0; ++i) {
      const int dr = palette_[i].peRed - static_cast<int>(r);
      const int dg = palette_[i].peGreen - static_cast<int>(g);
      const int db = palette_[i].peBlue - static_cast<int>(b);
      const auto distance = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
      if (distance < best_distance) {
        best_distance = distance;
        best = static_cast<uint32_t>(i);
      }
    }
    return best;
  }
  switch (format_) {
    // The inverse of ValueToColor: the low bits are dropped, so 255 stores as 31 and reads back as
    // 248.
    case pf15bit: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case pf16bit: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default: return (r << 16) | (g << 8) | b;
  }
}

TCanvas& TBitmap::Canvas() {
  // Created on first use, holding a reference to this bitmap.
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
  return *canvas_;
}

}  // namespace snaphook::gdi
