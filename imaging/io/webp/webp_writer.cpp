// The WebP writer: libwebp's encoder fed with ARGB rows built from the
// bitmap (true colour or two colours) and the mask.

#include <webp/encode.h>

#include <algorithm>

#include "imaging/io/codec_picture.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/webp/webp_codec.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"

namespace snaphook {

namespace {

// Owns one WebPPicture, which is initialised on construction and freed on destruction together
// with the ARGB buffer WebPPictureAlloc gives it; copying is deleted so that the free runs once.
class Picture {
public:
  Picture() { WebPPictureInit(&picture_); }
  ~Picture() { WebPPictureFree(&picture_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  WebPPicture* operator->() { return &picture_; }
  WebPPicture* get() { return &picture_; }

private:
  WebPPicture picture_;
};

// The state the writer callback reaches through custom_ptr: the target stream and whether one of
// its writes threw.
struct Sink {
  toolkit::TStream& stream;
  bool failed = false;
};

// Called by libwebp with each piece of the file; nothing may be thrown
// through the C library, so a failed write is carried out as a flag.
int WriteToStream(const uint8_t* data, size_t size, const WebPPicture* picture) {
  Sink& sink = *static_cast<Sink*>(picture->custom_ptr);
  try {
    sink.stream.WriteBuffer(data, static_cast<int64_t>(size));
    return 1;
  } catch (...) {
    // Any exception from the stream is caught and recorded here, and the 0 reports the failed
    // write to libwebp.
    sink.failed = true;
    return 0;
  }
}

// Packs every pixel into one word, alpha << 24 | red << 16 | green << 8 | blue, reading the RGB24
// bytes as blue, green, red; alpha is the mask byte, or 255 without a mask. Other layouts give
// false before anything is written.
bool FillArgb(TIEBitmap& bitmap, TIEMask* mask, WebPPicture& picture) {
  const int width = bitmap.Width();
  const TIEPixelLayout layout = bitmap.PixelLayout();
  if (layout != ieplRGB24 && layout != ieplBilevel) return false;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.RowPointer(y);
    const uint8_t* alpha = mask ? mask->RowPointer(y) : nullptr;
    uint32_t* out = picture.argb + static_cast<size_t>(y) * static_cast<size_t>(picture.argb_stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t a = alpha ? alpha[x] : 255u;
      if (layout == ieplRGB24) {
        const uint8_t* p = row + static_cast<size_t>(x) * 3;
        out[x] = a << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
      } else {
        // Bilevel pixels are read most significant bit first: x = 10 is byte 1, bit 5. A set bit
        // becomes white and a clear one black.
        const bool white = (row[x >> 3] >> (7 - (x & 7))) & 1;
        out[x] = a << 24 | (white ? 0xFFFFFFu : 0u);
      }
    }
  }
  return true;
}

bool Encode(TIOCodecWriteCall& call) {
  TIEBitmap& bitmap = call.Bitmap;
  const TIOParamsVals& params = *call.Params;
  // Sizes that PlausibleDimensions rejects or that exceed WEBP_MAX_DIMENSION are refused before
  // anything is allocated.
  if (!PlausibleDimensions(bitmap.Width(), bitmap.Height()) || bitmap.Width() > WEBP_MAX_DIMENSION ||
      bitmap.Height() > WEBP_MAX_DIMENSION) {
    return false;
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) return false;
  config.lossless = params.WebpLossless ? 1 : 0;
  // Parameters out of range are clamped instead of failing validation: quality 150 becomes 100,
  // and method -1 becomes 0.
  config.quality = static_cast<float>(std::clamp(params.WebpQuality, 0, 100));
  config.method = std::clamp(params.WebpMethod, 0, 6);
  // Lossless means every sample back as it was, under transparent pixels too.
  config.exact = config.lossless;
  if (!WebPValidateConfig(&config)) return false;

  Picture picture;
  picture->use_argb = 1;
  picture->width = bitmap.Width();
  picture->height = bitmap.Height();
  if (!WebPPictureAlloc(picture.get())) return false;
  // The mask is used only when UsableAlphaMask accepts it for this bitmap; otherwise every pixel
  // is opaque.
  TIEMask* mask = UsableAlphaMask(call.Mask, bitmap) ? call.Mask : nullptr;
  if (!FillArgb(bitmap, mask, *picture.get())) return false;

  Sink sink{call.Stream};
  picture->writer = WriteToStream;
  picture->custom_ptr = &sink;
  TIORowProgress progress(call.Progress, 1);
  // The result needs both tests, because a write that threw is also recorded in the flag.
  const bool encoded = WebPEncode(&config, picture.get()) != 0 && !sink.failed;
  progress.Advance();
  return encoded;
}

}  // namespace

// Failures returned by Encode and exceptions thrown from it both end in abort.Set.
void WriteWebp(TIOCodecWriteCall& call) {
  TIOCodecAbort abort(call.Progress);
  try {
    if (!Encode(call)) abort.Set();
  } catch (...) {
    abort.Set();
  }
}

}  // namespace snaphook
