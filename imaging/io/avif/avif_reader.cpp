// The AVIF reader: libavif parses the container and decodes the first
// picture from one buffer holding the whole file; its YUV-to-RGB step takes
// every depth to 8 bits, and alpha goes to the mask.

#include <avif/avif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/io/avif/avif_codec.h"
#include "imaging/io/codec_picture.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "imaging/view/ieview.h"

namespace snaphook {

namespace {

// AV1 codes a flat 128 x 128 block it skips in a fraction of a bit, so a
// tiny file can declare a huge picture that is honestly that: no density
// test tells it from a bomb. The guard keeps its side and budget tests, and
// libavif's own size limit (below) stays in force.
constexpr uint64_t kMostPixelsPerByte = uint64_t{1} << 40;

struct DecoderDeleter {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};

std::vector<uint8_t> ReadRest(toolkit::TStream& stream) {
  const int64_t available = std::max<int64_t>(stream.Size() - stream.Position(), 0);
  return ReadBytesUpTo(stream, static_cast<uint64_t>(available));
}

void DescribeFile(const avifDecoder& decoder, TIOParamsVals& params) {
  const avifImage& image = *decoder.image;
  params.Width = static_cast<int32_t>(image.width);
  params.Height = static_cast<int32_t>(image.height);
  params.BitsPerSample = static_cast<int32_t>(image.depth);
  params.SamplesPerPixel = decoder.alphaPresent ? 4 : 3;
  params.DpiX = ScreenDpiX();
  params.DpiY = ScreenDpiY();
  params.FreeColorMap();
  params.AvifDepth = static_cast<int32_t>(image.depth);
}

// Rows converted at a time: a band's 8-bit rows stay in the cache between
// libavif's conversion and the copy into bitmap and mask, so no buffer of
// the picture's size is ever needed. Even, for 4:2:0 chroma rows.
constexpr uint32_t kBandRows = 64;
// Rows converted beyond each side of a band: the chroma upsampling filter
// reaches one chroma row (two picture rows) across, so the band's own rows
// come out as a conversion of the whole picture gives them.
constexpr uint32_t kBandMargin = 2;

// Rows [first, first + count) of `image` as a picture of their own: the
// same planes from a later row (`first` even). Never destroyed: it owns
// nothing.
avifImage BandOf(const avifImage& image, uint32_t first, uint32_t count) {
  avifImage band = image;
  const uint32_t chroma_first = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 ? first / 2 : first;
  band.height = count;
  if (band.yuvPlanes[AVIF_CHAN_Y]) band.yuvPlanes[AVIF_CHAN_Y] += size_t{first} * image.yuvRowBytes[AVIF_CHAN_Y];
  for (const int channel : {AVIF_CHAN_U, AVIF_CHAN_V})
    if (band.yuvPlanes[channel]) band.yuvPlanes[channel] += size_t{chroma_first} * image.yuvRowBytes[channel];
  if (band.alphaPlane) band.alphaPlane += size_t{first} * image.alphaRowBytes;
  band.imageOwnsYUVPlanes = AVIF_FALSE;
  band.imageOwnsAlphaPlane = AVIF_FALSE;
  return band;
}

// The picture as 8-bit blue, green, red (and alpha) rows, band by band,
// into bitmap and mask.
bool ConvertPicture(const avifImage& image, bool alpha, TIEBitmap& bitmap, TIEMask* mask) {
  const uint32_t width = image.width;
  const uint32_t height = image.height;
  const size_t channels = alpha ? 4 : 3;
  const size_t row_bytes = size_t{width} * channels;
  std::unique_ptr<uint8_t[]> rows(new uint8_t[row_bytes * (kBandRows + 2 * kBandMargin)]);
  for (uint32_t first = 0; first < height; first += kBandRows) {
    const uint32_t last = std::min(height, first + kBandRows);
    const uint32_t from = first >= kBandMargin ? first - kBandMargin : 0;
    const uint32_t to = std::min(height, last + kBandMargin);
    const avifImage band = BandOf(image, from, to - from);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &band);
    rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    rgb.rowBytes = static_cast<uint32_t>(row_bytes);
    rgb.pixels = rows.get();
    if (avifImageYUVToRGB(&band, &rgb) != AVIF_RESULT_OK) return false;
    for (uint32_t y = first; y < last; ++y) {
      const uint8_t* in = rows.get() + row_bytes * (y - from);
      uint8_t* out = bitmap.RowPointer(static_cast<int>(y));
      if (alpha)
        SplitBgraRow(in, static_cast<int>(width), out, mask ? mask->RowPointer(static_cast<int>(y)) : nullptr);
      else
        std::memcpy(out, in, row_bytes);
    }
  }
  return true;
}

}  // namespace

void ReadAvif(TIOCodecReadCall& call) {
  RunReaderBoundary(call.Progress, [&](TIOCodecAbort& abort) {
    const std::vector<uint8_t> data = ReadRest(call.Stream);
    std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
    if (!decoder) return abort.Set();
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    if (call.MaxPixels != 0)
      decoder->imageSizeLimit = static_cast<uint32_t>(std::min<uint64_t>(call.MaxPixels, decoder->imageSizeLimit));
    if (avifDecoderSetIOMemory(decoder.get(), data.data(), data.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK) {
      return abort.Set();
    }
    DescribeFile(*decoder, *call.Params);
    call.Count = decoder->imageCount;
    if (call.ParamsOnly) return;
    const uint32_t declared_width = decoder->image->width;
    const uint32_t declared_height = decoder->image->height;
    if (!DeclaredPictureIsPlausible(declared_width, declared_height, static_cast<int64_t>(data.size()),
                                    kMostPixelsPerByte, call.MaxPixels)) {
      return abort.Set();
    }
    TIORowProgress progress(call.Progress, 1);
    if (avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK) return abort.Set();
    const avifImage& image = *decoder->image;
    // The picture decoded must be the one the guard let through.
    if (image.width != declared_width || image.height != declared_height) return abort.Set();
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    const bool alpha = decoder->alphaPresent && image.alphaPlane != nullptr;
    ReuseOrAllocate(call.Bitmap, width, height, ieplRGB24);
    TIEMask* mask = alpha ? PrepareAlphaMask(call, width, height) : nullptr;
    if (!ConvertPicture(image, alpha, call.Bitmap, mask)) return abort.Set();
    progress.Advance();
  });
}

}  // namespace snaphook
