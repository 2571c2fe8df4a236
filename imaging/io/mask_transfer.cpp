/*
 * Copies transparency between a mask and a bitmap's alpha channel, row by row over the rectangle
 * both sizes share; 8-bit rows go across with one memcpy each.
 */
#include "imaging/io/mask_transfer.h"

#include <algorithm>
#include <cstring>

#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"

namespace snaphook {

void CopyMaskToAlphaChannel(const TIEMask& mask, TIEBitmap& bitmap) {
  TIEBitmap* alpha = bitmap.AlphaChannel();
  // No alpha channel or a mask without pixels leaves everything as it is.
  if (!alpha || !mask.HasPixels()) return;
  const int width = std::min(alpha->Width(), mask.Width());
  const int height = std::min(alpha->Height(), mask.Height());
  for (int y = 0; y < height; ++y) {
    uint8_t* target = alpha->RowPointer(y);
    if (mask.BitsPerPixel() == 8) {
      std::memcpy(target, mask.RowPointer(y), static_cast<size_t>(width));
    } else {
      for (int x = 0; x < width; ++x) target[x] = mask.GetPixel(x, y) ? 255 : 0;
    }
  }
}

std::unique_ptr<TIEMask> MaskFromAlphaChannel(TIEBitmap& bitmap) {
  auto mask = std::make_unique<TIEMask>();
  mask->Allocate(bitmap.Width(), bitmap.Height(), 8);
  // Filled opaque first: pixels past the alpha channel's size stay 255, and so does the whole mask
  // when the bitmap has no alpha.
  mask->Fill(255);
  if (!bitmap.HasAlphaChannel() || !mask->HasPixels()) return mask;
  TIEBitmap* alpha = bitmap.AlphaChannel();
  const int width = std::min(alpha->Width(), mask->Width());
  const int height = std::min(alpha->Height(), mask->Height());
  for (int y = 0; y < height; ++y) std::memcpy(mask->RowPointer(y), alpha->RowPointer(y), static_cast<size_t>(width));
  mask->Full = false;
  return mask;
}

}  // namespace snaphook
