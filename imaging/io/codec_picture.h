#pragma once
// What readers and writers share between the stream, their decoder and the
// caller's picture: bytes gathered from the stream, the caller's bitmap
// reused when it fits, the alpha mask a reader fills and the split of
// blue, green, red, alpha rows into bitmap and mask, and the test of whether
// a writer can store the caller's mask as alpha.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/io/codec.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

// Reads up to `count` bytes into `buffer`, in as many reads as the stream
// needs (a pipe hands out a little at a time); returns how many arrived.
inline size_t ReadUpTo(toolkit::TStream& stream, uint8_t* buffer, size_t count) {
  size_t have = 0;
  while (have < count) {
    const int64_t n = stream.Read(buffer + have, static_cast<int64_t>(count - have));
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  return have;
}

// Up to `count` bytes from the stream's position, fewer only at its end.
inline std::vector<uint8_t> ReadBytesUpTo(toolkit::TStream& stream, uint64_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  bytes.resize(ReadUpTo(stream, bytes.data(), bytes.size()));
  return bytes;
}

// A picture that already has the size and layout keeps its storage, so a
// caller loading one picture after another of one size does not pay for
// fresh pages each time; the reader writes (or blackens) every row.
inline void ReuseOrAllocate(TIEBitmap& bitmap, int width, int height, TIEPixelLayout layout) {
  if (bitmap.Width() == width && bitmap.Height() == height && bitmap.PixelLayout() == layout &&
      bitmap.RowBytes() > 0) {
    bitmap.RemoveAlphaChannel();
    bitmap.SetFull(false);
    return;
  }
  bitmap.Allocate(width, height, layout);
}

// The mask alpha goes to: the caller's, or a new one (the caller's to free)
// when the caller has none; none at all when the caller wants no mask.
// Opaque until the reader writes it.
inline TIEMask* PrepareAlphaMask(TIEMask*& mask, bool no_alpha_mask, int width, int height) {
  if (no_alpha_mask) return nullptr;
  if (mask == nullptr) mask = new TIEMask;
  mask->Allocate(width, height, 8);
  mask->Fill(255);
  mask->Full = false;
  return mask;
}
inline TIEMask* PrepareAlphaMask(TIOCodecReadCall& call, int width, int height) {
  return PrepareAlphaMask(call.Mask, call.NoAlphaMask, width, height);
}

// One row of `width` blue, green, red, alpha pixels into a blue, green, red
// row and, unless `alpha` is null, an alpha row.
inline void SplitBgraRow(const uint8_t* bgra, int width, uint8_t* bgr, uint8_t* alpha) {
  for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) {
    bgr[0] = bgra[0];
    bgr[1] = bgra[1];
    bgr[2] = bgra[2];
    if (alpha) alpha[x] = bgra[3];
  }
}

// A mask a writer can store as alpha: 8 bits deep and of the picture's size
// (a mask of another size describes some other picture).
inline bool UsableAlphaMask(const TIEMask* mask, const TIEBitmap& bitmap) {
  return mask != nullptr && mask->Width() == bitmap.Width() && mask->Height() == bitmap.Height() &&
         mask->BitsPerPixel() == 8;
}

}  // namespace snaphook
