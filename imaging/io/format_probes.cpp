/*
 * Content probes for icons, cursors, Targa, PNM and the two JPEG 2000 layouts. Each probe opens a
 * PositionGuard before reading, so the stream's position is restored however the probe ends. Each
 * probe reads through ReadUpTo, whose short result on a truncated stream makes the probe answer
 * false instead of reading past the end. Icons and cursors share one directory check that differs
 * only in the wanted type, and PNM uses the codec's own header parser.
 */
#include "imaging/io/format_probes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "imaging/core/byte_reader.h"
#include "imaging/io/pnm/pnm_tokens.h"
#include "imaging/io/probe_support.h"

namespace snaphook {

using probing::PositionGuard;
using probing::ReadUpTo;

namespace {

// When fewer than N bytes are left, ReadUpTo gives a short vector, which fails the size test
// before memcmp runs, so a truncated stream is never compared past what was read.
template <size_t N>
bool StartsWith(toolkit::TStream& stream, const std::array<uint8_t, N>& signature) {
  PositionGuard guard(stream);
  const std::vector<uint8_t> bytes = ReadUpTo(stream, N);
  return bytes.size() == N && std::memcmp(bytes.data(), signature.data(), N) == 0;
}

constexpr std::array<uint8_t, 12> kJp2Signature = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                   0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::array<uint8_t, 4> kJ2kSignature = {0xFF, 0x4F, 0xFF, 0x51};

// Icon and cursor files share the directory layout; only the type differs.
bool ProbeIconDirectory(toolkit::TStream& stream, uint16_t wanted_type) {
  constexpr int64_t kHeaderBytes = 6;
  constexpr int64_t kEntryBytes = 16;
  PositionGuard guard(stream);
  if (stream.Size() <= 22) return false;
  const std::vector<uint8_t> header_bytes = ReadUpTo(stream, kHeaderBytes);
  ByteReader header(header_bytes.data(), header_bytes.size());
  const auto reserved = header.U16LE();
  const auto type = header.U16LE();
  const auto count = header.U16LE();
  // Each optional is empty when the six header bytes were not all there, so testing them before
  // dereferencing turns a short header into a plain no; a count of zero is refused because an
  // empty directory names no image.
  if (!reserved || !type || !count || *reserved != 0 || *type != wanted_type || *count == 0)
    return false;
  // All entries are read at once, 16 bytes each (32 for two entries), and a directory longer than
  // the stream fails here.
  const std::vector<uint8_t> entries = ReadUpTo(stream, kEntryBytes * *count);
  if (static_cast<int64_t>(entries.size()) != kEntryBytes * *count) return false;
  for (uint16_t i = 0; i < *count; ++i) {
    ByteReader entry(entries.data() + i * kEntryBytes, kEntryBytes);
    // width, height, colour count, reserved, planes, bit count, size, offset
    if (!entry.Skip(3)) return false;
    const auto entry_reserved = entry.U8();
    if (!entry.Skip(4)) return false;
    const auto data_size = entry.U32LE();
    const auto data_offset = entry.U32LE();
    // Offsets count from the start of the icon data, so compare with the
    // position right after this entry measured from there.
    const int64_t after_entry = kHeaderBytes + (i + 1) * kEntryBytes;
    // With two entries the first must point at 22 or beyond and the second at 38 or beyond, so no
    // image data can overlap the directory.
    if (!entry_reserved || !data_size || !data_offset || *entry_reserved != 0 || *data_size == 0 ||
        static_cast<int64_t>(*data_offset) < after_entry)
      return false;
  }
  return true;
}

}  // namespace

bool ProbeIco(toolkit::TStream& stream) { return ProbeIconDirectory(stream, 1); }

bool ProbeCur(toolkit::TStream& stream) { return ProbeIconDirectory(stream, 2); }

bool ProbeTga(toolkit::TStream& stream) {
  constexpr size_t kHeaderBytes = 18;
  PositionGuard guard(stream);
  const std::vector<uint8_t> header = ReadUpTo(stream, kHeaderBytes);
  if (header.size() != kHeaderBytes) return false;
  const uint8_t image_type = header[2];
  const uint8_t pixel_depth = header[16];
  const bool known_type = image_type == 1 || image_type == 2 || image_type == 3 ||
                          image_type == 9 || image_type == 10 || image_type == 11;
  const bool known_depth = pixel_depth == 1 || pixel_depth == 4 || pixel_depth == 8 ||
                           pixel_depth == 16 || pixel_depth == 24 || pixel_depth == 32;
  // Byte 2 is also the Targa image type, and a newline there is 10, a known type. Text such as P6
  // and a newline would pass as Targa whenever byte 16 held a known depth, so this test turns it
  // away.
  const bool pnm_header = header[0] == 'P' && header[1] >= '1' && header[1] <= '6' &&
                          (header[2] == ' ' || header[2] == '#' || header[2] == 10);
  return known_type && known_depth && !pnm_header;
}

// The codec's own header parse, so that the probe and the reader agree.
bool ProbePnm(toolkit::TStream& stream) { return pnm::ProbePnmHeader(stream); }

bool ProbeJp2(toolkit::TStream& stream) { return StartsWith(stream, kJp2Signature); }

bool ProbeJ2k(toolkit::TStream& stream) { return StartsWith(stream, kJ2kSignature); }

}  // namespace snaphook
