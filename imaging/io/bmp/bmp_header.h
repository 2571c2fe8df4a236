#pragma once
// The headers of a BMP file as stored: the 14-byte file header, the core
// (12-byte) or information header (16 to 64 bytes read, longer ones
// skipped), the bit-field masks and the colour table. Parsing reads in
// layout order through a sticky reader and never allocates more than the
// data holds; it checks nothing about the picture itself (the reader does).

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/io/params/ioparams.h"
#include "platform/gdi/dib_unpack.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::bmp {

inline constexpr uint16_t kBmpSignature = 0x4D42;  // "BM"
inline constexpr int kFileHeaderBytes = 14;
inline constexpr uint32_t kCoreHeaderBytes = 12;
inline constexpr uint32_t kWin3HeaderBytes = 40;
inline constexpr uint32_t kOs2v2HeaderBytes = 64;
// Headers of at least this size hold the red, green and blue masks at
// offset 40 (52: the masks; 56: an alpha mask too; V4 108; V5 124).
inline constexpr uint32_t kMasksInsideHeaderBytes = 52;

struct BmpFileHeader {
  uint16_t type = 0;
  uint32_t file_size = 0;  // not trusted: some writers put the headers' size here
  uint16_t reserved1 = 0;
  uint16_t reserved2 = 0;
  uint32_t data_offset = 0;  // from the file header's first byte; 0: right after the colour table
};

// Compression numbers of the information header (OS/2 v2 headers give 3
// and 4 other meanings).
enum BmpCompressionCode : uint32_t {
  kBiRgb = 0,
  kBiRle8 = 1,
  kBiRle4 = 2,
  kBiBitFields = 3,
  kBiJpeg = 4,
  kBiPng = 5,
  kBiAlphaBitFields = 6,
};

struct BmpHeaders {
  BmpFileHeader file;
  uint32_t header_size = 0;
  TIOBmpHeaderKind kind = ibhWin3;
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top-down
  uint16_t planes = 0;
  uint16_t bits_per_pixel = 0;
  uint32_t compression = kBiRgb;
  uint32_t image_size = 0;
  int32_t x_pixels_per_metre = 0;
  int32_t y_pixels_per_metre = 0;
  uint32_t colours_used = 0;
  uint32_t colours_important = 0;
  gdi::DibMasks masks;
  std::vector<gdi::DibColor> palette;
  // Bytes from the file header's first byte to the end of the colour table.
  uint64_t headers_end = 0;

  // The compression as the unpacker names it; nullopt for codes without
  // a meaning there (above 6, and OS/2 v2's Huffman 1D (3) and RLE24 (4)).
  std::optional<gdi::DibCompression> DibCompressionOf() const;
};

// Reads every header from the reader's position (the file header's first
// byte). False when the data is not "BM" or ends inside the headers.
[[nodiscard]] bool ReadBmpHeaders(toolkit::StreamStickyReader& in, BmpHeaders& headers);

}  // namespace snaphook::bmp
