#pragma once
// Pixel unpacking of device-independent bitmaps: the stored rows of a DIB
// become rows of blue, green, red bytes (or, for 1-bit data, packed bits).
// One unit for every reader of DIB pixels: the BMP codec, the "BM" entries
// of icons and the bitmap records of metafiles.
//
// Accepted: 1, 2, 4, 8, 16, 24 and 32 bits per pixel uncompressed; RLE8 at
// 8 bits and RLE4 at 4 bits (runs, literals, end of line, end of bitmap and
// delta escapes); bit fields (plain or with an alpha mask, which is ignored)
// at 16 and 32 bits, any contiguous masks, each scaled to 8 bits with
// rounding; rows stored bottom-up or top-down (RLE data only bottom-up).
// Anything else is kUnsupported before a byte is read.
//
// Pixels are read through a sticky reader, so the unpacker never reads
// beyond its data, and written only through the sink's rows, clipped to
// the picture: runs and literals that pass the end of a row lose their
// excess, deltas that leave the picture end it. Every pixel of the picture
// gets a defined value: palette indexes at or beyond the palette's size,
// pixels skipped by deltas or an early end of line or bitmap, and the rows
// that truncated data never reached are black (all bits 0 in the output).
//
// Failure model: no exceptions of its own; the result says whether every
// row was read (kComplete), the data ended first (kTruncated), the sink
// asked to stop (kStopped) or the format is not handled (kUnsupported).

#include <cstdint>
#include <span>

namespace snaphook::toolkit {
class StickyReader;
class StreamStickyReader;
}  // namespace snaphook::toolkit

namespace snaphook::gdi {

// The compression field of an information header (Windows numbering).
enum class DibCompression : uint32_t {
  kNone = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitFields = 6,
};

// A colour-table entry as the output holds it: blue, green, red.
struct DibColor {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  friend constexpr bool operator==(const DibColor&, const DibColor&) = default;
};

struct DibMasks {
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  friend constexpr bool operator==(const DibMasks&, const DibMasks&) = default;
};

// The masks uncompressed 16 and 32-bit data implies: 5-5-5 and 8-8-8.
constexpr DibMasks DefaultDibMasks(int bits_per_pixel) {
  return bits_per_pixel == 16 ? DibMasks{0x7C00, 0x03E0, 0x001F} : DibMasks{0xFF0000, 0xFF00, 0xFF};
}

// What the headers say about the stored pixels.
struct DibFormat {
  int32_t width = 0;       // > 0
  int32_t height = 0;      // > 0: the absolute value of the header's height
  bool top_down = false;   // the first stored row is the top row
  int bits_per_pixel = 0;
  DibCompression compression = DibCompression::kNone;
  DibMasks masks;          // bit fields; ignored unless compression says so
  std::span<const DibColor> palette;
};

enum class DibOutput : uint8_t {
  kBgr24,              // 3 bytes per pixel: blue, green, red
  kPackedBits,         // 1-bit data as stored (MSB first)
  kPackedBitsInverted, // 1-bit data with every bit complemented
};

// Where rows go. Row(y) (y = 0 the top row) must stay valid until the next
// Row call and hold width x 3 bytes (kBgr24) or (width + 7) / 8 bytes.
class DibRowSink {
public:
  virtual uint8_t* Row(int32_t y) = 0;
  // After each stored row is complete (each row an RLE decoder leaves);
  // false stops unpacking.
  virtual bool RowDone() = 0;

protected:
  ~DibRowSink() = default;
};

enum class DibUnpackResult : uint8_t { kComplete, kTruncated, kStopped, kUnsupported };

// Whether UnpackDib handles this format with this output.
bool CanUnpackDib(const DibFormat& format, DibOutput output);

// Bytes of one stored uncompressed row: ((width x bits + 31) / 32) x 4.
int64_t DibStoredRowBytes(int64_t width, int bits_per_pixel);

// Unpacks the pixels starting at the reader's position. Instantiated for
// toolkit::StickyReader and toolkit::StreamStickyReader.
template <typename Reader>
DibUnpackResult UnpackDib(Reader& in, const DibFormat& format, DibOutput output, DibRowSink& sink);

extern template DibUnpackResult UnpackDib(toolkit::StickyReader&, const DibFormat&, DibOutput, DibRowSink&);
extern template DibUnpackResult UnpackDib(toolkit::StreamStickyReader&, const DibFormat&, DibOutput, DibRowSink&);

}  // namespace snaphook::gdi
