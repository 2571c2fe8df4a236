/*
 * SetPixelLayout does nothing when the layout is already the requested one and refuses layouts
 * past ieplRGB24. Otherwise a picture held in a toolkit bitmap is rebuilt in that bitmap, and any
 * other picture is reallocated and filled row by row. ConvertRows first prepares the target
 * palette when the target is paletted, then runs the row converter for the pair. Only true colour
 * to palette bypasses the converters, through the quantizer.
 */
#include "imaging/convert/layout_conversion.h"

#include "imaging/convert/row_converters.h"
#include "imaging/io/quantize/iequantizer.h"
#include "imaging/storage/iebitmap.h"
#include "platform/gdi/bitmap.h"

namespace snaphook {

namespace {

constexpr int kPaletteSize = 256;

void FillGrayRamp(TIEColorTriple* palette) {
  for (int i = 0; i < kPaletteSize; ++i) {
    const auto v = static_cast<uint8_t>(i);
    palette[i] = TIEColorTriple{v, v, v};
  }
}

// 256-colour quantisation: the quantizer's palette and its index per pixel.
void QuantizeInto(TIEBitmap& source, TIEBitmap& target) {
  TIEQuantizer quantizer(source, target.Palette(), kPaletteSize);
  const int width = source.Width();
  for (int y = 0; y < source.Height(); ++y) {
    const auto* in = reinterpret_cast<const TIEColorTriple*>(source.RowPointer(y));
    uint8_t* out = target.RowPointer(y);
    for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(quantizer.PaletteIndexOf(in[x]));
  }
}

void ConvertRows(TIEBitmap& source, TIEBitmap& target) {
  const TIEPixelLayout from = source.PixelLayout();
  const TIEPixelLayout to = target.PixelLayout();
  // A paletted target needs entries before its indices mean anything: bilevel indices 0 and 1 map
  // to black and white, and gray sources, whose level becomes the index, get a ramp where entry i
  // is gray i.
  if (to == ieplPalette8) {
    switch (from) {
      case ieplRGB24: QuantizeInto(source, target); return;
      case ieplBilevel:
        target.Palette()[0] = TIEColorTriple{0, 0, 0};
        target.Palette()[1] = TIEColorTriple{255, 255, 255};
        break;
      default: FillGrayRamp(target.Palette()); break;
    }
  }
  const RowConverter convert = RowConverterFor(from, to);
  // A pair without a converter leaves the target rows as they were allocated.
  if (convert == nullptr) return;
  const RowContext context{source.Width(), source.Palette()};
  for (int y = 0; y < source.Height(); ++y) {
    const uint8_t* in = source.RowPointer(y);
    convert(context, in, target.RowPointer(y), y);
  }
}

void ConvertInStorage(TIEBitmap& bitmap, TIEPixelLayout layout) {
  TIEBitmap old;
  // The pixels move into a local picture first, so the source survives while the bitmap is
  // reallocated at the same size in the new layout.
  bitmap.TransferTo(old);
  bitmap.Allocate(old.Width(), old.Height(), layout);
  if (old.PixelLayout() == ieplNone || layout == ieplNone) return;
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
  ConvertRows(old, bitmap);
}

// The toolkit bitmap is rebuilt in the new pixel format and the picture
// takes its geometry from it again; an attached bitmap stays the caller's.
bool ConvertInTBitmap(TIEBitmap& bitmap, TIEPixelLayout layout) {
  const TIEPixelLayout from = bitmap.PixelLayout();
  const bool supported = (from == ieplBilevel && layout == ieplRGB24) ||
                         (from == ieplRGB24 && layout == ieplBilevel);
  if (!supported || bitmap.VclBitmap() == nullptr) return false;
  gdi::TBitmap rebuilt;
  rebuilt.SetPixelFormat(layout == ieplRGB24 ? gdi::pf24bit : gdi::pf1bit);
  rebuilt.SetSize(bitmap.Width(), bitmap.Height());
  const RowConverter convert = RowConverterFor(from, layout);
  const RowContext context{bitmap.Width(), nullptr};
  for (int y = 0; y < bitmap.Height(); ++y) {
    convert(context, bitmap.RowPointer(y), rebuilt.ScanLine(y), y);
  }
  // The alpha channel is dropped before the rebuilt bitmap is copied back, which gives the picture
  // its geometry again.
  bitmap.RemoveAlphaChannel();
  bitmap.CopyFromTBitmap(rebuilt);
  return true;
}

}  // namespace

bool SetPixelLayout(TIEBitmap& bitmap, TIEPixelLayout layout) {
  if (layout == bitmap.PixelLayout()) return true;
  if (layout > ieplRGB24) return false;
  if (bitmap.Location() == ieblTBitmap) return ConvertInTBitmap(bitmap, layout);
  ConvertInStorage(bitmap, layout);
  return true;
}

}  // namespace snaphook
