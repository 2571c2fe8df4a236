#pragma once
// The 128-byte PCX header, and the run-length coding both directions share.

#include <array>
#include <cstdint>

#include "imaging/core/types.h"

namespace snaphook::pcx {

inline constexpr int kHeaderBytes = 128;
inline constexpr uint8_t kManufacturer = 10;
inline constexpr uint8_t kPaletteMarker = 0x0C;
inline constexpr int kPaletteBytes = 768;
// A byte with both top bits set is a count (its low 6 bits) for the next.
inline constexpr uint8_t kRunFlag = 0xC0;
inline constexpr int kMaxRun = 63;

struct PcxHeader {
  uint8_t manufacturer = 0;
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bits_per_pixel = 0;
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint16_t dpi_x = 0, dpi_y = 0;
  std::array<TIEColorTriple, 16> palette{};  // blue, green, red
  uint8_t planes = 0;
  uint16_t bytes_per_line = 0;
  uint16_t palette_info = 0;

  int64_t Width() const { return int64_t{xmax} - xmin + 1; }
  int64_t Height() const { return int64_t{ymax} - ymin + 1; }
};

}  // namespace snaphook::pcx
