// The PNM reader: the shared header parse, then one raster decoder per
// variant. Every byte comes through one sticky reader, so a raster that
// ends early simply stops the decoder.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "imaging/io/codec_support.h"
#include "imaging/io/pnm/pnm_tokens.h"
#include "imaging/io/pnm/pnmfilt.h"
#include "imaging/view/ieview.h"

namespace snaphook {

namespace {

using pnm::PnmHeader;
using pnm::PnmToken;
using pnm::PnmTokenReader;

constexpr int64_t kMaxSample = 65535;

// What one byte of the densest raster can describe: eight pixels of a raw
// bitmap; every other variant spends at least a byte per pixel.
uint64_t DensestPixelsPerByte(int magic) { return magic == 4 ? 8 : 1; }

// Trunc(v x 255 / maxval), with values above maxval at full scale.
class SampleScale {
public:
  explicit SampleScale(int64_t maxval) : maxval_(static_cast<uint32_t>(maxval)) {
    for (uint32_t v = 0; v < table_.size(); ++v) table_[v] = Scale(v);
  }
  uint8_t Scale(uint32_t v) const {
    if (v >= maxval_) return 255;
    return static_cast<uint8_t>(v * 255 / maxval_);
  }
  uint8_t Byte(uint8_t v) const { return table_[v]; }
  bool Identity() const { return maxval_ == 255; }

private:
  uint32_t maxval_;
  std::array<uint8_t, 256> table_{};
};

struct Raster {
  TIEBitmap& bitmap;
  const PnmHeader& header;
  TIOProgressContext& progress;
  TIOCodecAbort& abort;
  int width() const { return static_cast<int>(header.width); }
  int height() const { return static_cast<int>(header.height); }
};

// "0" is white (a set bit), "1" black; comments and every other byte are
// passed over.
int ReadPlainBitmap(PnmTokenReader& tokens, Raster& raster) {
  TIORowProgress progress(raster.progress, raster.height());
  for (int y = 0; y < raster.height(); ++y) {
    uint8_t* row = raster.bitmap.RowPointer(y);
    for (int x = 0; x < raster.width();) {
      const int c = tokens.Get();
      if (c < 0) {
        raster.abort.Set();
        return y;
      }
      // A comment's digits are not pixels.
      if (c == '#') {
        for (int skipped = tokens.Get(); skipped >= 0 && skipped != 10 && skipped != 13; skipped = tokens.Get()) {
        }
        continue;
      }
      if (c != '0' && c != '1') continue;
      const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
      row[x / 8] = static_cast<uint8_t>(c == '0' ? row[x / 8] | bit : row[x / 8] & ~bit);
      ++x;
    }
    progress.Advance();
  }
  return raster.height();
}

// One decimal sample of a plain raster; text that is not a number reads as
// 0, comments between samples are passed over. False at the end of the data.
bool NextPlainSample(PnmTokenReader& tokens, const SampleScale& scale, uint8_t& sample) {
  for (;;) {
    const PnmToken token = tokens.Next();
    if (token.kind == PnmToken::Kind::kEnd) return false;
    if (token.kind == PnmToken::Kind::kComment) continue;
    sample = scale.Scale(static_cast<uint32_t>(std::min(pnm::DecimalOr(token.text, 0), kMaxSample)));
    return true;
  }
}

int ReadPlainSamples(PnmTokenReader& tokens, Raster& raster, int channels) {
  const SampleScale scale(raster.header.maxval);
  TIORowProgress progress(raster.progress, raster.height());
  std::array<uint8_t, 3> rgb{};
  for (int y = 0; y < raster.height(); ++y) {
    uint8_t* pixel = raster.bitmap.RowPointer(y);
    for (int x = 0; x < raster.width(); ++x, pixel += 3) {
      for (int c = 0; c < channels; ++c) {
        if (!NextPlainSample(tokens, scale, rgb[static_cast<size_t>(c)])) {
          raster.abort.Set();
          return y;
        }
      }
      if (channels == 1) rgb[1] = rgb[2] = rgb[0];
      pixel[0] = rgb[2];
      pixel[1] = rgb[1];
      pixel[2] = rgb[0];
    }
    progress.Advance();
  }
  return raster.height();
}

// Red, green, blue from `source` to blue, green, red in `target`, `bytes`
// a multiple of 3.
void ToBgrScalar(const uint8_t* source, uint8_t* target, size_t bytes, size_t from) {
  for (size_t x = from; x < bytes; x += 3) {
    target[x] = source[x + 2];
    target[x + 1] = source[x + 1];
    target[x + 2] = source[x];
  }
}

#if defined(__x86_64__)
// Five pixels per step: 16 bytes loaded, the first 15 reordered and stored
// (the 16th byte stored is rewritten by the next step).
__attribute__((target("ssse3"))) void ToBgrSsse3(const uint8_t* source, uint8_t* target, size_t bytes) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t x = 0;
  for (; x + 16 <= bytes; x += 15) {
    __m128i block;
    std::memcpy(&block, source + x, sizeof block);
    block = _mm_shuffle_epi8(block, order);
    std::memcpy(target + x, &block, sizeof block);
  }
  ToBgrScalar(source, target, bytes, x);
}
#endif

void ToBgr(const uint8_t* source, uint8_t* target, size_t bytes) {
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return ToBgrSsse3(source, target, bytes);
#endif
  ToBgrScalar(source, target, bytes, 0);
}

// Raw rasters come straight from the stream into the rows.
class RawRows {
public:
  explicit RawRows(toolkit::TStream& stream) : stream_(stream) {}
  // All `count` bytes, or false (the rest zero) when the stream ends first.
  bool Read(uint8_t* out, size_t count) {
    size_t got = 0;
    while (got < count) {
      const int64_t n = stream_.Read(out + got, static_cast<int64_t>(count - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    std::fill(out + got, out + count, 0);
    return got == count;
  }

private:
  toolkit::TStream& stream_;
};

// Rows of ceil(width / 8) bytes, 1 = black in the file.
int ReadRawBitmap(RawRows& in, Raster& raster) {
  const auto row_bytes = static_cast<size_t>((raster.header.width + 7) / 8);
  TIORowProgress progress(raster.progress, raster.height());
  for (int y = 0; y < raster.height(); ++y) {
    uint8_t* row = raster.bitmap.RowPointer(y);
    if (!in.Read(row, row_bytes)) {
      raster.abort.Set();
      return y;
    }
    for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    progress.Advance();
  }
  return raster.height();
}

// Raw greymaps and pixmaps: bytes, or big-endian words when the maximum
// value is above 255, scaled unless the maximum is 255, into blue, green, red.
int ReadRawSamples(RawRows& in, Raster& raster, int channels) {
  const SampleScale scale(raster.header.maxval);
  const bool wide = raster.header.maxval > 255;
  const auto samples = static_cast<size_t>(raster.header.width) * static_cast<size_t>(channels);
  // One row of the file, small enough to stay in the cache while it is
  // scaled and put in blue, green, red order into the bitmap.
  std::vector<uint8_t> buffer(samples * (wide ? 2 : 1));
  TIORowProgress progress(raster.progress, raster.height());
  for (int y = 0; y < raster.height(); ++y) {
    uint8_t* row = raster.bitmap.RowPointer(y);
    if (!in.Read(buffer.data(), buffer.size())) {
      raster.abort.Set();
      return y;
    }
    if (wide) {
      for (size_t i = 0; i < samples; ++i) buffer[i] = scale.Scale(uint32_t{buffer[2 * i]} << 8 | buffer[2 * i + 1]);
    } else if (!scale.Identity()) {
      for (size_t i = 0; i < samples; ++i) buffer[i] = scale.Byte(buffer[i]);
    }
    if (channels == 1) {
      for (size_t x = 0; x < samples; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = buffer[x];
    } else {
      ToBgr(buffer.data(), row, samples);
    }
    progress.Advance();
  }
  return raster.height();
}

void StoreParams(const PnmHeader& header, TIOParamsVals& params) {
  params.FreeColorMap();
  params.Width = static_cast<int32_t>(header.width);
  params.Height = static_cast<int32_t>(header.height);
  params.DpiX = ScreenDpiX();
  params.DpiY = ScreenDpiY();
  params.BitsPerSample = header.IsBitmap() ? 1 : 8;
  params.SamplesPerPixel = header.magic == 3 || header.magic == 6 ? 3 : 1;
}

void Read(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool params_only,
          TIOProgressContext& progress, uint64_t max_pixels, TIOCodecAbort& abort) {
  params.PnmComments.Clear();
  toolkit::StreamStickyReader in(stream);
  PnmTokenReader tokens(in);
  pnm::PnmHeaderOptions options;
  options.comments = &params.PnmComments;
  PnmHeader header;
  if (!pnm::ParsePnmHeader(tokens, options, header) || header.width < 1 || header.height < 1) {
    abort.Set();
    return;
  }
  StoreParams(header, params);
  if (header.maxval < 1 || header.maxval > kMaxSample ||
      !DeclaredPictureIsPlausible(header.width, header.height, static_cast<int64_t>(in.Left()),
                                  DensestPixelsPerByte(header.magic), max_pixels)) {
    abort.Set();
    return;
  }
  if (params_only) return;
  bitmap.Allocate(static_cast<int>(header.width), static_cast<int>(header.height),
                  header.IsBitmap() ? ieplBilevel : ieplRGB24);
  Raster raster{bitmap, header, progress, abort};
  RawRows raw(stream);
  if (!header.IsPlain()) in.SyncStream();
  int rows = 0;
  switch (header.magic) {
    case 1: rows = ReadPlainBitmap(tokens, raster); break;
    case 2: rows = ReadPlainSamples(tokens, raster, 1); break;
    case 3: rows = ReadPlainSamples(tokens, raster, 3); break;
    case 4: rows = ReadRawBitmap(raw, raster); break;
    case 5: rows = ReadRawSamples(raw, raster, 1); break;
    default: rows = ReadRawSamples(raw, raster, 3); break;
  }
  // Rows the raster did not reach (and the one it ended in) are black.
  for (int y = rows; y < raster.height(); ++y) std::fill_n(bitmap.RowPointer(y), bitmap.RowBytes(), 0);
  if (header.IsPlain()) in.SyncStream();
}

}  // namespace

void ReadPnmStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                   TIOProgressContext& Progress, uint64_t MaxPixels) {
  RunReaderBoundary(Progress, [&](TIOCodecAbort& abort) {
    Read(Stream, Bitmap, Params, ParamsOnly, Progress, MaxPixels, abort);
  });
}

}  // namespace snaphook
