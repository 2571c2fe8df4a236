// The WebP reader: still pictures (lossy, lossless, with or without alpha)
// through libwebp's advanced decoding API, animations through the animation
// decoder, of which the first frame is the picture. Alpha goes to the mask.
// libwebp sees one buffer holding the whole file; nothing it is given is
// read past the bytes that arrived.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>

#include "imaging/io/codec_picture.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/webp/webp_codec.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "imaging/view/ieview.h"

namespace snaphook {

namespace webp {

std::vector<uint8_t> ReadRiffFile(toolkit::TStream& stream) {
  constexpr size_t kRiffHeader = 8;
  const int64_t available = std::max<int64_t>(stream.Size() - stream.Position(), 0);
  std::vector<uint8_t> bytes = ReadBytesUpTo(stream, std::min<uint64_t>(static_cast<uint64_t>(available), kRiffHeader));
  if (bytes.size() < kRiffHeader) return bytes;
  // The RIFF length counts what follows it; a file shorter than it claims
  // is read as far as it goes, and libwebp decides what that is worth.
  const uint64_t declared = uint64_t{bytes[4]} | uint64_t{bytes[5]} << 8 | uint64_t{bytes[6]} << 16 |
                            uint64_t{bytes[7]} << 24;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(available), kRiffHeader + declared));
  bytes.resize(wanted);
  bytes.resize(kRiffHeader + ReadUpTo(stream, bytes.data() + kRiffHeader, wanted - kRiffHeader));
  return bytes;
}

}  // namespace webp

namespace {

// WebP's lossless coding can describe the largest picture the format allows
// (16383 x 16383) in a few dozen bytes (prefix codes of one symbol cost no
// bits), so no density test can tell a bomb from a flat picture; the guard
// keeps its side and budget tests, and the format's 14-bit sides bound it.
constexpr uint64_t kMostPixelsPerByte = uint64_t{16383} * 16383;

void DescribeFile(const WebPBitstreamFeatures& features, TIOParamsVals& params) {
  params.Width = features.width;
  params.Height = features.height;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = features.has_alpha ? 4 : 3;
  params.DpiX = ScreenDpiX();
  params.DpiY = ScreenDpiY();
  params.FreeColorMap();
  params.WebpLossless = features.format == 2;
}

// Blue, green, red, alpha rows (`stride` bytes apart) into bitmap and mask.
void SplitBgra(const uint8_t* bgra, size_t stride, TIEBitmap& bitmap, TIEMask* mask) {
  for (int y = 0; y < bitmap.Height(); ++y)
    SplitBgraRow(bgra + stride * static_cast<size_t>(y), bitmap.Width(), bitmap.RowPointer(y),
                 mask ? mask->RowPointer(y) : nullptr);
}

// A heap bitmap holds its rows in one block (bottom-up): libwebp writes
// straight into it through a negative stride. Other locations reach their
// rows through a window, so the picture is decoded aside and copied.
bool DecodeOpaqueInPlace(TIEBitmap& bitmap, WebPDecoderConfig& config) {
  const int height = bitmap.Height();
  uint8_t* top = bitmap.RowPointer(0);
  uint8_t* bottom = bitmap.RowPointer(height - 1);
  const int64_t row_bytes = bitmap.RowBytes();
  if (bitmap.Location() != ieblMemory || top - bottom != row_bytes * (height - 1)) return false;
  config.output.colorspace = MODE_BGR;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = top;
  config.output.u.RGBA.stride = -static_cast<int>(row_bytes);
  config.output.u.RGBA.size = static_cast<size_t>(row_bytes) * static_cast<size_t>(height);
  return true;
}

bool DecodeStill(const std::vector<uint8_t>& data, const WebPBitstreamFeatures& features, TIOCodecReadCall& call) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  const int width = features.width;
  const int height = features.height;
  ReuseOrAllocate(call.Bitmap, width, height, ieplRGB24);
  TIEMask* mask = features.has_alpha ? PrepareAlphaMask(call, width, height) : nullptr;
  if (!features.has_alpha && DecodeOpaqueInPlace(call.Bitmap, config))
    return WebPDecode(data.data(), data.size(), &config) == VP8_STATUS_OK;

  const size_t stride = static_cast<size_t>(width) * 4;
  std::unique_ptr<uint8_t[]> bgra(new uint8_t[stride * static_cast<size_t>(height)]);
  config.output.colorspace = MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = bgra.get();
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = stride * static_cast<size_t>(height);
  const bool decoded = WebPDecode(data.data(), data.size(), &config) == VP8_STATUS_OK;
  if (decoded) SplitBgra(bgra.get(), stride, call.Bitmap, mask);
  return decoded;
}

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The canvas after the first frame (frames may cover part of it and blend).
bool DecodeFirstFrame(const std::vector<uint8_t>& data, const WebPBitstreamFeatures& features,
                      TIOCodecReadCall& call) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData webp_data{data.data(), data.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&webp_data, &options));
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return false;
  if (static_cast<int>(info.canvas_width) != features.width || static_cast<int>(info.canvas_height) != features.height)
    return false;
  call.Count = static_cast<int32_t>(info.frame_count);
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr) return false;
  ReuseOrAllocate(call.Bitmap, features.width, features.height, ieplRGB24);
  TIEMask* mask = features.has_alpha ? PrepareAlphaMask(call, features.width, features.height) : nullptr;
  SplitBgra(canvas, static_cast<size_t>(features.width) * 4, call.Bitmap, mask);
  return true;
}

}  // namespace

void ReadWebp(TIOCodecReadCall& call) {
  RunReaderBoundary(call.Progress, [&](TIOCodecAbort& abort) {
    const std::vector<uint8_t> data = webp::ReadRiffFile(call.Stream);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) return abort.Set();
    DescribeFile(features, *call.Params);
    call.Count = 1;
    if (call.ParamsOnly) return;
    if (!DeclaredPictureIsPlausible(features.width, features.height, static_cast<int64_t>(data.size()),
                                    kMostPixelsPerByte, call.MaxPixels)) {
      return abort.Set();
    }
    TIORowProgress progress(call.Progress, 1);
    const bool decoded = features.has_animation ? DecodeFirstFrame(data, features, call)
                                                : DecodeStill(data, features, call);
    if (!decoded) return abort.Set();
    progress.Advance();
  });
}

}  // namespace snaphook
