/*
 * Checks the format, then sends pixel data either to the RLE decoder or to a loop over
 * uncompressed rows. That loop maps each stored row to its sink row (reversed for bottom-up data),
 * reads its payload, skips its padding and converts it. When the data runs out, the remaining rows
 * are zeroed so every pixel is defined. UnpackDib is defined here and instantiated only for the
 * two sticky reader types.
 */
#include "platform/gdi/dib_unpack.h"

#include <cstring>
#include <vector>

#include "platform/gdi/dib_rle.h"
#include "platform/gdi/dib_row_convert.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::gdi {

namespace {

bool IsIndexedDepth(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// Which depths each compression carries.
bool CompressionFitsDepth(DibCompression compression, int bits) {
  switch (compression) {
    case DibCompression::kNone: return IsIndexedDepth(bits) || bits == 16 || bits == 24 || bits == 32;
    case DibCompression::kRle8: return bits == 8;
    case DibCompression::kRle4: return bits == 4;
    case DibCompression::kBitFields:
    // JPEG, PNG and unknown codes reach the default branch and are rejected.
    case DibCompression::kAlphaBitFields: return bits == 16 || bits == 32;
    default: return false;
  }
}

bool IsRle(DibCompression compression) {
  return compression == DibCompression::kRle8 || compression == DibCompression::kRle4;
}

size_t OutputRowBytes(const DibFormat& format, DibOutput output) {
  const auto width = static_cast<size_t>(format.width);
  // Example: width 10 gives 30 bytes of BGR or 2 bytes of packed bits.
  return output == DibOutput::kBgr24 ? width * 3 : (width + 7) / 8;
}

// Every row from `first` (in stored order) to the last is black.
void BlackenRows(const DibFormat& format, DibOutput output, DibRowSink& sink, int32_t first) {
  const size_t bytes = OutputRowBytes(format, output);
  for (int32_t stored = first; stored < format.height; ++stored) {
    // Top-down data stores rows in sink order; bottom-up data is flipped.
    std::memset(sink.Row(format.top_down ? stored : format.height - 1 - stored), 0, bytes);
  }
}

template <typename Reader>
bool SkipPadding(Reader& in, size_t count) {
  return count == 0 || in.Skip(count);
}

// Uncompressed rows: each stored row is read whole (straight into the
// sink's row when no conversion is needed), its padding skipped.
template <typename Reader>
DibUnpackResult UnpackStoredRows(Reader& in, const DibFormat& format, DibOutput output, DibRowSink& sink) {
  const DibRowConverter convert(format, output);
  // Example: width 10 at 4 bits has a 5-byte payload in an 8-byte stored row, so 3 bytes of
  // padding.
  const auto payload = static_cast<size_t>((int64_t{format.width} * format.bits_per_pixel + 7) / 8);
  const auto padding = static_cast<size_t>(DibStoredRowBytes(format.width, format.bits_per_pixel)) - payload;
  // Scratch is needed only when conversion cannot happen in place.
  std::vector<uint8_t> scratch(convert.InPlace() ? 0 : payload);
  for (int32_t stored = 0; stored < format.height; ++stored) {
    uint8_t* row = sink.Row(format.top_down ? stored : format.height - 1 - stored);
    uint8_t* target = convert.InPlace() ? row : scratch.data();
    // The last row's padding may be missing: its pixels are all there.
    const bool last = stored + 1 == format.height;
    if (!in.Read(target, payload) || (!last && !SkipPadding(in, padding))) {
      // The partly read row is zeroed along with every later one.
      BlackenRows(format, output, sink, stored);
      return DibUnpackResult::kTruncated;
    }
    convert(target, row);
    // A stop returns at once, and the rows not yet read are left as the sink had them.
    if (!sink.RowDone()) return DibUnpackResult::kStopped;
  }
  return DibUnpackResult::kComplete;
}

}  // namespace

int64_t DibStoredRowBytes(int64_t width, int bits_per_pixel) { return ((width * bits_per_pixel + 31) / 32) * 4; }

bool CanUnpackDib(const DibFormat& format, DibOutput output) {
  if (format.width <= 0 || format.height <= 0) return false;
  if (!CompressionFitsDepth(format.compression, format.bits_per_pixel)) return false;
  // Compressed rows have no top-down form: the escapes count rows upward.
  if (IsRle(format.compression) && format.top_down) return false;
  // Packed-bit outputs are allowed only for 1-bit data.
  if (output != DibOutput::kBgr24) return format.bits_per_pixel == 1;
  return true;
}

template <typename Reader>
DibUnpackResult UnpackDib(Reader& in, const DibFormat& format, DibOutput output, DibRowSink& sink) {
  if (!CanUnpackDib(format, output)) return DibUnpackResult::kUnsupported;
  if (IsRle(format.compression)) return DecodeDibRle(in, format, sink);
  return UnpackStoredRows(in, format, output, sink);
}

template DibUnpackResult UnpackDib(toolkit::StickyReader&, const DibFormat&, DibOutput, DibRowSink&);
template DibUnpackResult UnpackDib(toolkit::StreamStickyReader&, const DibFormat&, DibOutput, DibRowSink&);

}  // namespace snaphook::gdi
