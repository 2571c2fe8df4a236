/*
 * Adapts a TIEBitmap and a toolkit TBitmap to QuantizerPixelSource. A 24-bit picture hands out its
 * own rows. Any other layout is converted into the single buffer converted_, which the constructor
 * sizes to Width() × 3 bytes and each Row call overwrites. That shared buffer is why a returned
 * row stays valid only until the next call.
 */
#include "imaging/io/quantize/quantizer_sources.h"

#include "imaging/storage/iebitmap.h"
#include "platform/gdi/bitmap.h"

namespace snaphook {

namespace {

void PutTriple(uint8_t* out, uint8_t b, uint8_t g, uint8_t r) {
  out[0] = b;
  out[1] = g;
  out[2] = r;
}

// One row of a non-RGB24 layout as triples, with GetPixelRGB's rules.
void LayoutRowToTriples(TIEPixelLayout layout, const uint8_t* row, const TIEColorTriple* palette,
                        int width, uint8_t* out) {
  for (int x = 0; x < width; ++x, out += 3) {
    switch (layout) {
      case ieplBilevel: {
        // A set bit becomes white and a clear bit becomes black.
        const uint8_t v = IEGetBit(row, x) ? 255 : 0;
        PutTriple(out, v, v, v);
        break;
      }
      case ieplPalette8: {
        // A paletted picture without a palette reads as black.
        const TIEColorTriple c = palette ? palette[row[x]] : TIEColorTriple{};
        PutTriple(out, c.b, c.g, c.r);
        break;
      }
      case ieplGray8:
        PutTriple(out, row[x], row[x], row[x]);
        break;
      case ieplGray16:
        // Only the second of the two bytes of each pixel is kept.
        PutTriple(out, row[2 * x + 1], row[2 * x + 1], row[2 * x + 1]);
        break;
      default:
        // Layouts not handled above read as black.
        PutTriple(out, 0, 0, 0);
        break;
    }
  }
}

}  // namespace

TIEBitmapPixels::TIEBitmapPixels(TIEBitmap& bitmap) : bitmap_(bitmap) {
  // The buffer is allocated only when conversion is needed. A picture with no layout reports width
  // 0, so its buffer stays empty.
  if (bitmap.PixelLayout() != ieplRGB24) converted_.resize(static_cast<size_t>(Width()) * 3);
}

int TIEBitmapPixels::Width() const { return bitmap_.PixelLayout() == ieplNone ? 0 : bitmap_.Width(); }

int TIEBitmapPixels::Height() const { return bitmap_.PixelLayout() == ieplNone ? 0 : bitmap_.Height(); }

const uint8_t* TIEBitmapPixels::Row(int y) {
  const uint8_t* row = bitmap_.RowPointer(y);
  if (bitmap_.PixelLayout() == ieplRGB24) return row;
  // The buffer was sized in the constructor, so the layout and width must not change between
  // construction and the calls to Row.
  LayoutRowToTriples(bitmap_.PixelLayout(), row, bitmap_.Palette(), Width(), converted_.data());
  return converted_.data();
}

TBitmapPixels::TBitmapPixels(gdi::TBitmap& bitmap) : bitmap_(bitmap) {
  if (bitmap.PixelFormat() != gdi::pf24bit) converted_.resize(static_cast<size_t>(Width()) * 3);
}

int TBitmapPixels::Width() const { return bitmap_.Width(); }

int TBitmapPixels::Height() const { return bitmap_.Height(); }

const uint8_t* TBitmapPixels::Row(int y) {
  if (bitmap_.PixelFormat() == gdi::pf24bit) return bitmap_.ScanLine(y);
  uint8_t* out = converted_.data();
  for (int x = 0; x < Width(); ++x, out += 3) {
    // Each pixel goes through the toolkit colour, whose components are written back in blue,
    // green, red order.
    const toolkit::TColor colour = bitmap_.ValueToColor(bitmap_.PixelValue(x, y));
    PutTriple(out, toolkit::GetBValue(colour), toolkit::GetGValue(colour), toolkit::GetRValue(colour));
  }
  return converted_.data();
}

bool TBitmapPixels::AllGray() {
  // A bitmap that is not 24-bit answers false without a scan, so only 24-bit bitmaps can take the
  // gray ramp.
  if (bitmap_.PixelFormat() != gdi::pf24bit) return false;
  for (int y = 0; y < Height(); ++y) {
    const uint8_t* p = bitmap_.ScanLine(y);
    for (int x = 0; x < Width(); ++x, p += 3) {
      // The scan stops at the first pixel whose three bytes differ.
      if (p[0] != p[1] || p[1] != p[2]) return false;
    }
  }
  return true;
}

}  // namespace snaphook
