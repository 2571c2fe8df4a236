// The BMP reader: headers into the parameters, pixels through the DIB
// unpacker into the bitmap. Every read goes through a sticky reader bounded
// by the image's extent; everything else runs inside the reader boundary.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/io/bmp/bmp_header.h"
#include "imaging/io/bmp/bmpfilt.h"
#include "imaging/io/codec_support.h"
#include "imaging/view/ieview.h"

namespace snaphook {

namespace {

using bmp::BmpHeaders;

// The densest data the size guard allows. Uncompressed rows hold 8 / bits
// pixels per byte at most. An RLE run describes at most 255 pixels in 2
// bytes; deltas and an early end of bitmap leave any number of pixels
// black for 4 or 2 bytes, which only a decompression bomb does at scale.
constexpr uint64_t kRlePixelsPerByte = 128;

uint64_t DensestPixelsPerByte(const BmpHeaders& headers) {
  const std::optional<gdi::DibCompression> compression = headers.DibCompressionOf();
  if (compression == gdi::DibCompression::kRle8 || compression == gdi::DibCompression::kRle4) return kRlePixelsPerByte;
  return headers.bits_per_pixel < 8 && headers.bits_per_pixel > 0 ? 8u / headers.bits_per_pixel : 1u;
}

struct SampleLayout {
  int bits;
  int32_t bits_per_sample;
  int32_t samples_per_pixel;
};

// What BitsPerSample and SamplesPerPixel report for each depth.
constexpr SampleLayout kSampleLayouts[] = {
    {1, 1, 1}, {2, 2, 1}, {4, 4, 1}, {8, 8, 1}, {16, 5, 3}, {24, 8, 3}, {32, 8, 3},
};

// Pixels per metre to dots per inch, halves to even; no positive value
// states no resolution.
int32_t DpiOf(int32_t pixels_per_metre, int32_t screen_dpi) {
  if (pixels_per_metre <= 0) return screen_dpi;
  return static_cast<int32_t>(std::nearbyint(pixels_per_metre / 100.0 * 2.54));
}

void DescribeFile(const BmpHeaders& headers, TIOParamsVals& params) {
  params.BmpHeaderKind = headers.kind;
  params.BmpCompression = headers.compression == bmp::kBiRle8 || headers.compression == bmp::kBiRle4 ? 1 : 0;
  params.Width = static_cast<int32_t>(std::clamp<int64_t>(headers.width, INT32_MIN, INT32_MAX));
  params.Height = static_cast<int32_t>(std::min<int64_t>(std::llabs(headers.height), INT32_MAX));
  params.BitsPerSample = headers.bits_per_pixel;
  params.SamplesPerPixel = 1;
  for (const SampleLayout& layout : kSampleLayouts) {
    if (layout.bits != headers.bits_per_pixel) continue;
    params.BitsPerSample = layout.bits_per_sample;
    params.SamplesPerPixel = layout.samples_per_pixel;
  }
  const bool core = headers.kind == ibhOS2v1;
  params.DpiX = DpiOf(core ? 0 : headers.x_pixels_per_metre, ScreenDpiX());
  params.DpiY = DpiOf(core ? 0 : headers.y_pixels_per_metre, ScreenDpiY());
  params.FreeColorMap();
  if (headers.palette.empty()) return;
  TIEColorTriple* map = params.AllocateColorMap(static_cast<int32_t>(headers.palette.size()));
  for (const gdi::DibColor& colour : headers.palette) *map++ = {colour.blue, colour.green, colour.red};
}

constexpr gdi::DibColor kBlack{0, 0, 0};
constexpr gdi::DibColor kWhite{255, 255, 255};

// 1-bit files of black and white load bilevel (1 = white); any other
// colour table keeps its colours in RGB24.
gdi::DibOutput OutputFor(const BmpHeaders& headers) {
  if (headers.bits_per_pixel != 1 || headers.palette.size() != 2) return gdi::DibOutput::kBgr24;
  if (headers.palette[0] == kBlack && headers.palette[1] == kWhite) return gdi::DibOutput::kPackedBits;
  if (headers.palette[0] == kWhite && headers.palette[1] == kBlack) return gdi::DibOutput::kPackedBitsInverted;
  return gdi::DibOutput::kBgr24;
}

class BitmapRows final : public gdi::DibRowSink {
public:
  BitmapRows(TIEBitmap& bitmap, TIOProgressContext& progress, TIOCodecAbort& abort, int32_t rows)
      : bitmap_(bitmap), progress_(progress, rows), abort_(abort) {}
  uint8_t* Row(int32_t y) override { return bitmap_.RowPointer(y); }
  bool RowDone() override {
    progress_.Advance();
    return !abort_.IsSet();
  }

private:
  TIEBitmap& bitmap_;
  TIORowProgress progress_;
  TIOCodecAbort& abort_;
};

// Where the pixels start, from the image's first byte: the stated offset,
// or right after the colour table when it is 0.
uint64_t PixelDataStart(const BmpHeaders& headers) {
  return headers.file.data_offset != 0 ? headers.file.data_offset : headers.headers_end;
}

struct Extent {
  int64_t start = 0;   // stream position of the file header
  uint64_t bytes = 0;  // bytes of the image from there
};

void ReadPixels(toolkit::TStream& stream, const Extent& extent, const BmpHeaders& headers, TIEBitmap& bitmap,
                TIOProgressContext& progress, TIOCodecAbort& abort, uint64_t max_pixels) {
  const std::optional<gdi::DibCompression> compression = headers.DibCompressionOf();
  if (!compression) {
    abort.Set();
    return;
  }
  gdi::DibFormat format;
  format.width = static_cast<int32_t>(std::clamp<int64_t>(headers.width, 0, INT32_MAX));
  format.height = static_cast<int32_t>(std::min<int64_t>(std::llabs(headers.height), INT32_MAX));
  format.top_down = headers.height < 0;
  format.bits_per_pixel = headers.bits_per_pixel;
  format.compression = *compression;
  format.masks = headers.masks;
  format.palette = headers.palette;
  const gdi::DibOutput output = OutputFor(headers);
  const uint64_t data_start = PixelDataStart(headers);
  if (!gdi::CanUnpackDib(format, output) || data_start >= extent.bytes ||
      !DeclaredPictureIsPlausible(format.width, format.height, static_cast<int64_t>(extent.bytes - data_start),
                                  DensestPixelsPerByte(headers), max_pixels)) {
    abort.Set();
    return;
  }
  bitmap.Allocate(format.width, format.height, output == gdi::DibOutput::kBgr24 ? ieplRGB24 : ieplBilevel);
  stream.SetPosition(extent.start + static_cast<int64_t>(data_start));
  toolkit::StreamStickyReader in(stream, extent.bytes - data_start);
  BitmapRows rows(bitmap, progress, abort, format.height);
  if (gdi::UnpackDib(in, format, output, rows) != gdi::DibUnpackResult::kComplete) abort.Set();
  in.SyncStream();
}

}  // namespace

void ReadBmpStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, int64_t Size, bool ParamsOnly,
                   TIOProgressContext& Progress, TIOParamsVals& Params, uint64_t MaxPixels) {
  RunReaderBoundary(Progress, [&](TIOCodecAbort& abort) {
    Extent extent;
    extent.start = Stream.Position();
    const int64_t left = std::max<int64_t>(Stream.Size() - extent.start, 0);
    extent.bytes = static_cast<uint64_t>(Size > 0 ? std::min(Size, left) : left);
    BmpHeaders headers;
    toolkit::StreamStickyReader in(Stream, extent.bytes);
    const bool complete = bmp::ReadBmpHeaders(in, headers);
    in.SyncStream();
    if (headers.file.type != bmp::kBmpSignature) {
      abort.Set();
      return;
    }
    DescribeFile(headers, Params);
    if (!complete || headers.width <= 0 || headers.height == 0) {
      abort.Set();
      return;
    }
    if (!ParamsOnly) ReadPixels(Stream, extent, headers, Bitmap, Progress, abort, MaxPixels);
  });
}

}  // namespace snaphook
