// The PCX reader: the header, then the image's bytes read in one call and
// decoded from memory, one scan line (every plane) at a time.

#include <algorithm>
#include <span>
#include <vector>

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
  if (kind == Kind::kPlanarBits) {
    params.BitsPerSample = header.planes;
    params.SamplesPerPixel = 1;
    params.SetColorMap(header.palette.data(), 1 << header.planes);
  } else if (header.planes == 1 && header.bits_per_pixel == 8) {
    if (!palette256.empty()) params.SetColorMap(palette256.data(), 256);
  } else if (header.planes == 1 && header.bits_per_pixel < 8 && header.bits_per_pixel > 0) {
    params.SetColorMap(header.palette.data(), 1 << header.bits_per_pixel);
  }
}

// Decodes scan lines of `line_bytes` bytes (every plane) from the data,
// run-length or stored. A run that passes the end of a line carries over
// to the next; nothing is read past the data.
class LineDecoder {
public:
  LineDecoder(std::span<const uint8_t> data, bool rle) : data_(data), rle_(rle) {}

  // False when the data ends before the line is full (the rest is zero).
  bool Next(uint8_t* line, size_t line_bytes) {
    if (!rle_) {
      const size_t take = std::min(line_bytes, data_.size() - next_);
      std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(next_), take, line);
      std::fill(line + take, line + line_bytes, 0);
      next_ += take;
      return take == line_bytes;
    }
    size_t filled = std::min<size_t>(carry_, line_bytes);
    std::fill_n(line, filled, carry_value_);
    carry_ -= filled;
    const size_t size = data_.size();
    while (filled < line_bytes) {
      if (next_ >= size) {
        std::fill(line + filled, line + line_bytes, 0);
        return false;
      }
      const uint8_t code = data_[next_++];
      if (code < pcx::kRunFlag) {
        line[filled++] = code;
        continue;
      }
      if (next_ >= size) {
        std::fill(line + filled, line + line_bytes, 0);
        return false;
      }
      const uint8_t value = data_[next_++];
      const size_t count = code & pcx::kMaxRun;
      const size_t here = std::min(count, line_bytes - filled);
      std::fill_n(line + filled, here, value);
      filled += here;
      carry_ = count - here;
      carry_value_ = value;
    }
    return true;
  }

  // Bytes of the data used so far.
  size_t Consumed() const { return next_; }

private:
  std::span<const uint8_t> data_;
  bool rle_;
  size_t next_ = 0;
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
    case Kind::kRgb: {
      const uint8_t* red = line;
      const uint8_t* green = line + picture.plane_bytes;
      const uint8_t* blue = green + picture.plane_bytes;
      for (int x = 0; x < width; ++x) {
        row[3 * x] = blue[x];
        row[3 * x + 1] = green[x];
        row[3 * x + 2] = red[x];
      }
      break;
    }
    case Kind::kNone: break;
  }
}

// Bytes one plane of a row needs, whatever bytes-per-line says.
size_t PlaneBytesNeeded(const PcxHeader& header, int64_t width) {
  return static_cast<size_t>((width * header.bits_per_pixel + 7) / 8);
}

// Returns the bytes of the data the rows used.
size_t DecodeRows(const Picture& picture, std::span<const uint8_t> data, TIEBitmap& bitmap,
                  TIOProgressContext& progress, TIOCodecAbort& abort) {
  const PcxHeader& header = picture.header;
  // Stored lines are bytes-per-line long; the buffer is never shorter than
  // what a row reads (a short bytes-per-line leaves the rest zero).
  const size_t stored_plane = header.bytes_per_line;
  const size_t stored_line = stored_plane * header.planes;
  std::vector<uint8_t> stored(stored_line);
  std::vector<uint8_t> line(picture.plane_bytes * header.planes, 0);
  const bool direct = stored_plane == picture.plane_bytes;
  LineDecoder decoder(data, header.encoding == 1);
  TIORowProgress rows(progress, picture.height);
  int y = 0;
  for (; y < picture.height; ++y) {
    if (rows.Aborted()) break;
    uint8_t* target = direct ? line.data() : stored.data();
    if (!decoder.Next(target, direct ? line.size() : stored.size())) {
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
  return decoder.Consumed();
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

// Reads `count` bytes from the stream, fewer only at its end.
std::vector<uint8_t> ReadBytes(toolkit::TStream& stream, size_t count) {
  std::vector<uint8_t> bytes(count);
  size_t got = 0;
  while (got < count) {
    const int64_t n = stream.Read(bytes.data() + got, static_cast<int64_t>(count - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void Read(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool params_only,
          TIOProgressContext& progress, int64_t size, uint64_t max_pixels, TIOCodecAbort& abort) {
  const int64_t start = stream.Position();
  const int64_t left = std::max<int64_t>(stream.Size() - start, 0);
  const auto extent = static_cast<size_t>(size > 0 ? std::min(size, left) : left);
  // A parameter read needs the header and, for 8 bits, the file's tail.
  std::vector<uint8_t> file = ReadBytes(stream, params_only ? std::min<size_t>(extent, pcx::kHeaderBytes) : extent);
  toolkit::StickyReader in(file.data(), file.size());
  const PcxHeader header = ParseHeader(in);
  if (!in.ok() || header.manufacturer != pcx::kManufacturer || header.bits_per_pixel > 8 || header.encoding > 1) {
    abort.Set();
    return;
  }
  const Kind kind = KindOf(header);
  std::vector<TIEColorTriple> palette256;
  if (header.planes == 1 && header.bits_per_pixel == 8) {
    if (params_only && extent > static_cast<size_t>(pcx::kHeaderBytes)) {
      const size_t tail = std::min<size_t>(extent - pcx::kHeaderBytes, pcx::kPaletteBytes + 1);
      stream.SetPosition(start + static_cast<int64_t>(extent - tail));
      const std::vector<uint8_t> bytes = ReadBytes(stream, tail);
      FindPalette(bytes, palette256);
    } else if (!params_only) {
      FindPalette(in.Rest(), palette256);
    }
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
  const std::span<const uint8_t> data = in.Rest();
  const Picture picture{header, kind, static_cast<int>(width), static_cast<int>(height),
                        std::max<size_t>(header.bytes_per_line, PlaneBytesNeeded(header, width))};
  bitmap.Allocate(picture.width, picture.height, kind == Kind::kBilevel ? ieplBilevel : ieplRGB24);
  const size_t used = DecodeRows(picture, data, bitmap, progress, abort);
  if (palette256.empty()) {
    // A marker right after the pixels with fewer than 768 bytes behind it
    // is a palette cut short, not a grey picture.
    if (kind == Kind::kPacked && header.bits_per_pixel == 8 && used < data.size() &&
        data[used] == pcx::kPaletteMarker && data.size() - used <= static_cast<size_t>(pcx::kPaletteBytes))
      abort.Set();
    return;
  }
  // A marker inside the pixel data is a pixel: the picture keeps its grey ramp.
  if (used > data.size() - pcx::kPaletteBytes - 1) {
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
