/*
 * Reads the stored BMP headers in layout order: the file header, the size word that selects a core
 * or information header, masks that follow a 40-byte header, and then the colour table.
 * ReadBmpHeaders runs these steps through one sticky reader and returns false at the first step
 * whose reads fail. The fields stay in their stored form, with DibCompressionOf translating the
 * compression code for the unpacker. headers_end records how far the reads reached, which lets the
 * caller locate the pixels when the file header gives no offset.
 */
#include "imaging/io/bmp/bmp_header.h"

#include <algorithm>
#include <array>

namespace snaphook::bmp {

namespace {

// Information headers shorter than this cannot hold width, height, planes
// and bit count (OS/2 v2 headers may stop right after them).
constexpr uint32_t kShortestInfoHeaderBytes = 16;
// Cap on colour table entries; a larger colours_used counts as unstated.
constexpr size_t kMaxPaletteEntries = 256;

// True only when all 14 bytes are read and the type is "BM"; the file size and reserved words are
// kept but not checked.
bool ReadFileHeader(toolkit::StreamStickyReader& in, BmpFileHeader& file) {
  file.type = in.U16LE();
  file.file_size = in.U32LE();
  file.reserved1 = in.U16LE();
  file.reserved2 = in.U16LE();
  file.data_offset = in.U32LE();
  return in.ok() && file.type == kBmpSignature;
}

// Core headers store 16-bit unsigned sides, so their height is never negative. Compression,
// resolution and masks keep their defaults.
void ReadCoreHeader(toolkit::StreamStickyReader& in, BmpHeaders& headers) {
  headers.kind = ibhOS2v1;
  headers.width = in.U16LE();
  headers.height = in.U16LE();
  headers.planes = in.U16LE();
  headers.bits_per_pixel = in.U16LE();
}

// Only 40 and 64 bytes have a kind of their own; every other size, such as 52, 108 or 124, is
// ibhOther.
TIOBmpHeaderKind KindOf(uint32_t header_size) {
  switch (header_size) {
    case kWin3HeaderBytes: return ibhWin3;
    case kOs2v2HeaderBytes: return ibhOS2v2;
    default: return ibhOther;
  }
}

void ReadMasks(toolkit::StickyReader& in, gdi::DibMasks& masks) {
  masks.red = in.U32LE();
  masks.green = in.U32LE();
  masks.blue = in.U32LE();
}

// Up to 64 bytes go into a zeroed record, so fields a short header lacks
// read as 0; the rest of a longer header is skipped.
bool ReadInfoHeader(toolkit::StreamStickyReader& in, BmpHeaders& headers) {
  if (headers.header_size < kShortestInfoHeaderBytes) return false;
  headers.kind = KindOf(headers.header_size);
  std::array<uint8_t, kOs2v2HeaderBytes> bytes{};
  // The size word is already consumed, so 4 is subtracted. For example, a 124-byte header puts 60
  // bytes into the record and skips 64, while a 16-byte header fills 12 bytes and leaves the rest
  // at zero.
  const uint32_t stored = std::min(headers.header_size, kOs2v2HeaderBytes) - 4;
  if (!in.Read(bytes.data(), stored) || !in.Skip(headers.header_size - 4 - stored)) return false;
  toolkit::StickyReader record(bytes.data(), bytes.size());
  headers.width = record.I32LE();
  headers.height = record.I32LE();
  headers.planes = record.U16LE();
  headers.bits_per_pixel = record.U16LE();
  headers.compression = record.U32LE();
  headers.image_size = record.U32LE();
  headers.x_pixels_per_metre = record.I32LE();
  headers.y_pixels_per_metre = record.I32LE();
  headers.colours_used = record.U32LE();
  headers.colours_important = record.U32LE();
  // Offset 40 of the header: inside it from 52 bytes on, else just after it.
  if (headers.header_size >= kMasksInsideHeaderBytes && headers.kind != ibhOS2v2) ReadMasks(record, headers.masks);
  return true;
}

bool HasMasks(const BmpHeaders& headers) {
  const std::optional<gdi::DibCompression> compression = headers.DibCompressionOf();
  return compression == gdi::DibCompression::kBitFields || compression == gdi::DibCompression::kAlphaBitFields;
}

// A 40-byte header is followed by the masks (and an alpha mask with
// compression 6) before the colour table.
bool ReadMasksAfterHeader(toolkit::StreamStickyReader& in, BmpHeaders& headers) {
  // Only an exactly 40-byte header with compression 3 or 6 has masks after it. With 6, all 16
  // bytes are consumed, but only the red, green and blue masks are kept.
  if (headers.header_size != kWin3HeaderBytes || !HasMasks(headers)) return true;
  const size_t count = headers.compression == kBiAlphaBitFields ? 16 : 12;
  const std::vector<uint8_t> bytes = in.Vector(count, count);
  toolkit::StickyReader masks(bytes.data(), bytes.size());
  ReadMasks(masks, headers.masks);
  return in.ok();
}

// The colour table's declared length, cut to what lies before the pixel data.
size_t PaletteEntries(const BmpHeaders& headers, uint64_t table_start, size_t entry_bytes) {
  const uint32_t bits = headers.bits_per_pixel;
  uint64_t entries = 0;
  if (headers.kind == ibhOS2v1) {
    entries = bits <= 8 ? uint64_t{1} << bits : 0;
  } else {
    entries = headers.colours_used > kMaxPaletteEntries ? 0 : headers.colours_used;
    if (entries == 0 && bits <= 8) entries = uint64_t{1} << bits;
  }
  if (headers.file.data_offset != 0) {
    const uint64_t room = headers.file.data_offset > table_start ? headers.file.data_offset - table_start : 0;
    entries = std::min<uint64_t>(entries, room / entry_bytes);
  }
  return static_cast<size_t>(entries);
}

bool ReadPalette(toolkit::StreamStickyReader& in, BmpHeaders& headers) {
  const size_t entry_bytes = headers.kind == ibhOS2v1 ? 3 : 4;
  const size_t entries = PaletteEntries(headers, in.Consumed(), entry_bytes);
  // The second argument caps the read at 256 entries' bytes.
  const std::vector<uint8_t> bytes = in.Vector(entries * entry_bytes, kMaxPaletteEntries * entry_bytes);
  if (!in.ok()) return false;
  toolkit::StickyReader table(bytes.data(), bytes.size());
  headers.palette.resize(entries);
  for (gdi::DibColor& colour : headers.palette) {
    colour.blue = table.U8();
    colour.green = table.U8();
    colour.red = table.U8();
    // Four-byte entries carry a fourth byte that is skipped.
    if (entry_bytes == 4) table.U8();
  }
  return true;
}

}  // namespace

// Codes above 6, and OS/2 v2's codes 3 and 4, have no unpacker meaning; every other code is cast
// directly.
std::optional<gdi::DibCompression> BmpHeaders::DibCompressionOf() const {
  if (compression > kBiAlphaBitFields) return std::nullopt;
  if (kind == ibhOS2v2 && (compression == kBiBitFields || compression == kBiJpeg)) return std::nullopt;
  return static_cast<gdi::DibCompression>(compression);
}

bool ReadBmpHeaders(toolkit::StreamStickyReader& in, BmpHeaders& headers) {
  if (!ReadFileHeader(in, headers.file)) return false;
  headers.header_size = in.U32LE();
  if (!in.ok()) return false;
  // A 12-byte size selects the core header; any other size goes to ReadInfoHeader, which rejects
  // sizes under 16.
  if (headers.header_size == kCoreHeaderBytes) {
    ReadCoreHeader(in, headers);
  } else if (!ReadInfoHeader(in, headers)) {
    return false;
  }
  if (!in.ok() || !ReadMasksAfterHeader(in, headers) || !ReadPalette(in, headers)) return false;
  // Because the reader started at the file header's first byte, this byte count is also an offset
  // from that byte.
  headers.headers_end = in.Consumed();
  return true;
}

}  // namespace snaphook::bmp
