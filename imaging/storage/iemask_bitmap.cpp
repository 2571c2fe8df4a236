// Conversions between TIEBitmap and TIEMask: a 1-bit mask travels as an
// ieplBilevel picture and an 8-bit one as ieplGray8, row by row.

#include <algorithm>
#include <cstring>

#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"

namespace snaphook {

namespace {

size_t CopiedRowBytes(const TIEMask& mask, const TIEBitmap& bitmap) {
  return static_cast<size_t>(std::max(0, std::min(mask.RowBytes(), bitmap.RowBytes())));
}

}  // namespace

void TIEBitmap::CopyFromMask(TIEMask* mask) {
  if (!mask) {
    Fill(255);  // an alpha channel without a mask is fully opaque
    return;
  }
  TIEPixelLayout layout;
  if (mask->BitsPerPixel() == 1) {
    layout = ieplBilevel;
  } else if (mask->BitsPerPixel() == 8) {
    layout = ieplGray8;
  } else {
    return;
  }
  Allocate(mask->Width(), mask->Height(), layout);
  if (mask->HasPixels() && Width() > 0 && Height() > 0) {
    const size_t bytes = CopiedRowBytes(*mask, *this);
    for (int y = 0; y < mask->Height(); ++y) std::memcpy(RowPointer(y), mask->RowPointer(y), bytes);
  }
  SetFull(mask->Full);
}

void TIEBitmap::CopyToMask(TIEMask& mask) {
  if (PixelLayout() == ieplBilevel) {
    mask.Allocate(Width(), Height(), 1);
  } else if (PixelLayout() == ieplGray8) {
    mask.Allocate(Width(), Height(), 8);
  } else {
    return;
  }
  if (mask.HasPixels()) {
    const size_t bytes = CopiedRowBytes(mask, *this);
    for (int y = 0; y < Height(); ++y) std::memcpy(mask.RowPointer(y), RowPointer(y), bytes);
  }
  mask.Full = Full();
}

}  // namespace snaphook
