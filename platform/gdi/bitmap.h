#pragma once
// TBitmap: a device-independent bitmap held in memory. Rows are stored
// bottom-up and padded to 4 bytes, exactly as the platform's DIB sections
// lay them out, so rows can be handed between the image library and the
// canvas unchanged.
//
// Reallocation rules (the ones callers rely on):
// - SetWidth/SetHeight/SetSize keep the pixels of the area both sizes share,
//   anchored at the top-left corner; new pixels are 0xFF bytes (white with
//   every default palette).
// - SetPixelFormat to a different format reallocates at the same size with
//   white pixels and the format's default palette (1 bit: black, white;
//   4 bits: the 16 VGA colours; 8 bits: a gray ramp); pixels are not
//   converted.
//   (Callers that convert set the bitmap to 1 x 1 first and write the rows.)
// - Every size is computed in 64 bits; a block that cannot be allocated
//   raises toolkit::EOutOfMemory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/toolkit/color.h"
#include "platform/toolkit/component.h"

namespace snaphook::gdi {

class TCanvas;

// pfDevice is a device-dependent bitmap (32 bits per pixel, like the screen)
// and pfCustom a format the toolkit has no name for; both report no palette.
enum TPixelFormat : uint8_t {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom,
};

int BitsPerPixelOf(TPixelFormat format);

// A logical palette entry: red, green, blue, flags (the platform's order).
struct TPaletteEntry {
  uint8_t peRed = 0;
  uint8_t peGreen = 0;
  uint8_t peBlue = 0;
  uint8_t peFlags = 0;
  friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// ((width * bits + 31) / 32) * 4 in 64 bits.
constexpr int64_t DibRowBytes(int64_t width, int bits_per_pixel) {
  return ((width * bits_per_pixel + 31) / 32) * 4;
}

class TBitmap : public toolkit::TObject {
public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  void SetSize(int width, int height);

  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format);
  int BitsPerPixel() const { return BitsPerPixelOf(format_); }

  // A 1-bit bitmap whose palette is black, white. Setting it converts to 1 bit
  // with that palette; clearing it turns a monochrome bitmap into a 1-bit one
  // whose second entry is no longer pure white, so it is a no-op here.
  bool Monochrome() const;
  void SetMonochrome(bool monochrome);

  // Bytes per stored row (padded to 4).
  int64_t RowStride() const { return stride_; }
  // Row y (0 = top). Raises toolkit::Exception("Scan line index out of range").
  uint8_t* ScanLine(int y);
  const uint8_t* ScanLine(int y) const;
  // The whole bottom-up pixel block (stride x height bytes); null when empty.
  uint8_t* Bits() { return bits_.get(); }
  const uint8_t* Bits() const { return bits_.get(); }

  // 2, 16 or 256 entries for the paletted formats, else 0.
  int PaletteSize() const { return static_cast<int>(palette_.size()); }
  int GetPaletteEntries(int start, int count, TPaletteEntry* entries) const;
  int SetPaletteEntries(int start, int count, const TPaletteEntry* entries);

  // Copies format, size, palette and pixels of `source`.
  void Assign(const TBitmap& source);

  // Reads and writes a pixel as a plain value in the storage format: a
  // palette index, a 5-5-5 or 5-6-5 word, or 0x00RRGGBB. No range check.
  uint32_t PixelValue(int x, int y) const;
  void SetPixelValue(int x, int y, uint32_t value);
  // The colour (0x00BBGGRR) of a stored value, and the value that shows
  // `rgb` best (the nearest palette entry for paletted formats).
  toolkit::TColor ValueToColor(uint32_t value) const;
  uint32_t ColorToValue(toolkit::TColor color) const;

  TCanvas& Canvas();

private:
  void Reallocate(int width, int height, TPixelFormat format, bool keep_pixels);
  void ResetPalette();

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pfDevice;
  int64_t stride_ = 0;
  std::unique_ptr<uint8_t[]> bits_;
  std::vector<TPaletteEntry> palette_;
  std::unique_ptr<TCanvas> canvas_;
};

}  // namespace snaphook::gdi
