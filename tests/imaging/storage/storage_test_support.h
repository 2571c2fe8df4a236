#pragma once
// Small helpers shared by the storage tests: a deterministic pixel pattern and
// a bitmap whose location is forced (mapped file even for tiny pictures).

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/storage/iebitmap.h"

namespace snaphook::testing {

// A byte that differs between neighbouring rows and columns and between seeds.
inline uint8_t PatternByte(int y, int i, int seed = 0) {
  return static_cast<uint8_t>((y * 131 + i * 7 + seed * 29) ^ (y >> 8));
}

// Writes the pattern into the meaningful bytes of every row.
inline void WritePattern(TIEBitmap& bitmap, int seed = 0) {
  const int bytes = (bitmap.Width() * bitmap.BitsPerPixel() + 7) / 8;
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int i = 0; i < bytes; ++i) row[i] = PatternByte(y, i, seed);
  }
}

// Index of the first row whose first `columns` bytes differ from the pattern, or -1.
inline int FirstRowOffPattern(TIEBitmap& bitmap, int rows, int bytes, int seed = 0) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = bitmap.RowPointer(y);
    for (int i = 0; i < bytes; ++i) {
      if (row[i] != PatternByte(y, i, seed)) return y;
    }
  }
  return -1;
}

inline const char* LocationName(TIEBitmapLocation location) {
  switch (location) {
    case ieblMemory: return "Memory";
    case ieblMappedFile: return "MappedFile";
    case ieblTBitmap: return "TBitmap";
  }
  return "Unknown";
}

// A bitmap that keeps `location`: threshold 0 keeps even tiny pictures in a
// mapped file; the other locations are set directly.
inline std::unique_ptr<TIEBitmap> BitmapIn(TIEBitmapLocation location) {
  auto bitmap = std::make_unique<TIEBitmap>(0);
  bitmap->SetLocation(location);
  return bitmap;
}

}  // namespace snaphook::testing
