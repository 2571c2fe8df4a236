#pragma once
// What the writers that build their files byte by byte share: the picture
// in the layout they write from, its rows as palette indexes, the way to the
// stream that stops at the first short write, and the little-endian fields
// of their headers.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "imaging/convert/layout_conversion.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/quantize/iequantizer.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

// The bitmap itself when it has `layout`, else a converted copy held in
// `copy`; a conversion that is refused raises, and the writer's boundary
// turns that into the abort flag.
inline TIEBitmap& InLayout(TIEBitmap& bitmap, TIEPixelLayout layout, std::unique_ptr<TIEBitmap>& copy) {
  if (bitmap.PixelLayout() == layout) return bitmap;
  copy = std::make_unique<TIEBitmap>();
  copy->Assign(&bitmap);
  if (!SetPixelLayout(*copy, layout)) throw std::runtime_error("layout conversion refused");
  return *copy;
}

// One row of `width` blue, green, red pixels as indexes into the
// quantizer's palette, `depth` 4 or 8 bits each; at 4 bits two to a byte,
// the first pixel in the high half. `row` holds (width * depth + 7) / 8 bytes.
inline void PackPaletteIndexes(const uint8_t* bgr, int width, int depth, const TIEQuantizer& quantizer,
                               uint8_t* row) {
  if (depth == 4) std::fill_n(row, (static_cast<size_t>(width) + 1) / 2, uint8_t{0});
  for (int x = 0; x < width; ++x, bgr += 3) {
    const auto index = static_cast<uint8_t>(quantizer.PaletteIndexOf({bgr[0], bgr[1], bgr[2]}));
    if (depth == 8)
      row[static_cast<size_t>(x)] = index;
    else
      row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
  }
}

// A writer's way to its stream. A short write sets the abort flag, and once
// the flag is set (by a short write, or by the caller's cancellation)
// nothing more is written: a writer may run on to its end and leave a file
// that stops where the stream did, never one with a gap in it.
class TIOCodecOutput {
public:
  TIOCodecOutput(toolkit::TStream& stream, TIOCodecAbort& abort) : stream_(stream), abort_(abort) {}

  void Write(const void* bytes, size_t count) {
    if (abort_.IsSet() || count == 0) return;
    if (stream_.Write(bytes, static_cast<int64_t>(count)) != static_cast<int64_t>(count)) abort_.Set();
  }
  void Write(std::span<const uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
  // A short write, or the caller's cancellation.
  bool Failed() const { return abort_.IsSet(); }

private:
  toolkit::TStream& stream_;
  TIOCodecAbort& abort_;
};

// The low 16 or 32 bits of `value`, least significant byte first.
inline void PutU16Le(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void PutU32Le(std::vector<uint8_t>& out, uint32_t value) {
  PutU16Le(out, value & 0xFFFF);
  PutU16Le(out, value >> 16);
}

}  // namespace snaphook
