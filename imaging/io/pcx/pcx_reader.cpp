// The PCX reader: the header, then the image's bytes read in chunks into
// one reused buffer and decoded from it, one scan line (every plane) at a time.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "imaging/io/codec_picture.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/pcx/pcx_format.h"
#include "imaging/io/pcx/pcxfilt.h"
#include "imaging/view/ieview.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook {

namespace {

using pcx::PcxHeader;

// What one byte of the densest data can describe: a run of 63 bytes of a
// 1-bit plane, 504 pixels, in 2 bytes.
constexpr uint64_t kRlePixelsPerByte = 256;

PcxHeader ParseHeader(toolkit::StickyReader& in) {
  PcxHeader header;
  header.manufacturer = in.U8();
  header.version = in.U8();
  header.encoding = in.U8();
  header.bits_per_pixel = in.U8();
  header.xmin = in.U16LE();
  header.ymin = in.U16LE();
  header.xmax = in.U16LE();
  header.ymax = in.U16LE();
  header.dpi_x = in.U16LE();
  header.dpi_y = in.U16LE();
  for (TIEColorTriple& colour : header.palette) {
    colour.r = in.U8();
    colour.g = in.U8();
    colour.b = in.U8();
  }
  in.U8();  // reserved
  header.planes = in.U8();
  header.bytes_per_line = in.U16LE();
  header.palette_info = in.U16LE();
  in.Skip(pcx::kHeaderBytes - in.Position());
  return header;
}

// The layouts decoded. Anything else is refused after the parameters.
enum class Kind { kNone, kBilevel, kPacked, kPlanarBits, kRgb };

Kind KindOf(const PcxHeader& header) {
  const int bits = header.bits_per_pixel;
  const int planes = header.planes;
  if (planes == 1 && bits == 1) return Kind::kBilevel;
  if (planes == 1 && (bits == 2 || bits == 4 || bits == 8)) return Kind::kPacked;
  if (bits == 1 && planes >= 2 && planes <= 4) return Kind::kPlanarBits;
  if (bits == 8 && planes == 3) return Kind::kRgb;
  return Kind::kNone;
}

// The 256-colour palette: the 768 bytes after a 0x0C marker that ends the
// data, found from `data` (the bytes after the header).
bool FindPalette(std::span<const uint8_t> data, std::vector<TIEColorTriple>& palette) {
  const size_t tail = pcx::kPaletteBytes + 1;
  if (data.size() < tail || data[data.size() - tail] != pcx::kPaletteMarker) return false;
  toolkit::StickyReader in(data.subspan(data.size() - pcx::kPaletteBytes));
  palette.resize(256);
  for (TIEColorTriple& colour : palette) {
    colour.r = in.U8();
    colour.g = in.U8();
    colour.b = in.U8();
  }
  return in.ok();
}

void StoreParams(const PcxHeader& header, Kind kind, const std::vector<TIEColorTriple>& palette256,
                 TIOParamsVals& params) {
  params.Width = static_cast<int32_t>(std::clamp<int64_t>(header.Width(), INT32_MIN, INT32_MAX));
  params.Height = static_cast<int32_t>(std::clamp<int64_t>(header.Height(), INT32_MIN, INT32_MAX));
  params.PcxVersion = header.version;
  params.BitsPerSample = header.bits_per_pixel;
  params.SamplesPerPixel = header.planes;
  if (header.dpi_x == 0 || header.dpi_y == 0) {
    params.DpiX = ScreenDpiX();
    params.DpiY = ScreenDpiY();
  } else {
    params.DpiX = header.dpi_x;
    params.DpiY = header.dpi_y;
  }
  params.FreeColorMap();
  // The header holds 16 colours; depths it cannot describe are refused later,
  // but their parameters are stored first and must not read past it.
  const auto header_colours = [&](int bits) {
    return static_cast<int>(std::min<size_t>(size_t{1} << bits, header.palette.size()));
  };
  if (kind == Kind::kPlanarBits) {
    params.BitsPerSample = header.planes;
    params.SamplesPerPixel = 1;
    params.SetColorMap(header.palette.data(), header_colours(header.planes));
  } else if (header.planes == 1 && header.bits_per_pixel == 8) {
    if (!palette256.empty()) params.SetColorMap(palette256.data(), 256);
  } else if (header.planes == 1 && header.bits_per_pixel < 8 && header.bits_per_pixel > 0) {
    params.SetColorMap(header.palette.data(), header_colours(header.bits_per_pixel));
  }
}

// The image's data after the header, read from the stream in chunks into
// one buffer that is reused, so that a large file is neither copied whole
// nor held whole.
class DataSource {
public:
  DataSource(toolkit::TStream& stream, uint64_t size) : stream_(stream), left_(size) {}

  // The bytes available from the current position, at least `want` of them
  // unless the data ends first.
  std::span<const uint8_t> Available(size_t want) {
    if (end_ - begin_ < want) Refill();
    return std::span<const uint8_t>(buffer_).subspan(begin_, end_ - begin_);
  }
  void Advance(size_t count) {
    begin_ += count;
    consumed_ += count;
  }
  // Bytes of the data used so far.
  uint64_t Consumed() const { return consumed_; }

private:
  static constexpr size_t kChunkBytes = 256 * 1024;

  void Refill() {
    if (buffer_.empty()) buffer_.resize(kChunkBytes);
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
    while (end_ < buffer_.size() && left_ > 0) {
      const auto wanted = static_cast<int64_t>(std::min<uint64_t>(buffer_.size() - end_, left_));
      const int64_t got = stream_.Read(buffer_.data() + end_, wanted);
      if (got <= 0) {
        left_ = 0;
        break;
      }
      end_ += static_cast<size_t>(got);
      left_ -= static_cast<uint64_t>(got);
    }
  }

  toolkit::TStream& stream_;
  uint64_t left_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t consumed_ = 0;
};

// The index of the first byte (in memory order) of an eight-byte window
// whose top bit is set in `marks`, which has only top bits and is not 0.
inline size_t FirstMarkedByte(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) return static_cast<size_t>(std::countr_zero(marks)) / 8;
  return static_cast<size_t>(std::countl_zero(marks)) / 8;
}

// Decodes scan lines of `line_bytes` bytes (every plane), run-length or
// stored. A run that passes the end of a line carries over to the next;
// nothing is read past the data.
class LineDecoder {
public:
  LineDecoder(DataSource& source, bool rle) : source_(source), rle_(rle) {}

  // Bytes a line must have past its end: short runs are written whole.
  static constexpr size_t kSlack = 8;
  // The most two codes can describe, and the copies the last one writes.
  static constexpr size_t kPairRoom = 2 * pcx::kMaxRun + kSlack;
  // Input bytes scanned at once for literals.
  static constexpr size_t kWindow = 8;
  static_assert(kPairRoom >= kWindow, "a window's literals fit the room");

  // False when the data ends before the line is full (the rest is zero).
  // `line` holds line_bytes + kSlack bytes.
  bool Next(uint8_t* line, size_t line_bytes) {
    size_t filled = rle_ ? DecodeRuns(line, line_bytes) : CopyStored(line, line_bytes);
    if (filled == line_bytes) return true;
    std::fill(line + filled, line + line_bytes, 0);
    return false;
  }

private:
  size_t CopyStored(uint8_t* line, size_t line_bytes) {
    size_t filled = 0;
    while (filled < line_bytes) {
      const std::span<const uint8_t> data = source_.Available(line_bytes - filled);
      if (data.empty()) break;
      const size_t take = std::min(data.size(), line_bytes - filled);
      std::copy_n(data.begin(), take, line + filled);
      source_.Advance(take);
      filled += take;
    }
    return filled;
  }

  size_t DecodeRuns(uint8_t* line, size_t line_bytes) {
    size_t filled = std::min(carry_, line_bytes);
    std::fill_n(line, filled, carry_value_);
    carry_ -= filled;
    while (filled < line_bytes) {
      const std::span<const uint8_t> data = source_.Available(2);
      if (data.size() < 2) {
        // The data's last byte: a literal, or a count without its value.
        if (!data.empty() && data[0] < pcx::kRunFlag) line[filled++] = data[0];
        source_.Advance(data.size());
        break;
      }
      // Every code here has its value byte in the data (i + 1 < size).
      const size_t last = data.size() - 1;
      size_t i = 0;
      // Branches on the data only where it keeps to one kind for long
      // (stretches of literals, long runs): every code writes kSlack copies
      // of its value (the line has room for them past its end), then moves
      // on by its count.
      while (filled < line_bytes && i < last) {
        // Literals come in stretches between run codes (a photograph's
        // darker parts are nearly all literals, its brighter ones nearly
        // all runs): from a literal, eight bytes are looked at at once and
        // the literals among them before the first run code stored
        // together. Runs go on below, two codes at a time.
        if (data[i] < pcx::kRunFlag && i + kWindow <= data.size() && line_bytes - filled >= kPairRoom) {
          uint64_t window;
          std::memcpy(&window, data.data() + i, kWindow);
          // The top bit of every byte whose two top bits are set.
          const uint64_t runs = window & (window << 1) & 0x8080808080808080u;
          const size_t literals = runs == 0 ? kWindow : FirstMarkedByte(runs);
          std::memcpy(line + filled, &window, kWindow);
          filled += literals;
          i += literals;
          continue;
        }
        // Two codes per step while both fit: the second code's two possible
        // places are read before the first says which, so that finding
        // where codes start (the chain every step waits on) takes half
        // the steps.
        if (i + 3 < data.size() && line_bytes - filled >= kPairRoom) {
          const uint8_t code0 = data[i];
          const bool run0 = code0 >= pcx::kRunFlag;
          const uint8_t after_literal = data[i + 1];
          const uint8_t after_run = data[i + 2];
          const uint8_t code1 = run0 ? after_run : after_literal;
          const size_t second = i + (run0 ? 2 : 1);
          const bool run1 = code1 >= pcx::kRunFlag;
          const uint8_t value0 = run0 ? after_literal : code0;
          const uint8_t value1 = run1 ? data[second + 1] : code1;
          const size_t count0 = run0 ? code0 & pcx::kMaxRun : 1;
          const size_t count1 = run1 ? code1 & pcx::kMaxRun : 1;
          i = second + (run1 ? 2 : 1);
          std::fill_n(line + filled, kSlack, value0);
          if (count0 > kSlack) std::fill_n(line + filled, count0, value0);
          filled += count0;
          std::fill_n(line + filled, kSlack, value1);
          if (count1 > kSlack) std::fill_n(line + filled, count1, value1);
          filled += count1;
          continue;
        }
        const uint8_t code = data[i];
        const bool run = code >= pcx::kRunFlag;
        const uint8_t value = run ? data[i + 1] : code;
        const size_t count = run ? code & pcx::kMaxRun : 1;
        i += run ? 2 : 1;
        const size_t here = std::min(count, line_bytes - filled);
        if (count <= kSlack) {
          std::fill_n(line + filled, kSlack, value);
        } else {
          std::fill_n(line + filled, here, value);
        }
        filled += here;
        carry_ = count - here;
        carry_value_ = value;
      }
      source_.Advance(i);
    }
    return filled;
  }

  DataSource& source_;
  bool rle_;
  size_t carry_ = 0;
  uint8_t carry_value_ = 0;
};

struct Picture {
  const PcxHeader& header;
  Kind kind;
  int width;
  int height;
  size_t plane_bytes;  // bytes per line per plane, at least what a row needs
};

// Red, green and blue plane lines of `count` pixels into blue, green, red.
void InterleaveScalar(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* row, size_t from,
                      size_t count) {
  for (size_t x = from; x < count; ++x) {
    row[3 * x] = blue[x];
    row[3 * x + 1] = green[x];
    row[3 * x + 2] = red[x];
  }
}

#if defined(__x86_64__)
// Sixteen pixels per step: each 16-byte part of the 48 output bytes gathers
// its bytes from the three planes with one shuffle each (-1 clears a byte).
__attribute__((target("ssse3"))) void InterleaveSsse3(const uint8_t* red, const uint8_t* green,
                                                      const uint8_t* blue, uint8_t* row, size_t count) {
  const __m128i blue_order[3] = {
      _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5),
      _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1),
      _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1)};
  const __m128i green_order[3] = {
      _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1),
      _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10),
      _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1)};
  const __m128i red_order[3] = {
      _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1),
      _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1),
      _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15)};
  size_t x = 0;
  for (; x + 16 <= count; x += 16) {
    __m128i r, g, b;
    std::memcpy(&r, red + x, 16);
    std::memcpy(&g, green + x, 16);
    std::memcpy(&b, blue + x, 16);
    for (int part = 0; part < 3; ++part) {
      const __m128i bytes = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, blue_order[part]),
                                                      _mm_shuffle_epi8(g, green_order[part])),
                                         _mm_shuffle_epi8(r, red_order[part]));
      std::memcpy(row + 3 * x + 16 * part, &bytes, 16);
    }
  }
  InterleaveScalar(red, green, blue, row, x, count);
}
#endif

void Interleave(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* row, size_t count) {
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return InterleaveSsse3(red, green, blue, row, count);
#endif
  InterleaveScalar(red, green, blue, row, 0, count);
}

// One decoded scan line into one bitmap row.
void ConvertLine(const Picture& picture, const uint8_t* line, uint8_t* row) {
  const int width = picture.width;
  const auto& palette = picture.header.palette;
  switch (picture.kind) {
    case Kind::kBilevel: std::copy_n(line, (width + 7) / 8, row); break;
    case Kind::kPacked: {
      // 8 bits: the index as grey, mapped through the palette at the end.
      const int bits = picture.header.bits_per_pixel;
      const int per_byte = 8 / bits;
      const int mask = (1 << bits) - 1;
      for (int x = 0; x < width; ++x) {
        const int shift = 8 - bits * (x % per_byte + 1);
        const int index = (line[x / per_byte] >> shift) & mask;
        uint8_t* pixel = row + 3 * x;
        if (bits == 8) {
          pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(index);
        } else {
          pixel[0] = palette[static_cast<size_t>(index)].b;
          pixel[1] = palette[static_cast<size_t>(index)].g;
          pixel[2] = palette[static_cast<size_t>(index)].r;
        }
      }
      break;
    }
    case Kind::kPlanarBits:
      for (int x = 0; x < width; ++x) {
        int index = 0;
        for (int plane = 0; plane < picture.header.planes; ++plane) {
          const uint8_t byte = line[static_cast<size_t>(plane) * picture.plane_bytes + static_cast<size_t>(x / 8)];
          index |= ((byte >> (7 - x % 8)) & 1) << plane;
        }
        uint8_t* pixel = row + 3 * x;
        pixel[0] = palette[static_cast<size_t>(index)].b;
        pixel[1] = palette[static_cast<size_t>(index)].g;
        pixel[2] = palette[static_cast<size_t>(index)].r;
      }
      break;
    case Kind::kRgb:
      Interleave(line, line + picture.plane_bytes, line + 2 * picture.plane_bytes, row, static_cast<size_t>(width));
      break;
    case Kind::kNone: break;
  }
}

// Bytes one plane of a row needs, whatever bytes-per-line says.
size_t PlaneBytesNeeded(const PcxHeader& header, int64_t width) {
  return static_cast<size_t>((width * header.bits_per_pixel + 7) / 8);
}

void DecodeRows(const Picture& picture, DataSource& data, TIEBitmap& bitmap, TIOProgressContext& progress,
                TIOCodecAbort& abort) {
  const PcxHeader& header = picture.header;
  // Stored lines are bytes-per-line long; the buffer is never shorter than
  // what a row reads (a short bytes-per-line leaves the rest zero).
  const size_t stored_plane = header.bytes_per_line;
  const size_t stored_line = stored_plane * header.planes;
  std::vector<uint8_t> stored(stored_line + LineDecoder::kSlack);
  std::vector<uint8_t> line(picture.plane_bytes * header.planes + LineDecoder::kSlack, 0);
  const size_t line_bytes = picture.plane_bytes * header.planes;
  const bool direct = stored_plane == picture.plane_bytes;
  LineDecoder decoder(data, header.encoding == 1);
  TIORowProgress rows(progress, picture.height);
  int y = 0;
  for (; y < picture.height; ++y) {
    if (rows.Aborted()) break;
    uint8_t* target = direct ? line.data() : stored.data();
    if (!decoder.Next(target, direct ? line_bytes : stored_line)) {
      abort.Set();
      break;
    }
    if (!direct) {
      const size_t copied = std::min(stored_plane, picture.plane_bytes);
      for (size_t plane = 0; plane < header.planes; ++plane)
        std::copy_n(stored.data() + plane * stored_plane, copied, line.data() + plane * picture.plane_bytes);
    }
    ConvertLine(picture, line.data(), bitmap.RowPointer(y));
    rows.Advance();
  }
  // Rows the data did not reach are black.
  for (; y < picture.height; ++y) std::fill_n(bitmap.RowPointer(y), bitmap.RowBytes(), 0);
}

void ApplyPalette(TIEBitmap& bitmap, const std::vector<TIEColorTriple>& palette) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* pixel = bitmap.RowPointer(y);
    for (int x = 0; x < bitmap.Width(); ++x, pixel += 3) {
      const TIEColorTriple& colour = palette[pixel[0]];
      pixel[0] = colour.b;
      pixel[1] = colour.g;
      pixel[2] = colour.r;
    }
  }
}

void Read(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool params_only,
          TIOProgressContext& progress, int64_t size, uint64_t max_pixels, TIOCodecAbort& abort) {
  const int64_t start = stream.Position();
  const int64_t left = std::max<int64_t>(stream.Size() - start, 0);
  const auto extent = static_cast<uint64_t>(size > 0 ? std::min(size, left) : left);
  const std::vector<uint8_t> head = ReadBytesUpTo(stream, std::min<uint64_t>(extent, pcx::kHeaderBytes));
  toolkit::StickyReader in(head.data(), head.size());
  const PcxHeader header = ParseHeader(in);
  if (!in.ok() || header.manufacturer != pcx::kManufacturer || header.bits_per_pixel > 8 || header.encoding > 1) {
    abort.Set();
    return;
  }
  const uint64_t data_bytes = extent - pcx::kHeaderBytes;
  const Kind kind = KindOf(header);
  // The 256-colour palette ends the data: its marker and 768 bytes.
  std::vector<TIEColorTriple> palette256;
  if (header.planes == 1 && header.bits_per_pixel == 8 && data_bytes > 0) {
    const uint64_t tail = std::min<uint64_t>(data_bytes, pcx::kPaletteBytes + 1);
    stream.SetPosition(start + static_cast<int64_t>(extent - tail));
    FindPalette(ReadBytesUpTo(stream, tail), palette256);
    stream.SetPosition(start + pcx::kHeaderBytes);
  }
  StoreParams(header, kind, palette256, params);
  const int64_t width = header.Width();
  const int64_t height = header.Height();
  const uint64_t densest = header.encoding == 1 ? kRlePixelsPerByte : 8;
  if (kind == Kind::kNone || !DeclaredPictureIsPlausible(width, height, static_cast<int64_t>(extent), densest,
                                                         max_pixels)) {
    abort.Set();
    return;
  }
  if (params_only) return;
  const Picture picture{header, kind, static_cast<int>(width), static_cast<int>(height),
                        std::max<size_t>(header.bytes_per_line, PlaneBytesNeeded(header, width))};
  ReuseOrAllocate(bitmap, picture.width, picture.height, kind == Kind::kBilevel ? ieplBilevel : ieplRGB24);
  DataSource data(stream, data_bytes);
  DecodeRows(picture, data, bitmap, progress, abort);
  const uint64_t used = data.Consumed();
  if (palette256.empty()) {
    // A marker right after the pixels with fewer than 768 bytes behind it
    // is a palette cut short, not a grey picture.
    const std::span<const uint8_t> after = data.Available(1);
    if (kind == Kind::kPacked && header.bits_per_pixel == 8 && !after.empty() && after[0] == pcx::kPaletteMarker &&
        data_bytes - used <= static_cast<uint64_t>(pcx::kPaletteBytes))
      abort.Set();
    return;
  }
  // A marker inside the pixel data is a pixel: the picture keeps its grey ramp.
  if (used > data_bytes - pcx::kPaletteBytes - 1) {
    params.FreeColorMap();
    return;
  }
  ApplyPalette(bitmap, palette256);
}

}  // namespace

void ReadPcxStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                   TIOProgressContext& Progress, int64_t Size, uint64_t MaxPixels) {
  RunReaderBoundary(Progress, [&](TIOCodecAbort& abort) {
    Read(Stream, Bitmap, Params, ParamsOnly, Progress, Size, MaxPixels, abort);
  });
}

}  // namespace snaphook
