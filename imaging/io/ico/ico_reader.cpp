// The icon and cursor readers: the directory, one entry's data read into
// memory (bounded by the entry's size and the file), then its information
// header, colour table, XOR bitmap and AND mask.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "imaging/io/bmp/bmpfilt.h"
#include "imaging/io/codec_picture.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/ico/icofilt.h"
#include "imaging/io/png/pngfilt.h"
#include "imaging/view/ieview.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook {

namespace {

constexpr int kDirectoryBytes = 6;
constexpr int kEntryBytes = 16;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint16_t kBmpSignature = 0x4D42;  // "BM"
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Header sizes from which the header's own width and height win over the
// entry's (the "2048 rule").
constexpr int64_t kHeaderSizeLimit = 2048;
// Bytes of an entry read before its headers say how many it needs.
constexpr uint64_t kProbeBytes = 4096;
// Bitmap entries hold at most 8 pixels per byte of their XOR block.
constexpr uint64_t kPixelsPerByte = 8;

enum class Kind { kIcon, kCursor };

struct Entry {
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t colours = 0;
  uint16_t planes = 0;     // a cursor's hot spot x
  uint16_t bit_count = 0;  // a cursor's hot spot y
  uint32_t size = 0;
  uint32_t offset = 0;
};

struct InfoHeader {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 0;
  int32_t x_pixels_per_metre = 0;
  int32_t y_pixels_per_metre = 0;
};

InfoHeader ParseInfoHeader(toolkit::StickyReader& in) {
  InfoHeader header;
  header.size = in.U32LE();
  header.width = in.I32LE();
  header.height = in.I32LE();
  in.U16LE();  // planes
  header.bits = in.U16LE();
  in.U32LE();  // compression
  in.U32LE();  // image size
  header.x_pixels_per_metre = in.I32LE();
  header.y_pixels_per_metre = in.I32LE();
  return header;
}

// Pixels per metre to dots per inch, halves to even; the screen's when the
// file states none.
int32_t DpiOf(int32_t pixels_per_metre, int screen) {
  const double dpi = std::nearbyint(pixels_per_metre / 100.0 * 2.54);
  return dpi > 0 ? static_cast<int32_t>(std::min(dpi, 1e9)) : screen;
}

// The smallest n with 2^n >= colours.
int BitsForColours(int colours) {
  int bits = 0;
  while ((1 << bits) < colours) ++bits;
  return bits;
}

struct Request {
  Kind kind;
  toolkit::TStream& stream;
  TIEBitmap& bitmap;
  TIOParamsVals& params;
  bool params_only;
  TIOProgressContext& progress;
  TIEMask*& mask;
  bool no_alpha_mask;
  uint64_t max_pixels;
};

// The picture one bitmap entry describes.
struct Picture {
  int bits = 0;
  int width = 0;
  int height = 0;
  std::vector<TIEColorTriple> table;  // blue, green, red
  TIEColorTriple background;
};

TIEColorTriple TableColour(const Picture& picture, uint32_t index) {
  return index < picture.table.size() ? picture.table[index] : kIOBlack;
}

uint32_t IndexAt(const uint8_t* row, int x, int bits) {
  const int per_byte = 8 / bits;
  const int shift = 8 - bits * (x % per_byte + 1);
  return (row[x / per_byte] >> shift) & ((1u << bits) - 1);
}

uint8_t Widen5(unsigned value) { return static_cast<uint8_t>(value << 3 | value >> 2); }

bool AndBit(std::span<const uint8_t> row, int x) {
  const size_t byte = static_cast<size_t>(x / 8);
  return byte < row.size() && (row[byte] & (0x80 >> (x % 8)));
}

// Decodes the XOR rows (and the AND rows where they exist) into the bitmap
// and mask. `and_block` may be shorter than the picture needs (a file cut
// inside it): missing AND bits are 0.
void DecodeBitmap(const Picture& picture, std::span<const uint8_t> xor_block, std::span<const uint8_t> and_block,
                  TIEBitmap& bitmap, TIEMask* mask) {
  const int width = picture.width;
  const size_t xor_row = ((static_cast<size_t>(width) * picture.bits + 31) >> 5) << 2;
  const size_t and_row = ((static_cast<size_t>(width) + 31) >> 5) << 2;
  const bool white_background = picture.background == kIOWhite;
  // 32-bit entries carry alpha; those whose alpha is all 0 (written before
  // alpha was used) take the AND mask like the others.
  bool use_alpha = false;
  if (picture.bits == 32) {
    for (size_t i = 3; i < xor_block.size() && !use_alpha; i += 4) use_alpha = xor_block[i] != 0;
  }
  const TIEColorTriple& back = picture.background;
  for (int row = 0; row < picture.height; ++row) {
    const int y = picture.height - 1 - row;
    const uint8_t* source = xor_block.data() + static_cast<size_t>(row) * xor_row;
    const size_t and_start = static_cast<size_t>(row) * and_row;
    const std::span<const uint8_t> and_bits =
        and_start < and_block.size() ? and_block.subspan(and_start, std::min(and_row, and_block.size() - and_start))
                                     : std::span<const uint8_t>{};
    uint8_t* target = bitmap.RowPointer(y);
    uint8_t* alpha = mask ? mask->RowPointer(y) : nullptr;
    if (picture.bits == 1) {
      std::copy_n(source, (width + 7) / 8, target);
      for (int x = 0; x < width; ++x) {
        if (!AndBit(and_bits, x)) continue;
        if (alpha) alpha[x] = 0;
        if (white_background) target[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      TIEColorTriple colour;
      bool transparent = AndBit(and_bits, x);
      switch (picture.bits) {
        case 16: {
          const unsigned word = source[2 * x] | source[2 * x + 1] << 8;
          colour = {Widen5(word & 0x1F), Widen5((word >> 5) & 0x1F), Widen5((word >> 10) & 0x1F)};
          break;
        }
        case 24: colour = {source[3 * x], source[3 * x + 1], source[3 * x + 2]}; break;
        case 32:
          colour = {source[4 * x], source[4 * x + 1], source[4 * x + 2]};
          if (use_alpha) {
            transparent = source[4 * x + 3] == 0;
            if (alpha) alpha[x] = source[4 * x + 3];
          }
          break;
        default: colour = TableColour(picture, IndexAt(source, x, picture.bits)); break;
      }
      if (transparent) {
        colour = back;
        if (alpha) alpha[x] = 0;
      }
      target[3 * x] = colour.b;
      target[3 * x + 1] = colour.g;
      target[3 * x + 2] = colour.r;
    }
  }
}

// What an entry's headers say about its picture.
struct Geometry {
  int bits = 0;  // 0: no usable depth
  int64_t width = 0;
  int64_t height = 0;
  size_t table_entries = 0;

  uint64_t XorBytes() const { return (((static_cast<uint64_t>(width) * bits + 31) >> 5) << 2) * height; }
  uint64_t AndBytes() const { return (((static_cast<uint64_t>(width) + 31) >> 5) << 2) * height; }
};

Geometry GeometryOf(Kind kind, const Entry& entry, const InfoHeader& header) {
  Geometry geometry;
  geometry.bits = kind == Kind::kIcon && header.bits == 0 ? entry.bit_count : header.bits;
  if (geometry.bits == 0 && entry.colours != 0) geometry.bits = BitsForColours(entry.colours);
  const int64_t header_width = header.width;
  const int64_t header_height = std::llabs(int64_t{header.height}) / 2;
  geometry.width = entry.width != 0 ? entry.width : header_width;
  geometry.height = entry.height != 0 ? entry.height : header_height;
  // An icon entry that disagrees with its header describes the data wrongly:
  // the header wins while it states a plausible icon size.
  const bool disagrees = (entry.width != 0 && entry.width != header_width) ||
                         (entry.height != 0 && entry.height != header_height);
  if (kind == Kind::kIcon && disagrees && header_width > 0 && header_width < kHeaderSizeLimit &&
      std::llabs(int64_t{header.height}) < kHeaderSizeLimit) {
    geometry.width = header_width;
    geometry.height = header_height;
  }
  // The colour table: 2^bits entries for icons; for cursors the entry's
  // colour count (255 meaning 256, 0 meaning 2^bits). Never more than 256.
  geometry.table_entries = geometry.bits > 0 && geometry.bits <= 8 ? size_t{1} << geometry.bits : 0;
  if (kind == Kind::kCursor)
    geometry.table_entries = entry.colours == 255 ? 256 : entry.colours != 0 ? entry.colours : geometry.table_entries;
  return geometry;
}

// The bytes a bitmap entry's headers say it occupies (0 when they cannot
// say); `data` holds its first bytes.
uint64_t BytesNeeded(Kind kind, const Entry& entry, std::span<const uint8_t> data) {
  toolkit::StickyReader in(data);
  const InfoHeader header = ParseInfoHeader(in);
  if (!in.ok()) return 0;
  const Geometry geometry = GeometryOf(kind, entry, header);
  if (geometry.width <= 0 || geometry.height <= 0 || geometry.width > kMaxDimension ||
      geometry.height > kMaxDimension)
    return 0;
  return uint64_t{header.size} + geometry.table_entries * 4 + geometry.XorBytes() + geometry.AndBytes();
}

// A bitmap entry: its bytes from the information header on.
void ReadBitmapEntry(const Request& request, const Entry& entry, std::span<const uint8_t> data, TIOCodecAbort& abort) {
  TIOParamsVals& params = request.params;
  toolkit::StickyReader in(data);
  const InfoHeader header = ParseInfoHeader(in);
  if (!in.ok() || header.size < kInfoHeaderBytes || header.size > data.size()) return abort.Set();
  const Geometry geometry = GeometryOf(request.kind, entry, header);
  if (geometry.bits == 0) return abort.Set();
  Picture picture;
  picture.bits = geometry.bits;
  const bool indexed = picture.bits <= 8;
  const int64_t width = geometry.width;
  const int64_t height = geometry.height;

  params.DpiX = DpiOf(header.x_pixels_per_metre, ScreenDpiX());
  params.DpiY = DpiOf(header.y_pixels_per_metre, ScreenDpiY());
  params.BitsPerSample = indexed || request.kind == Kind::kCursor ? picture.bits : 8;
  params.SamplesPerPixel = indexed || request.kind == Kind::kCursor ? 1 : 3;
  const size_t table_entries = geometry.table_entries;
  params.FreeColorMap();
  toolkit::StickyReader table = in.Window(header.size, data.size() - header.size);
  picture.table.resize(table_entries);
  for (TIEColorTriple& colour : picture.table) {
    colour.b = table.U8();
    colour.g = table.U8();
    colour.r = table.U8();
    table.U8();
  }
  if (!table.ok()) return abort.Set();
  if (!picture.table.empty())
    params.SetColorMap(picture.table.data(), static_cast<int32_t>(picture.table.size()));
  if (request.kind == Kind::kCursor) {
    params.CurHotSpotX = entry.planes;
    params.CurHotSpotY = entry.bit_count;
  }
  params.Width = static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX));
  params.Height = static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX));
  if (request.params_only) return;

  const size_t pixels_start = header.size + table_entries * 4;
  const std::span<const uint8_t> pixels =
      pixels_start <= data.size() ? data.subspan(pixels_start) : std::span<const uint8_t>{};
  const bool known_depth = picture.bits == 1 || picture.bits == 2 || picture.bits == 4 || picture.bits == 8 ||
                           picture.bits == 16 || picture.bits == 24 || picture.bits == 32;
  if (!known_depth || !DeclaredPictureIsPlausible(width, height, static_cast<int64_t>(pixels.size()),
                                                  kPixelsPerByte, request.max_pixels))
    return abort.Set();
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  const uint64_t xor_bytes = geometry.XorBytes();
  const uint64_t and_bytes = geometry.AndBytes();
  // Without its whole XOR block there is no picture.
  if (xor_bytes > pixels.size()) return abort.Set();
  picture.background = request.kind == Kind::kIcon ? params.IcoBackgroundColor : params.CurBackgroundColor;
  request.bitmap.Allocate(picture.width, picture.height, picture.bits == 1 ? ieplBilevel : ieplRGB24);
  TIEMask* mask = PrepareAlphaMask(request.mask, request.no_alpha_mask, picture.width, picture.height);
  const std::span<const uint8_t> and_block = pixels.subspan(xor_bytes);
  DecodeBitmap(picture, pixels.first(xor_bytes), and_block.first(std::min<uint64_t>(and_bytes, and_block.size())),
               request.bitmap, mask);
  // An AND mask cut short: the pixels stay, the load failed.
  if (and_block.size() < and_bytes) abort.Set();
}

void Read(const Request& request, TIOCodecAbort& abort) {
  toolkit::TStream& stream = request.stream;
  const int64_t start = stream.Position();
  const uint64_t total = static_cast<uint64_t>(std::max<int64_t>(stream.Size() - start, 0));
  toolkit::StreamStickyReader in(stream, total);
  const uint16_t reserved = in.U16LE();
  if (request.kind == Kind::kIcon && in.ok() && reserved == kBmpSignature) {
    stream.SetPosition(start);
    ReadBmpStream(stream, request.bitmap, static_cast<int64_t>(total), request.params_only, request.progress,
                  request.params, request.max_pixels);
    return;
  }
  in.U16LE();  // type
  const uint16_t count = in.U16LE();
  const int32_t index = request.kind == Kind::kIcon ? request.params.IcoIndex : request.params.CurIndex;
  // An index outside the directory reads nothing and changes nothing.
  if (!in.ok() || index < 0 || index >= count) return abort.Set();
  Entry entry;
  for (int32_t i = 0; i <= index; ++i) {
    entry.width = in.U8();
    entry.height = in.U8();
    entry.colours = in.U8();
    in.U8();  // reserved
    entry.planes = in.U16LE();
    entry.bit_count = in.U16LE();
    entry.size = in.U32LE();
    entry.offset = in.U32LE();
  }
  if (!in.ok() || entry.offset < kDirectoryBytes + kEntryBytes || entry.offset >= total) return abort.Set();
  // The entry's data: what its headers say it needs, never more than the
  // file holds. The entry's size field is not trusted (files state too
  // little, or the whole file).
  stream.SetPosition(start + entry.offset);
  std::vector<uint8_t> data = ReadBytesUpTo(stream, std::min<uint64_t>(kProbeBytes, total - entry.offset));
  const uint64_t needed = BytesNeeded(request.kind, entry, data);
  if (needed > data.size() && data.size() < total - entry.offset) {
    stream.SetPosition(start + entry.offset);
    data = ReadBytesUpTo(stream, std::min<uint64_t>(needed, total - entry.offset));
  }
  if (data.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin())) {
    stream.SetPosition(start + entry.offset);
    ReadPngStream(stream, request.bitmap, request.params, request.no_alpha_mask, request.mask, request.params_only,
                  request.progress, request.max_pixels);
    if (request.kind == Kind::kCursor) {
      request.params.CurHotSpotX = entry.planes;
      request.params.CurHotSpotY = entry.bit_count;
    }
    return;
  }
  ReadBitmapEntry(request, entry, data, abort);
}

}  // namespace

void ReadIcoStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                   TIOProgressContext& Progress, TIEMask*& AlphaMask, bool NoAlphaMask, uint64_t MaxPixels) {
  RunReaderBoundary(Progress, [&](TIOCodecAbort& abort) {
    Read(Request{Kind::kIcon, Stream, Bitmap, Params, ParamsOnly, Progress, AlphaMask, NoAlphaMask, MaxPixels},
         abort);
  });
}

void ReadCurStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                   TIOProgressContext& Progress, TIEMask*& AlphaMask, bool NoAlphaMask, uint64_t MaxPixels) {
  RunReaderBoundary(Progress, [&](TIOCodecAbort& abort) {
    Read(Request{Kind::kCursor, Stream, Bitmap, Params, ParamsOnly, Progress, AlphaMask, NoAlphaMask, MaxPixels},
         abort);
  });
}

}  // namespace snaphook
