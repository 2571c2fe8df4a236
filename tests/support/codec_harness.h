#pragma once
// What every codec test needs: files as bytes, streams over them (whole or
// trickling a few bytes per read), pictures in a neutral form (Raster) from
// our bitmaps and from the PNM/PAM output of reference tools, and one check
// that a file decodes the same whatever way it arrives.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/core/types.h"
#include "platform/toolkit/stream.h"

namespace snaphook {
class TIEBitmap;
}

namespace snaphook::testing {

using Bytes = std::vector<uint8_t>;

// The whole file; fails the calling test when it cannot be read.
Bytes ReadBytes(const std::filesystem::path& path);
// A memory stream holding `bytes`, positioned at 0.
std::unique_ptr<toolkit::TMemoryStream> StreamOf(const Bytes& bytes);
Bytes BytesOf(toolkit::TMemoryStream& stream);
// The first `count` bytes (all of them when there are fewer).
Bytes Truncated(const Bytes& bytes, size_t count);

// Hands out at most `chunk` bytes per read, like a pipe or a socket would.
class TrickleStream : public toolkit::TMemoryStream {
public:
  explicit TrickleStream(int64_t chunk, const Bytes& bytes = {});
  int64_t Read(void* buffer, int64_t count) override;

private:
  int64_t chunk_;
};

// A picture as rows of interleaved samples: 1 (grey), 2 (grey + alpha),
// 3 (RGB) or 4 (RGBA) channels, each sample 0..maxval.
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 0;
  int maxval = 255;
  int rows = 0;  // complete rows present (fewer than height when the data ended early)
  std::vector<uint16_t> samples;

  uint16_t At(int x, int y, int channel) const {
    return samples[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                       static_cast<size_t>(channels) +
                   static_cast<size_t>(channel)];
  }
};

// A PNM (P1-P6) or PAM (P7) image, comments allowed; bitmaps come out as
// grey 0 / 255 (black / white). As many whole rows as the data holds.
std::optional<Raster> ParsePnm(const Bytes& bytes);
std::optional<Raster> ReadPnm(const std::filesystem::path& path);

// Runs a reference tool (a full path, e.g. "/usr/bin/giftopnm") and parses
// the PNM/PAM it writes to standard output. nullopt when the tool fails or
// prints nothing parseable; `error` receives its first line on standard error.
std::optional<Raster> RunReference(const std::string& tool, const std::vector<std::string>& arguments,
                                   std::string* error = nullptr);

// Samples scaled to 0..255 the way the image library stores them: the high
// byte of 16-bit samples, value * 255 / maxval (rounded) otherwise.
Raster To8Bit(const Raster& raster);
// The same picture with 3 colour channels (+ alpha when it has one).
Raster ToRgb(const Raster& raster);
// Our bitmap (any layout) as 8-bit grey (bilevel and 8-bit grey layouts) or
// RGB, with the alpha channel appended when the bitmap carries one.
Raster RasterOf(TIEBitmap& bitmap);

// "" when both pictures are equal after To8Bit and, if their channel counts
// differ, ToRgb; otherwise where the first difference is (at most
// `tolerance` per sample is allowed).
std::string CompareRasters(const Raster& expected, const Raster& actual, int tolerance = 0);

// One decode of a stream: whether it aborted and the picture it left.
struct Decoding {
  bool aborted = false;
  Raster picture;
};
using StreamDecoder = std::function<Decoding(toolkit::TStream& stream)>;

// Decodes through VUdezaZeDE::LoadFromStreamAs(stream, id) into one bitmap
// that every call of the returned decoder reuses (so "decode twice" decodes
// over the previous picture), alpha included.
StreamDecoder ComponentDecoder(TIOFileTypeId id);

// Decodes `file` whole, trickled `chunk` bytes per read, cut to two thirds,
// and a second time: the trickled and repeated decodes must equal the whole
// one; the cut one must abort or equal it. Returns the whole decode.
Decoding ExpectDecodesEveryWay(const Bytes& file, const StreamDecoder& decode, int64_t chunk = 1);

}  // namespace snaphook::testing
