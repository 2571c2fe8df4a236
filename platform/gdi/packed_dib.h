#pragma once
// A device-independent bitmap given as an information header (with its
// colour table) and a pixel block, as metafile records and pattern brushes
// carry it, unpacked through the one DIB unpacker into bottom-up rows of
// blue, green, red bytes that TCanvas::StretchDIBits draws as they are.
//
// Accepted: the core (12-byte) and information (40 bytes or more) headers,
// every depth and compression the unpacker handles, colour tables of RGB
// quads or of palette indexes (resolved through the caller's palette).
// Refused (nullopt): a header that does not fit its bytes, a colour table
// that does not fit, sides that are not positive or above 65535, and
// pictures larger than `max_pixels` or larger than the pixel data could
// describe. Truncated pixel data leaves the missing rows black.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/gdi/canvas.h"

namespace snaphook::gdi {

struct TDib24 {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Bits;  // bottom-up rows of DibRowBytes(Width, 24)
  TDibSource Source() const;
  // The colour of pixel (x, y), y = 0 the top row.
  toolkit::TColor ColorAt(int x, int y) const;
};

// How a colour table is to be read: colours, or indexes into a logical palette.
enum class DibColorUsage : uint8_t { kRgb, kPaletteIndexes };

// The bytes of a packed DIB's header, masks and colour table, where its
// pixels start when they follow at once (as in WMF records); at most the
// whole span.
size_t PackedDibInfoSize(std::span<const uint8_t> dib, bool palette_indexes);

std::optional<TDib24> UnpackPackedDib(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                      DibColorUsage usage, std::span<const toolkit::TColor> palette,
                                      uint64_t max_pixels);

}  // namespace snaphook::gdi
