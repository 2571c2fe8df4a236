#include "imaging/io/jpeg2000/j2k_probe.h"

#include <array>
#include <cstring>
#include <vector>

#include "imaging/io/probe_support.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook {
namespace {

// Box length 12, box type "jP  ", content CR LF 0x87 LF.
constexpr std::array<uint8_t, 12> kJp2Signature = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                   0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
// Start of code stream, then the image and tile size marker.
constexpr std::array<uint8_t, 4> kCodeStreamSignature = {0xFF, 0x4F, 0xFF, 0x51};

template <size_t N>
bool StartsWith(const std::vector<uint8_t>& bytes, const std::array<uint8_t, N>& signature) {
  return bytes.size() >= N && std::memcmp(bytes.data(), signature.data(), N) == 0;
}

constexpr uint32_t kCodeStreamBox = 0x6A703263;  // "jp2c"
// Boxes a JP2 file may hold before its code stream (signature, file type,
// header, and any number of metadata boxes); more is not a picture.
constexpr int kMostBoxesBeforeCodeStream = 4096;

// Moves past the boxes before the first contiguous code stream box.
bool SkipToCodeStream(toolkit::StreamStickyReader& in) {
  for (int box = 0; box < kMostBoxesBeforeCodeStream && in.ok(); ++box) {
    const uint32_t length = in.U32BE();
    const uint32_t type = in.U32BE();
    if (!in.ok()) return false;
    if (type == kCodeStreamBox) {
      if (length == 1) in.U64BE();
      return in.ok();
    }
    uint64_t content = 0;
    if (length == 1) {
      const uint64_t extended = in.U64BE();
      if (extended < 16) return false;
      content = extended - 16;
    } else if (length >= 8) {
      content = length - 8;
    } else {
      return false;  // 0 (to the end of the file) before the code stream, or malformed
    }
    if (!in.Skip(content)) return false;
  }
  return false;
}

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

std::optional<TCodeStreamSize> ReadCodeStreamSize(toolkit::TStream& stream, TJpeg2000Kind kind) {
  probing::PositionGuard guard(stream);
  toolkit::StreamStickyReader in(stream);
  if (kind == TJpeg2000Kind::kJp2 && !SkipToCodeStream(in)) return std::nullopt;
  if (in.U16BE() != 0xFF4F || in.U16BE() != 0xFF51) return std::nullopt;
  in.U16BE();  // Lsiz
  in.U16BE();  // Rsiz
  const uint64_t x1 = in.U32BE(), y1 = in.U32BE();
  const uint64_t x0 = in.U32BE(), y0 = in.U32BE();
  const uint64_t tile_width = in.U32BE(), tile_height = in.U32BE();
  const uint64_t tile_x0 = in.U32BE(), tile_y0 = in.U32BE();
  const uint32_t components = in.U16BE();
  if (!in.ok() || x1 <= x0 || y1 <= y0 || tile_width == 0 || tile_height == 0 || tile_x0 > x0 || tile_y0 > y0 ||
      tile_x0 + tile_width <= x0 || tile_y0 + tile_height <= y0) {
    return std::nullopt;
  }
  TCodeStreamSize size;
  size.Width = x1 - x0;
  size.Height = y1 - y0;
  size.Tiles = CeilDiv(x1 - tile_x0, tile_width) * CeilDiv(y1 - tile_y0, tile_height);
  size.Components = components;
  return size;
}

std::optional<TJpeg2000Kind> Jpeg2000KindOf(toolkit::TStream& stream) {
  probing::PositionGuard guard(stream);
  const std::vector<uint8_t> head = probing::ReadUpTo(stream, kJp2Signature.size());
  if (StartsWith(head, kJp2Signature)) return TJpeg2000Kind::kJp2;
  if (StartsWith(head, kCodeStreamSignature)) return TJpeg2000Kind::kCodeStream;
  return std::nullopt;
}

bool Jp2Probe(toolkit::TStream& stream) { return Jpeg2000KindOf(stream) == TJpeg2000Kind::kJp2; }
bool J2kProbe(toolkit::TStream& stream) { return Jpeg2000KindOf(stream) == TJpeg2000Kind::kCodeStream; }

}  // namespace snaphook
