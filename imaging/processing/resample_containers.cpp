/*
 * Adapts the toolkit bitmap and TIEBitmap to the row-based resampling passes. Each public entry
 * point first checks that source and destination are different objects, that there are pixels and
 * that the format is supported. It then sets the destination's format to the one the pass writes
 * and wraps both pictures as ImageRows, whose Row callback returns a scan line by index. The
 * progress handler travels with its sender as a ResampleProgress.
 */
#include "imaging/processing/resample_containers.h"

#include <algorithm>

#include "imaging/processing/resample.h"
#include "imaging/storage/iebitmap.h"
#include "platform/gdi/bitmap.h"

namespace snaphook {
namespace {

using resampling::ImageRows;
using resampling::ResampleProgress;
using resampling::RowFormat;

// Width and height are copied when the rows are made, but each line is fetched through ScanLine
// only when asked, and the bitmap is held by reference, so the rows are valid only while the
// bitmap lives.
ImageRows RowsOf(gdi::TBitmap& bitmap, RowFormat format) {
  ImageRows rows;
  rows.Width = bitmap.Width();
  rows.Height = bitmap.Height();
  rows.Format = format;
  rows.Row = [&bitmap](int y) { return bitmap.ScanLine(y); };
  return rows;
}

ImageRows RowsOf(TIEBitmap& bitmap, RowFormat format) {
  ImageRows rows;
  rows.Width = bitmap.Width();
  rows.Height = bitmap.Height();
  rows.Format = format;
  rows.Row = [&bitmap](int y) { return bitmap.RowPointer(y); };
  return rows;
}

ResampleProgress ProgressOf(toolkit::TObject* sender, const TIEProgressEvent& handler) {
  return ResampleProgress{sender, handler};
}

bool HasPixels(const gdi::TBitmap& bitmap) { return bitmap.Width() > 0 && bitmap.Height() > 0; }
// An allocated size alone is not enough: a TIEBitmap with layout ieplNone counts as empty.
bool HasPixels(const TIEBitmap& bitmap) {
  return bitmap.Width() > 0 && bitmap.Height() > 0 && bitmap.PixelLayout() != ieplNone;
}
// The destination's rows must have the layout written into them: writing
// wider pixels into narrower rows would run past them.
void EnsureLayout(TIEBitmap& destination, TIEPixelLayout layout) {
  // A destination with no size is left as it is; otherwise it is reallocated at its own dimensions
  // in the new layout.
  if (destination.PixelLayout() != layout && destination.Width() > 0 && destination.Height() > 0)
    destination.Allocate(destination.Width(), destination.Height(), layout);
}

// Row formats of the pixel layouts; palette indexes travel as plain bytes.
bool RowFormatOf(TIEPixelLayout layout, RowFormat& format) {
  // Palette indexes can travel as Gray8 because the only caller, nearest neighbour, copies bytes
  // and never blends them; layouts not listed make the caller do nothing.
  switch (layout) {
    case ieplBilevel: format = RowFormat::Bilevel; return true;
    case ieplPalette8:
    case ieplGray8: format = RowFormat::Gray8; return true;
    case ieplGray16: format = RowFormat::Gray16; return true;
    case ieplRGB24: format = RowFormat::Bgr24; return true;
    default: return false;
  }
}

bool SameSize(const gdi::TBitmap& a, const gdi::TBitmap& b) {
  return a.Width() == b.Width() && a.Height() == b.Height();
}

}  // namespace

void ResampleFiltered(gdi::TBitmap& source, gdi::TBitmap& destination, TResampleFilter filter, toolkit::TObject* sender,
                      const TIEProgressEvent& progress) {
  if (&source == &destination) return;
  // The fast path does its own checks, so it comes before the format tests below.
  if (filter == rfFastLinear) {
    ResampleFastLinear(source, destination, sender, progress);
    return;
  }
  if (source.PixelFormat() == gdi::pf24bit) {
    destination.SetPixelFormat(gdi::pf24bit);
    resampling::ResampleFilteredRows(RowsOf(source, RowFormat::Bgr24), RowsOf(destination, RowFormat::Bgr24), filter,
                                     ProgressOf(sender, progress));
  } else if (source.PixelFormat() == gdi::pf1bit) {
    destination.SetPixelFormat(gdi::pf24bit);
    resampling::ResampleFilteredRows(RowsOf(source, RowFormat::Bilevel), RowsOf(destination, RowFormat::Bgr24), filter);
  }
}

void ResampleFiltered(TIEBitmap& source, TIEBitmap& destination, TResampleFilter filter, toolkit::TObject* sender,
                      const TIEProgressEvent& progress) {
  if (&source == &destination) return;
  if (filter == rfFastLinear) {
    ResampleFastLinear(source, destination, sender, progress);
    return;
  }
  // Unlike the toolkit overload, bilevel sources are ignored here.
  if (source.PixelLayout() != ieplRGB24 || !HasPixels(source)) return;
  EnsureLayout(destination, ieplRGB24);
  resampling::ResampleFilteredRows(RowsOf(source, RowFormat::Bgr24), RowsOf(destination, RowFormat::Bgr24), filter,
                                   ProgressOf(sender, progress));
}

void ResampleFastLinear(gdi::TBitmap& source, gdi::TBitmap& destination, toolkit::TObject* sender,
                        const TIEProgressEvent& progress) {
  if (&source == &destination) return;
  const bool bilevel = source.PixelFormat() == gdi::pf1bit;
  if (!bilevel && source.PixelFormat() != gdi::pf24bit) return;
  // An empty destination has no target size to resample to.
  if (!HasPixels(source) || !HasPixels(destination)) return;
  // Equal sizes copy the whole source, so a 1-bit source stays 1-bit in the destination instead of
  // becoming 24-bit gray.
  if (SameSize(source, destination)) {
    destination.Assign(source);
    return;
  }
  // The format is set only after the copy case has been ruled out, so only an actual resampling
  // turns the destination into 24 bits.
  destination.SetPixelFormat(gdi::pf24bit);
  resampling::ResampleFastLinearRows(RowsOf(source, bilevel ? RowFormat::Bilevel : RowFormat::Bgr24),
                                     RowsOf(destination, RowFormat::Bgr24), ProgressOf(sender, progress));
}

void ResampleFastLinear(TIEBitmap& source, TIEBitmap& destination, toolkit::TObject* sender,
                        const TIEProgressEvent& progress) {
  if (&source == &destination) return;
  if (source.PixelLayout() != ieplRGB24 || !HasPixels(source)) return;
  if (destination.Width() <= 0 || destination.Height() <= 0) return;
  if (source.Width() == destination.Width() && source.Height() == destination.Height()) {
    destination.Assign(&source);
    return;
  }
  EnsureLayout(destination, ieplRGB24);
  resampling::ResampleFastLinearRows(RowsOf(source, RowFormat::Bgr24), RowsOf(destination, RowFormat::Bgr24),
                                     ProgressOf(sender, progress));
}

void ResampleNearest(TIEBitmap& source, TIEBitmap& destination) {
  if (&source == &destination) return;
  RowFormat format;
  if (!RowFormatOf(source.PixelLayout(), format) || !HasPixels(source)) return;
  if (destination.Width() <= 0 || destination.Height() <= 0) return;
  EnsureLayout(destination, source.PixelLayout());
  // The palette is copied after the layout is ensured, so it lands in the bitmap that will be
  // written. PaletteCount entries are copied, so the destination's palette must have room for
  // them.
  if (source.PixelLayout() == ieplPalette8 && source.Palette() != nullptr && destination.Palette() != nullptr)
    std::copy(source.Palette(), source.Palette() + source.PaletteCount(), destination.Palette());
  resampling::ResampleNearestRows(RowsOf(source, format), RowsOf(destination, format));
}

void ReduceBilevel(TIEBitmap& source, int x0, int y0, int x1, int y1, TIEBitmap& destination) {
  if (&source == &destination) return;
  if (source.PixelLayout() != ieplBilevel || !HasPixels(source)) return;
  if (destination.Width() <= 0 || destination.Height() <= 0) return;
  // The rectangle passes through unchanged: ReduceBilevelRows itself ignores an inverted one and
  // keeps windows inside the source.
  EnsureLayout(destination, ieplRGB24);
  resampling::ReduceBilevelRows(RowsOf(source, RowFormat::Bilevel), x0, y0, x1, y1,
                                RowsOf(destination, RowFormat::Bgr24));
}

void ReduceBilevel(gdi::TBitmap& source, int x0, int y0, int x1, int y1, gdi::TBitmap& destination) {
  if (&source == &destination) return;
  if (source.PixelFormat() != gdi::pf1bit || !HasPixels(source) || !HasPixels(destination)) return;
  destination.SetPixelFormat(gdi::pf24bit);
  resampling::ReduceBilevelRows(RowsOf(source, RowFormat::Bilevel), x0, y0, x1, y1,
                                RowsOf(destination, RowFormat::Bgr24));
}

}  // namespace snaphook
