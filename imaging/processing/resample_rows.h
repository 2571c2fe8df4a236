#pragma once
// The resamplers see every container through this small row interface: a
// size, a pixel format and a function that returns the address of row y
// (y = 0 the top row). A returned address need only stay valid until the next
// call on the same image, so mapped-file pictures work unchanged.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "imaging/core/types.h"

namespace snaphook::resampling {

enum class RowFormat : uint8_t {
  Bilevel,  // 1 bit, leftmost pixel in the most significant bit, 1 = white
  Gray8,    // one byte per pixel (gray levels, palette indexes, mask weights)
  Gray16,   // one little-endian word per pixel
  Bgr24,    // blue, green, red
};

int BitsPerPixelOf(RowFormat format);

struct ImageRows {
  int Width = 0;
  int Height = 0;
  RowFormat Format = RowFormat::Bgr24;
  std::function<uint8_t*(int y)> Row;

  bool HasPixels() const { return Width > 0 && Height > 0 && Row != nullptr; }
};

// Rows of a plain buffer; `stride` is the distance from row y to row y + 1
// (negative for bottom-up storage, with `data` pointing at the top row).
ImageRows RowsOfBuffer(uint8_t* data, int width, int height, std::ptrdiff_t stride, RowFormat format);

// The caller's progress handler; Report does nothing when none is assigned.
struct ResampleProgress {
  toolkit::TObject* Sender = nullptr;
  TIEProgressEvent OnProgress;

  void Report(int percent) const {
    if (OnProgress) OnProgress(Sender, percent);
  }
};

inline bool GetBit(const uint8_t* row, int x) { return (row[x >> 3] & (0x80u >> (x & 7))) != 0; }
inline void SetBit(uint8_t* row, int x, bool value) {
  const auto mask = static_cast<uint8_t>(0x80u >> (x & 7));
  if (value)
    row[x >> 3] |= mask;
  else
    row[x >> 3] &= static_cast<uint8_t>(~mask);
}

}  // namespace snaphook::resampling
