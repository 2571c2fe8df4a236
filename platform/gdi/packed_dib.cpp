/*
 * Reads a packed DIB's header, builds its colour table and hands the pixel block to the shared DIB
 * unpacker, which writes top-down rows through a sink into a bottom-up 24-bit buffer. `ReadHeader`
 * serves `UnpackPackedDib` only. `PackedDibInfoSize` re-reads the few fields it needs, to find
 * where pixels start when they follow the table directly.
 */
#include "platform/gdi/packed_dib.h"

#include <algorithm>

#include "platform/gdi/dib_unpack.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::gdi {

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr int32_t kMaxSide = 65535;
// Pictures up to this size are unpacked whatever their data; above it the
// data must be able to describe them (an RLE byte pair paints at most 255
// pixels).
constexpr uint64_t kAlwaysUnpackedPixels = uint64_t{1} << 22;
// Used with `kAlwaysUnpackedPixels`: a 8,388,608-pixel picture needs at least 65,536 bytes of
// pixel data, or it is refused.
constexpr uint64_t kMaxPixelsPerByte = 128;

class BottomUpSink final : public DibRowSink {
public:
  explicit BottomUpSink(TDib24& dib) : dib_(dib), stride_(DibRowBytes(dib.Width, 24)) {}
  // Rows arrive counted from the top but are stored bottom-up: with Height 10, row 0 goes to
  // stored row 9.
  uint8_t* Row(int32_t y) override {
    return dib_.Bits.data() + static_cast<size_t>(dib_.Height - 1 - y) * static_cast<size_t>(stride_);
  }
  bool RowDone() override { return true; }

private:
  TDib24& dib_;
  int64_t stride_;
};

struct Header {
  DibFormat format;
  uint32_t size = 0;
  uint32_t colors_used = 0;
};

bool ReadHeader(toolkit::StickyReader& in, Header& h) {
  h.size = in.U32LE();
  if (!in.ok()) return false;
  int32_t height = 0;
  // A core header has 16-bit sides and no compression or colour-count fields, so those keep their
  // defaults.
  if (h.size == kCoreHeaderSize) {
    h.format.width = in.U16LE();
    height = in.U16LE();
    in.U16LE();  // planes
    h.format.bits_per_pixel = in.U16LE();
  } else if (h.size >= kInfoHeaderSize) {
    h.format.width = in.I32LE();
    height = in.I32LE();
    in.U16LE();  // planes
    h.format.bits_per_pixel = in.U16LE();
    h.format.compression = static_cast<DibCompression>(in.U32LE());
    in.Skip(12);  // image size, resolution
    h.colors_used = in.U32LE();
    in.U32LE();  // important colours
    const bool fields = h.format.compression == DibCompression::kBitFields ||
                        h.format.compression == DibCompression::kAlphaBitFields;
    h.format.masks = DefaultDibMasks(h.format.bits_per_pixel);
    if (fields) {
      // The masks follow a 40-byte header and sit inside a longer one.
      h.format.masks = {in.U32LE(), in.U32LE(), in.U32LE()};
    }
    const size_t consumed = in.Position();
    // With exactly 40 bytes plus bit fields, the masks follow the header and it ends at 52. A
    // longer header (say 108) already held the masks, and the rest of it is skipped up to 108.
    const size_t header_end = h.size + (fields && h.size == kInfoHeaderSize ? 12 : 0);
    if (header_end > consumed) in.Skip(header_end - consumed);
  } else {
    return false;
  }
  // Negating INT32_MIN would overflow.
  if (height == INT32_MIN) return false;
  h.format.top_down = height < 0;
  h.format.height = height < 0 ? -height : height;
  return in.ok() && h.format.width > 0 && h.format.height > 0 && h.format.width <= kMaxSide &&
         h.format.height <= kMaxSide;
}

}  // namespace

size_t PackedDibInfoSize(std::span<const uint8_t> dib, bool palette_indexes) {
  toolkit::StickyReader in(dib);
  const uint32_t size = in.U32LE();
  if (!in.ok()) return dib.size();
  uint32_t bits = 0, compression = 0, used = 0;
  // Palette indexes take 2 bytes, RGB quads 4, and the core header's triples 3 (set below).
  size_t entry = palette_indexes ? 2 : 4;
  if (size == 12) {
    // Skips the width, height and planes fields: 2+2+2 bytes here, 4+4+2 bytes in the longer
    // header.
    in.Skip(6);
    bits = in.U16LE();
    if (!palette_indexes) entry = 3;
  } else {
    in.Skip(10);
    bits = in.U16LE();
    compression = in.U32LE();
    in.Skip(12);
    used = in.U32LE();
  }
  if (!in.ok()) return dib.size();
  // A depth of 8 or less uses the stated count capped at 256, or 2^bits when it is 0. At 4 bpp
  // with count 0 there are 16 entries, 64 bytes as quads.
  const uint64_t colors = bits <= 8 ? (used ? std::min<uint64_t>(used, 256) : (uint64_t{1} << bits)) : used;
  const uint64_t masks = (compression == 3 || compression == 6) && size == 40 ? 12 : 0;
  const uint64_t total = uint64_t{size} + masks + colors * entry;
  return total > dib.size() ? dib.size() : static_cast<size_t>(total);
}

TDibSource TDib24::Source() const {
  TDibSource source;
  source.Bits = Bits.data();
  source.Width = Width;
  source.Height = Height;
  source.BitCount = 24;
  return source;
}

toolkit::TColor TDib24::ColorAt(int x, int y) const {
  const uint8_t* p = Bits.data() + static_cast<size_t>(Height - 1 - y) * static_cast<size_t>(DibRowBytes(Width, 24)) +
                     static_cast<size_t>(x) * 3;
  return toolkit::RGB(p[2], p[1], p[0]);
}

std::optional<TDib24> UnpackPackedDib(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                      DibColorUsage usage, std::span<const toolkit::TColor> palette,
                                      uint64_t max_pixels) {
  toolkit::StickyReader in(info);
  Header h;
  if (!ReadHeader(in, h)) return std::nullopt;
  const uint64_t pixels = uint64_t(h.format.width) * uint64_t(h.format.height);
  if (pixels > max_pixels) return std::nullopt;
  // Large pictures must be backed by enough pixel bytes that their size is plausible, so a tiny
  // file cannot demand a huge allocation.
  if (pixels > kAlwaysUnpackedPixels && pixels / kMaxPixelsPerByte > bits.size()) return std::nullopt;

  // The colour table: RGB quads (triples after a core header) or 16-bit
  // indexes into the logical palette.
  const int bpp = h.format.bits_per_pixel;
  // Depths above 8 carry no table here.
  const uint64_t entries = bpp <= 8 ? std::min<uint64_t>(h.colors_used ? h.colors_used : (uint64_t{1} << bpp), 256) : 0;
  const size_t each = usage == DibColorUsage::kPaletteIndexes ? 2 : (h.size == kCoreHeaderSize ? 3 : 4);
  std::vector<DibColor> colors;
  // A table shorter than it claims keeps what is there; the rest is black.
  for (uint64_t i = 0; i < entries && in.Remaining() >= each; ++i) {
    if (usage == DibColorUsage::kPaletteIndexes) {
      const uint16_t index = in.U16LE();
      // An index beyond the caller's palette becomes black rather than reading past it.
      const toolkit::TColor c = index < palette.size() ? palette[index] : toolkit::clBlack;
      colors.push_back({toolkit::GetBValue(c), toolkit::GetGValue(c), toolkit::GetRValue(c)});
    } else {
      const uint8_t b = in.U8(), g = in.U8(), r = in.U8();
      if (each == 4) in.U8();
      colors.push_back({b, g, r});
    }
  }
  h.format.palette = colors;
  // Depths and compressions the unpacker cannot handle are refused before the buffer is allocated.
  if (!CanUnpackDib(h.format, DibOutput::kBgr24)) return std::nullopt;

  TDib24 dib;
  dib.Width = h.format.width;
  dib.Height = h.format.height;
  // Zero-filled so rows the unpacker never reaches on truncated data stay black.
  dib.Bits.assign(static_cast<size_t>(DibRowBytes(dib.Width, 24)) * static_cast<size_t>(dib.Height), 0);
  BottomUpSink sink(dib);
  toolkit::StickyReader pixels_in(bits);
  UnpackDib(pixels_in, h.format, DibOutput::kBgr24, sink);
  return dib;
}

}  // namespace snaphook::gdi
