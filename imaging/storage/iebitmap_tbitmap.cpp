// TIEBitmap and the toolkit's TBitmap: attaching, copying both ways, and the
// canvas.

#include <algorithm>
#include <cstring>

#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iedibbitmap.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"

namespace snaphook {

namespace {

// Layout of an attached TBitmap's own rows; callers have limited the format to 1, 8 or 24 bits
// first, and an 8-bit bitmap is read as a palette picture.
TIEPixelLayout LayoutOfTBitmap(const gdi::TBitmap& bitmap) {
  switch (bitmap.PixelFormat()) {
    case gdi::pf1bit: return ieplBilevel;
    case gdi::pf8bit: return ieplPalette8;
    default: return ieplRGB24;
  }
}

// Layout a TBitmap's pixels are read into when they are copied out of it.
TIEPixelLayout LayoutReadFromTBitmap(const gdi::TBitmap& bitmap) {
  switch (bitmap.PixelFormat()) {
    // A 1-bit bitmap that is not monochrome becomes Palette8 with indexes 0 and 1; 15 to 32 bits
    // become RGB24; ieplNone means nothing can be read.
    case gdi::pf1bit: return bitmap.Monochrome() ? ieplBilevel : ieplPalette8;
    case gdi::pf4bit:
    case gdi::pf8bit: return ieplPalette8;
    case gdi::pf15bit:
    case gdi::pf16bit:
    case gdi::pf24bit:
    case gdi::pf32bit: return ieplRGB24;
    default: return ieplNone;
  }
}

void ReadPalette(const gdi::TBitmap& bitmap, TIEColorTriple* palette) {
  gdi::TPaletteEntry entries[256];
  const int count = bitmap.GetPaletteEntries(0, 256, entries);
  // Only the entries the bitmap reports are written; the rest keep their previous values.
  for (int i = 0; i < count; ++i) palette[i] = CreateRGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
}

// One row of a TBitmap pixel format into a Palette8 or RGB24 row.
void ConvertTBitmapRow(gdi::TPixelFormat format, bool monochrome, int width, const uint8_t* in,
                       uint8_t* out, size_t row_bytes) {
  switch (format) {
    case gdi::pf1bit:
      if (monochrome) {
        // Monochrome rows already match the Bilevel layout bit for bit.
        std::memcpy(out, in, row_bytes);
      } else {
        for (int x = 0; x < width; ++x) out[x] = IEGetBit(in, x) ? 1 : 0;
      }
      break;
    case gdi::pf4bit:
      // Two pixels per byte, the even pixel in the high nibble: byte 0xA3 gives 10 then 3.
      for (int x = 0; x < width; ++x) out[x] = (x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4;
      break;
    case gdi::pf8bit:
    // 8-bit indexes and 24-bit triples already match the destination row.
    case gdi::pf24bit: std::memcpy(out, in, row_bytes); break;
    case gdi::pf15bit:
    case gdi::pf16bit:
      for (int x = 0; x < width; ++x) {
        // Example: 565 word 0xF800 gives red 31 << 3 = 248 and green and blue 0; 555 words use 5
        // bits per channel, each shifted left by 3.
        const unsigned w = in[2 * x] | (in[2 * x + 1] << 8);
        const bool is565 = format == gdi::pf16bit;
        out[3 * x + 2] = static_cast<uint8_t>(is565 ? (w >> 11) << 3 : ((w >> 10) & 31) << 3);
        out[3 * x + 1] = static_cast<uint8_t>(is565 ? ((w >> 5) & 63) << 2 : ((w >> 5) & 31) << 3);
        out[3 * x] = static_cast<uint8_t>((w & 31) << 3);
      }
      break;
    default:
      // 32-bit pixels drop their fourth byte.
      for (int x = 0; x < width; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
      break;
  }
}

}  // namespace

void TIEBitmap::TakeTBitmapGeometry() {
  // tbitmap_ must be set; the location switches to ieblTBitmap and the row table is rebuilt for
  // the new size.
  width_ = tbitmap_->Width();
  height_ = tbitmap_->Height();
  layout_ = LayoutOfTBitmap(*tbitmap_);
  bits_per_pixel_ = BitsPerPixelOf(layout_);
  row_bytes_ = static_cast<int>(IERowBytes(width_, bits_per_pixel_));
  location_ = ieblTBitmap;
  BuildRowTable();
}

gdi::TCanvas& TIEBitmap::Canvas() {
  // Switching location allocates a TBitmap for a picture with pixels; an empty picture gets a
  // fresh, owned TBitmap here.
  if (location_ != ieblTBitmap) SetLocation(ieblTBitmap);
  if (tbitmap_ == nullptr) {
    tbitmap_ = new gdi::TBitmap;
    tbitmap_attached_ = false;
  }
  return tbitmap_->Canvas();
}

// The caller keeps the TBitmap. Formats that no layout matches row for row
// (4, 15, 16, 32 bits, device) are reconfigured to 24 bits, as an allocation
// in an attached TBitmap would do; an 8-bit one becomes ieplPalette8 with its
// own palette.
void TIEBitmap::AttachTBitmap(gdi::TBitmap* bitmap) {
  // Freeing first removes any TBitmap this object created; a null bitmap leaves the picture empty.
  FreeImage();
  if (bitmap == nullptr) return;
  tbitmap_ = bitmap;
  tbitmap_attached_ = true;
  const auto format = bitmap->PixelFormat();
  if (format != gdi::pf1bit && format != gdi::pf8bit && format != gdi::pf24bit) {
    bitmap->SetPixelFormat(gdi::pf24bit);
  }
  TakeTBitmapGeometry();
  // An 8-bit bitmap supplies its own palette.
  if (layout_ == ieplPalette8) {
    EnsurePalette();
    ReadPalette(*bitmap, palette_.get());
  }
}

void TIEBitmap::CopyFromTBitmap(gdi::TBitmap& bitmap) {
  // Copying from the picture's own TBitmap does nothing.
  if (&bitmap == tbitmap_) return;
  const TIEPixelLayout layout = LayoutReadFromTBitmap(bitmap);
  if (layout == ieplNone) return;  // device-dependent or custom: nothing to read
  if (location_ == ieblTBitmap) {
    const auto format = bitmap.PixelFormat();
    // 1- and 24-bit sources are copied whole into the kept TBitmap, and its geometry and layout
    // are adopted.
    if (format == gdi::pf1bit || format == gdi::pf24bit) {
      ReleaseAllButTBitmap();
      if (tbitmap_ == nullptr) {
        tbitmap_ = new gdi::TBitmap;
        tbitmap_attached_ = false;
      }
      tbitmap_->Assign(bitmap);
      TakeTBitmapGeometry();
      return;
    }
    // Other formats are read through memory and stored as the layout they give.
    TIEBitmap converted(0);
    converted.location_ = ieblMemory;
    converted.CopyFromTBitmap(bitmap);
    Assign(&converted);
    return;
  }
  // In any other location the rows are converted one by one into fresh storage of the read layout.
  Allocate(bitmap.Width(), bitmap.Height(), layout);
  if (layout == ieplPalette8) {
    // Entries the bitmap does not report stay zeroed.
    std::fill_n(palette_.get(), 256, TIEColorTriple{});
    ReadPalette(bitmap, palette_.get());
  }
  const bool monochrome = bitmap.Monochrome();
  for (int y = 0; y < height_; ++y) {
    ConvertTBitmapRow(bitmap.PixelFormat(), monochrome, width_, bitmap.ScanLine(y), RowPointer(y),
                      static_cast<size_t>(row_bytes_));
  }
  full_ = false;
}

void TIEBitmap::CopyToTBitmap(gdi::TBitmap& bitmap) {
  if (&bitmap == tbitmap_) return;
  // Format and palette are set while the bitmap is 1x1 and only then the full size.
  bitmap.SetSize(1, 1);
  gdi::TPaletteEntry entries[256];
  switch (layout_) {
    case ieplBilevel:
      bitmap.SetPixelFormat(gdi::pf1bit);
      entries[0] = {0, 0, 0, 0};
      entries[1] = {255, 255, 255, 0};
      bitmap.SetPaletteEntries(0, 2, entries);
      break;
    case ieplPalette8:
      bitmap.SetPixelFormat(gdi::pf8bit);
      for (int i = 0; i < 256; ++i) entries[i] = {palette_[i].r, palette_[i].g, palette_[i].b, 0};
      bitmap.SetPaletteEntries(0, 256, entries);
      break;
    case ieplGray8:
    case ieplGray16:
      bitmap.SetPixelFormat(gdi::pf8bit);
      // Gray layouts get a ramp palette so each index shows its own gray level; Gray16 rows keep
      // the high byte below.
      for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<uint8_t>(i);
        entries[i] = {level, level, level, 0};
      }
      bitmap.SetPaletteEntries(0, 256, entries);
      break;
    case ieplRGB24: bitmap.SetPixelFormat(gdi::pf24bit); break;
    case ieplNone: break;
  }
  bitmap.SetSize(width_, height_);
  // No rows are copied for an empty layout or zero width.
  if (layout_ == ieplNone || width_ == 0) return;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* in = RowPointer(y);
    uint8_t* out = bitmap.ScanLine(y);
    if (layout_ == ieplGray16) {
      for (int x = 0; x < width_; ++x) out[x] = in[2 * x + 1];
    } else {
      std::memcpy(out, in, static_cast<size_t>(row_bytes_));
    }
  }
}

void TIEBitmap::CopyFromDib(TIEDibbitmap* dib) {
  if (dib == nullptr) return;
  // Only 1-bit DIBs keep one bit per pixel; every other depth is read as 24-bit RGB.
  const TIEPixelLayout layout = dib->BitsPerPixel() == 1 ? ieplBilevel : ieplRGB24;
  if (location_ == ieblTBitmap) {
    ReleaseAllButTBitmap();
    SetGeometry(dib->Width(), dib->Height(), layout);
    if (width_ > 0 && height_ > 0) AllocateInTBitmap();
  } else {
    Allocate(dib->Width(), dib->Height(), layout);
  }
  // Rows copy over the shorter of the two row lengths.
  const auto bytes = static_cast<size_t>(std::min(row_bytes_, dib->RowBytes()));
  for (int y = 0; y < height_ && width_ > 0; ++y) std::memcpy(RowPointer(y), dib->RowPointer(y), bytes);
}

}  // namespace snaphook
