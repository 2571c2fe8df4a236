#pragma once
// Helpers of the PNG codec tests: PNG files built byte by byte (chunks with
// their CRC, rows deflated with zlib, so fixtures do not depend on the
// library under test), decoding and encoding through memory streams, and a
// look at a written file's chunks.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/params/ioparams.h"
#include "imaging/io/png/pngfilt.h"
#include "imaging/io/png/pngfiltw.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "imaging/view/ieview.h"
#include "platform/toolkit/stream.h"
#include "tests/support/codec_harness.h"

namespace snaphook::testing {

inline void PutU32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline Bytes U16s(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

inline Bytes Chunk(const char type[5], const Bytes& data) {
  Bytes chunk;
  PutU32(chunk, static_cast<uint32_t>(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
  PutU32(chunk, static_cast<uint32_t>(crc));
  return chunk;
}

inline Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// A non-interlaced PNG: IHDR, the chunks before the data, one IDAT with the
// given rows (each row gets filter byte 0), IEND.
struct PngRecipe {
  uint32_t width = 1;
  uint32_t height = 1;
  uint8_t bit_depth = 8;
  uint8_t colour_type = 2;
  std::vector<std::pair<std::string, Bytes>> chunks;  // before IDAT, in order
  std::vector<Bytes> rows;                             // packed samples without filter byte
};

inline Bytes IhdrOf(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type, uint8_t interlace = 0) {
  Bytes ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, interlace});
  return ihdr;
}

inline const Bytes kPngSignature = {137, 80, 78, 71, 13, 10, 26, 10};

inline Bytes BuildPng(const PngRecipe& recipe) {
  Bytes file = kPngSignature;
  const Bytes ihdr = Chunk("IHDR", IhdrOf(recipe.width, recipe.height, recipe.bit_depth, recipe.colour_type));
  file.insert(file.end(), ihdr.begin(), ihdr.end());
  for (const auto& [type, data] : recipe.chunks) {
    const Bytes chunk = Chunk(type.c_str(), data);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  Bytes raw;
  for (const Bytes& row : recipe.rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  const Bytes idat = Chunk("IDAT", Deflate(raw));
  const Bytes iend = Chunk("IEND", {});
  file.insert(file.end(), idat.begin(), idat.end());
  file.insert(file.end(), iend.begin(), iend.end());
  return file;
}

struct DecodedPng {
  bool aborted = false;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
  std::unique_ptr<TIEMask> mask;
  std::vector<int> progress;
};

struct DecodeOptions {
  bool params_only = false;
  bool no_alpha_mask = false;
  uint64_t max_pixels = 0;
  std::function<void(TIOParamsVals&)> setup = nullptr;
  // Called with each progress report; returning true cancels.
  std::function<bool(int)> cancel_at = nullptr;
};

inline DecodedPng DecodePngStream(toolkit::TStream& stream, const DecodeOptions& options = {}) {
  DecodedPng result;
  if (options.setup) options.setup(*result.params);
  TIOProgressContext progress;
  progress.AbortFlag = &result.aborted;
  progress.OnProgress = [&](toolkit::TObject*, int percent) {
    result.progress.push_back(percent);
    if (options.cancel_at && options.cancel_at(percent)) result.aborted = true;
  };
  TIEMask* mask = nullptr;
  ReadPngStream(stream, *result.bitmap, *result.params, options.no_alpha_mask, mask, options.params_only, progress,
                options.max_pixels);
  result.mask.reset(mask);
  return result;
}

inline DecodedPng DecodePng(const Bytes& bytes, const DecodeOptions& options = {}) {
  auto stream = StreamOf(bytes);
  return DecodePngStream(*stream, options);
}

inline Bytes EncodePng(TIEBitmap& bitmap, TIOParamsVals& params, const TIEMask* mask = nullptr,
                       bool* aborted = nullptr) {
  toolkit::TMemoryStream stream;
  bool own = false;
  TIOProgressContext progress;
  progress.AbortFlag = aborted != nullptr ? aborted : &own;
  WritePngStream(stream, bitmap, params, mask, progress);
  return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// The screen resolution codecs fall back on, for one test.
class ScreenDpiGuard {
public:
  ScreenDpiGuard(int x, int y) : x_(ScreenDpiX()), y_(ScreenDpiY()) { SetScreenDpi(x, y); }
  ~ScreenDpiGuard() { SetScreenDpi(x_, y_); }
  ScreenDpiGuard(const ScreenDpiGuard&) = delete;
  ScreenDpiGuard& operator=(const ScreenDpiGuard&) = delete;

private:
  int x_;
  int y_;
};

// The data of every chunk of `type` in a PNG file, in file order.
inline std::vector<Bytes> ChunksOf(const Bytes& file, const char type[5]) {
  std::vector<Bytes> found;
  size_t at = kPngSignature.size();
  while (at + 12 <= file.size()) {
    const uint32_t length = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 |
                            file[at + 3];
    if (at + 12 + size_t{length} > file.size()) break;
    if (std::memcmp(file.data() + at + 4, type, 4) == 0) {
      found.emplace_back(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
    }
    at += 12 + size_t{length};
  }
  return found;
}

// The raw rows of a non-interlaced file: its IDAT data inflated, each row
// still led by its filter byte.
inline Bytes InflatedImageData(const Bytes& file) {
  Bytes compressed;
  for (const Bytes& idat : ChunksOf(file, "IDAT")) compressed.insert(compressed.end(), idat.begin(), idat.end());
  Bytes raw(1 << 22);
  uLongf size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK) return {};
  raw.resize(size);
  return raw;
}

// Blue, green, red of pixel x in row y of an ieplRGB24 picture.
inline TIEColorTriple PixelAt(TIEBitmap& bitmap, int x, int y) {
  const uint8_t* row = bitmap.RowPointer(y);
  return TIEColorTriple{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

inline void FillRgb(TIEBitmap& bitmap, int width, int height,
                    const std::function<TIEColorTriple(int x, int y)>& colour_of) {
  bitmap.Allocate(width, height, ieplRGB24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      const TIEColorTriple colour = colour_of(x, y);
      std::memcpy(row + 3 * x, &colour, 3);
    }
  }
}

}  // namespace snaphook::testing
