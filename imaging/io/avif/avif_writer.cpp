// The AVIF writer: the bitmap (true colour or two colours) and the mask as
// 8-bit rows, libavif's RGB-to-YUV step to the depth asked for, and its
// encoder.

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "imaging/io/avif/avif_codec.h"
#include "imaging/io/codec_picture.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"

namespace snaphook {

namespace {

struct ImageDeleter {
  void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct EncoderDeleter {
  void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};

// Owns the buffer libavif's encoder writes into and frees it with avifRWDataFree when it leaves
// scope; copying is deleted so the buffer is freed exactly once.
class Output {
public:
  Output() = default;
  ~Output() { avifRWDataFree(&data_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  avifRWData* get() { return &data_; }

private:
  avifRWData data_ = AVIF_DATA_EMPTY;
};

// A mask that leaves every pixel opaque adds nothing but an alpha plane.
bool HasTransparency(TIEMask& mask) {
  for (int y = 0; y < mask.Height(); ++y) {
    const uint8_t* row = mask.RowPointer(y);
    if (std::any_of(row, row + mask.Width(), [](uint8_t a) { return a != 255; })) return true;
  }
  return false;
}

// Packs every bitmap row into 8-bit rows at row_bytes stride: three bytes per pixel, plus the mask
// byte as the fourth when a mask is given. RGB24 bytes go across in their stored order, the same
// BGR order the reader fills. Any layout other than RGB24 or bilevel returns false, and Encode
// then fails.
bool FillRows(TIEBitmap& bitmap, TIEMask* mask, uint8_t* pixels, size_t row_bytes) {
  const TIEPixelLayout layout = bitmap.PixelLayout();
  if (layout != ieplRGB24 && layout != ieplBilevel) return false;
  const int width = bitmap.Width();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.RowPointer(y);
    const uint8_t* alpha = mask ? mask->RowPointer(y) : nullptr;
    uint8_t* out = pixels + row_bytes * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x) {
      if (layout == ieplRGB24) {
        out[0] = row[3 * x];
        out[1] = row[3 * x + 1];
        out[2] = row[3 * x + 2];
      } else {
        // Bilevel rows hold eight pixels per byte, most significant bit first; for example, x = 10
        // reads bit 5 of byte 1. A set bit becomes white (255) and a clear bit black.
        const uint8_t value = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        out[0] = out[1] = out[2] = value;
      }
      if (alpha) out[3] = alpha[x];
      // The step matches rgb.rowBytes in Encode, which is width × 4 with a mask and width × 3
      // without.
      out += alpha ? 4 : 3;
    }
  }
  return true;
}

constexpr int kFullChromaQuality = 90;

// Quality 0..100 to AV1's quantizer 63..0.
int QuantizerOf(int quality) {
  // Out-of-range qualities are clamped first. For example, quality 75 gives 25 × 63 / 100 = 15.75,
  // which rounds to 16; quality 0 gives 63.
  return static_cast<int>(std::lround((100 - std::clamp(quality, 0, 100)) * AVIF_QUANTIZER_WORST_QUALITY / 100.0));
}

bool Encode(TIOCodecWriteCall& call) {
  TIEBitmap& bitmap = call.Bitmap;
  const TIOParamsVals& params = *call.Params;
  // Rejects implausible sizes before the image and the full-picture pixel buffer are allocated.
  if (!PlausibleDimensions(bitmap.Width(), bitmap.Height())) return false;
  const bool lossless = params.AvifQuality >= 100;
  // Any requested depth other than 10 or 12 is written at 8 bits.
  const int depth = params.AvifDepth == 10 || params.AvifDepth == 12 ? params.AvifDepth : 8;
  // Halved chroma caps what any quantizer can give back at sharp colour
  // edges (about 34 dB on a synthetic chart), so high qualities keep it whole.
  const bool full_chroma = params.AvifQuality >= kFullChromaQuality;
  std::unique_ptr<avifImage, ImageDeleter> image(
      avifImageCreate(static_cast<uint32_t>(bitmap.Width()), static_cast<uint32_t>(bitmap.Height()),
                      static_cast<uint32_t>(depth), full_chroma ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420));
  if (!image) return false;
  image->yuvRange = AVIF_RANGE_FULL;
  // Lossless AV1 keeps samples, so the colour must reach it untransformed.
  if (lossless) image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;

  // An alpha plane is written only when the mask is usable for this bitmap and at least one of its
  // pixels is below 255; otherwise the rows stay three bytes wide.
  TIEMask* mask = UsableAlphaMask(call.Mask, bitmap) && HasTransparency(*call.Mask) ? call.Mask : nullptr;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = mask ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.depth = 8;
  rgb.rowBytes = static_cast<uint32_t>(static_cast<size_t>(bitmap.Width()) * (mask ? 4 : 3));
  // Unlike the reader's bands, the whole picture is buffered before avifImageRGBToYUV converts it
  // to the chosen depth and chroma format.
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t{rgb.rowBytes} * static_cast<size_t>(bitmap.Height())]);
  rgb.pixels = pixels.get();
  if (!FillRows(bitmap, mask, pixels.get(), rgb.rowBytes)) return false;
  if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK) return false;

  std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
  if (!encoder) return false;
  const int quantizer = lossless ? AVIF_QUANTIZER_LOSSLESS : QuantizerOf(params.AvifQuality);
  // Setting min and max to the same value pins the quantizer; alpha is lossless at every quality.
  encoder->minQuantizer = encoder->maxQuantizer = quantizer;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  encoder->speed = std::clamp(params.AvifSpeed, AVIF_SPEED_SLOWEST, AVIF_SPEED_FASTEST);
  Output output;
  TIORowProgress progress(call.Progress, 1);
  if (avifEncoderWrite(encoder.get(), image.get(), output.get()) != AVIF_RESULT_OK) return false;
  // The encoded file reaches the stream only after avifEncoderWrite succeeds, in a single write,
  // so progress advances once.
  call.Stream.WriteBuffer(output.get()->data, static_cast<int64_t>(output.get()->size));
  progress.Advance();
  return true;
}

}  // namespace

void WriteAvif(TIOCodecWriteCall& call) {
  // Every failure, whether Encode returns false or throws, ends only in the abort flag; nothing is
  // rethrown.
  TIOCodecAbort abort(call.Progress);
  try {
    if (!Encode(call)) abort.Set();
  } catch (...) {
    abort.Set();
  }
}

}  // namespace snaphook
