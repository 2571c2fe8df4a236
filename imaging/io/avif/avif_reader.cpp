// The AVIF reader: libavif parses the container and decodes the first
// picture from one buffer holding the whole file; its YUV-to-RGB step takes
// every depth to 8 bits, and alpha goes to the mask.

#include <avif/avif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/io/avif/avif_codec.h"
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
  std::vector<uint8_t> bytes(static_cast<size_t>(available));
  size_t have = 0;
  while (have < bytes.size()) {
    const int64_t n = stream.Read(bytes.data() + have, static_cast<int64_t>(bytes.size() - have));
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  bytes.resize(have);
  return bytes;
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

TIEMask* PrepareMask(TIOCodecReadCall& call, int width, int height) {
  if (call.NoAlphaMask) return nullptr;
  if (call.Mask == nullptr) call.Mask = new TIEMask;
  call.Mask->Allocate(width, height, 8);
  call.Mask->Fill(255);
  call.Mask->Full = false;
  return call.Mask;
}

void AllocatePicture(TIEBitmap& bitmap, int width, int height) {
  if (bitmap.Width() == width && bitmap.Height() == height && bitmap.PixelLayout() == ieplRGB24 &&
      bitmap.RowBytes() > 0) {
    bitmap.RemoveAlphaChannel();
    bitmap.SetFull(false);
    return;
  }
  bitmap.Allocate(width, height, ieplRGB24);
}

// An opaque picture into a heap bitmap, whose rows lie in one block
// bottom-up: libavif writes rows top-down with a positive stride only, so
// the picture goes into the block upside down and its rows are then
// swapped into place, which costs less than a picture-sized buffer.
bool ConvertInPlace(const avifImage& image, TIEBitmap& bitmap) {
  const int height = bitmap.Height();
  uint8_t* top = bitmap.RowPointer(0);
  uint8_t* bottom = bitmap.RowPointer(height - 1);
  const size_t row_bytes = static_cast<size_t>(bitmap.RowBytes());
  if (bitmap.Location() != ieblMemory || static_cast<size_t>(top - bottom) != row_bytes * static_cast<size_t>(height - 1))
    return false;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  rgb.format = AVIF_RGB_FORMAT_BGR;
  rgb.depth = 8;
  rgb.rowBytes = static_cast<uint32_t>(row_bytes);
  rgb.pixels = bottom;
  if (avifImageYUVToRGB(&image, &rgb) != AVIF_RESULT_OK) return false;
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* upper = bottom + row_bytes * static_cast<size_t>(y);
    std::swap_ranges(upper, upper + row_bytes, bottom + row_bytes * static_cast<size_t>(height - 1 - y));
  }
  return true;
}

// The picture as 8-bit blue, green, red (and alpha) rows in a buffer of its
// own, then into bitmap and mask.
bool ConvertThroughBuffer(const avifImage& image, bool alpha, TIEBitmap& bitmap, TIEMask* mask) {
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.depth = 8;
  const int width = bitmap.Width();
  const size_t channels = alpha ? 4 : 3;
  rgb.rowBytes = static_cast<uint32_t>(static_cast<size_t>(width) * channels);
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t{rgb.rowBytes} * static_cast<size_t>(bitmap.Height())]);
  rgb.pixels = pixels.get();
  if (avifImageYUVToRGB(&image, &rgb) != AVIF_RESULT_OK) return false;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* in = pixels.get() + size_t{rgb.rowBytes} * static_cast<size_t>(y);
    uint8_t* out = bitmap.RowPointer(y);
    if (!alpha) {
      std::memcpy(out, in, static_cast<size_t>(width) * 3);
      continue;
    }
    uint8_t* a = mask ? mask->RowPointer(y) : nullptr;
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      if (a) a[x] = in[3];
    }
  }
  return true;
}

bool ConvertPicture(const avifImage& image, bool alpha, TIEBitmap& bitmap, TIEMask* mask) {
  if (!alpha && ConvertInPlace(image, bitmap)) return true;
  return ConvertThroughBuffer(image, alpha, bitmap, mask);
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
    AllocatePicture(call.Bitmap, width, height);
    TIEMask* mask = alpha ? PrepareMask(call, width, height) : nullptr;
    if (!ConvertPicture(image, alpha, call.Bitmap, mask)) return abort.Set();
    progress.Advance();
  });
}

}  // namespace snaphook
