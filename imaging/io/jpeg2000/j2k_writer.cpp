// The JPEG 2000 writer: the bitmap into OpenJPEG's planes, then one encode
// to the stream. No exception leaves it; failures set the abort flag.

#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/io/codec_support.h"
#include "imaging/io/jpeg2000/iej2000.h"
#include "imaging/io/jpeg2000/j2k_session.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"

namespace snaphook {
namespace {

// OpenJPEG's default number of resolution levels.
constexpr int kDefaultResolutions = 6;
// Compression ratios above this buy nothing but a broken picture.
constexpr float kMostCompression = 10000;

// The code stream needs 2^(levels - 1) pixels on the shorter side.
int ResolutionsFor(int width, int height) {
  // Levels grow from 1 while the shorter side shifted right by the count is still at least 1, up
  // to 6. For 20 x 5: 5>>1 = 2 gives 2, 5>>2 = 1 gives 3, 5>>3 = 0 stops at 3, and 5 >= 2^(3-1). A
  // 1 x 1 picture gets 1 level.
  int levels = 1;
  while (levels < kDefaultResolutions && (std::min(width, height) >> levels) >= 1) ++levels;
  return levels;
}

// J2kRate is the coded size as a fraction of the raw size; OpenJPEG wants
// the compression ratio, and 0 for lossless.
float CompressionRatio(double rate) {
  // The negated test also sends NaN, along with 0, 1 and values outside the range, to lossless. A
  // rate of 0.05 gives 20; a rate of 0.00001 gives 100000, which is capped at 10000.
  if (!(rate > 0 && rate < 1)) return 0;
  return static_cast<float>(std::min<double>(1 / rate, kMostCompression));
}

void SetUpEncoder(opj_cparameters_t& parameters, const TIOParamsVals& params, int components, int width, int height) {
  opj_set_default_encoder_parameters(&parameters);
  // One quality layer whose size comes from the single ratio. irreversible = 0 selects the
  // reversible wavelet, and the component transform is used only for three components.
  // J2kProgression values other than 0 and 1 keep OpenJPEG's default order.
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_rates[0] = CompressionRatio(params.J2kRate);
  parameters.irreversible = 0;
  parameters.tcp_mct = components == 3 ? 1 : 0;
  parameters.numresolution = ResolutionsFor(width, height);
  if (params.J2kProgression == 0) parameters.prog_order = OPJ_LRCP;
  if (params.J2kProgression == 1) parameters.prog_order = OPJ_RLCP;
}

j2k::Image CreateImage(int components, int width, int height, int precision) {
  // Room for three parts; callers pass 1 or 3 components, and the unused parts stay zero.
  std::array<opj_image_cmptparm_t, 3> parts{};
  for (int i = 0; i < components; ++i) {
    opj_image_cmptparm_t& part = parts[static_cast<size_t>(i)];
    part.dx = part.dy = 1;
    part.w = static_cast<OPJ_UINT32>(width);
    part.h = static_cast<OPJ_UINT32>(height);
    part.prec = static_cast<OPJ_UINT32>(precision);
    part.sgnd = 0;
  }
  j2k::Image image(opj_image_create(static_cast<OPJ_UINT32>(components), parts.data(),
                                    components == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (image) {
    // The picture area is set to start at the origin and span exactly the bitmap.
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
  }
  return image;
}

// Fills the planes row by row, reporting progress; a cancellation stops the
// filling and leaves the remaining rows black.
void FillPlanes(TIEBitmap& bitmap, opj_image_t& image, int precision, TIOProgressContext& progress,
                const TIOCodecAbort& abort) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const bool bilevel = bitmap.PixelLayout() == ieplBilevel;
  const int64_t maxval = (int64_t{1} << precision) - 1;
  std::array<OPJ_INT32, 256> scale{};
  // Maps 8-bit values onto the target precision. At 12 bits, 255 becomes 4095 and 128 becomes 128
  // * 4095 / 255 = 2055. At 1 bit, only 255 becomes 1.
  for (int v = 0; v < 256; ++v) scale[static_cast<size_t>(v)] = static_cast<OPJ_INT32>(v * maxval / 255);
  TIORowProgress rows(progress, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = bitmap.RowPointer(y);
    const size_t offset = static_cast<size_t>(y) * static_cast<size_t>(width);
    if (bilevel) {
      OPJ_INT32* grey = image.comps[0].data + offset;
      // Bilevel rows are packed most significant bit first, and each bit is stored as the sample 0
      // or 1, which fits the 1-bit precision Write sets.
      for (int x = 0; x < width; ++x) grey[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
    } else if (image.numcomps == 1) {
      OPJ_INT32* grey = image.comps[0].data + offset;
      for (int x = 0; x < width; ++x) {
        const int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
        // The weights add to 100, so white (255, 255, 255) gives 25500 / 100 = 255 and the index
        // never passes the table's end.
        grey[x] = scale[static_cast<size_t>((r * 21 + g * 71 + b * 8) / 100)];
      }
    } else {
      OPJ_INT32* red = image.comps[0].data + offset;
      OPJ_INT32* green = image.comps[1].data + offset;
      OPJ_INT32* blue = image.comps[2].data + offset;
      for (int x = 0; x < width; ++x) {
        // Bitmap rows hold blue, green, red; the planes are red, green, blue.
        blue[x] = scale[in[3 * x]];
        green[x] = scale[in[3 * x + 1]];
        red[x] = scale[in[3 * x + 2]];
      }
    }
    rows.Advance(y == 0 ? 0 : 1);
    if (abort.IsSet()) return;
  }
}

bool Encode(toolkit::TStream& target, opj_image_t& image, const opj_cparameters_t& settings, TJpeg2000Kind kind) {
  // A copy, because opj_setup_encoder takes a pointer to non-const parameters.
  opj_cparameters_t parameters = settings;
  j2k::Codec codec = j2k::MakeEncoder(kind == TJpeg2000Kind::kJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  // Declared before the stream, so the stream is destroyed first and the binding outlives it.
  j2k::StreamBinding binding(target);
  j2k::Stream stream = j2k::MakeOutputStream(binding);
  if (!codec || !stream) return false;
  if (!opj_setup_encoder(codec.get(), &parameters, &image)) return false;
  if (!opj_start_compress(codec.get(), &image, stream.get())) return false;
  if (!opj_encode(codec.get(), stream.get())) return false;
  if (!opj_end_compress(codec.get(), stream.get())) return false;
  // OpenJPEG may report success after a callback failed; the binding's flags are the only record
  // of a thrown or short write.
  return !binding.stream_raised && !binding.short_write;
}

void Write(toolkit::TStream& target, TIEBitmap& bitmap, TIOParamsVals& params, TJpeg2000Kind kind,
           TIOProgressContext& progress, TIOCodecAbort& abort) {
  const TIEPixelLayout layout = bitmap.PixelLayout();
  // A bilevel bitmap is always written as one 1-bit grey component, whatever the parameters asked
  // for; layouts other than ieplRGB24 are refused.
  if (layout == ieplBilevel) {
    params.BitsPerSample = 1;
    params.J2kColorSpace = 0;
  } else if (layout != ieplRGB24) {
    return abort.Set();
  }
  const int precision = params.BitsPerSample;
  if (precision < 1 || precision > 16 || params.J2kColorSpace > 2) return abort.Set();
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  if (width <= 0 || height <= 0) return abort.Set();

  // A J2kColorSpace of 0 gives grey; 1 and 2 both give three components.
  const int components = params.J2kColorSpace == 0 ? 1 : 3;
  j2k::Image image = CreateImage(components, width, height, precision);
  if (!image) return abort.Set();
  // A cancelled save still encodes what was filled, and reports the
  // cancellation.
  FillPlanes(bitmap, *image, precision, progress, abort);
  opj_cparameters_t parameters;
  SetUpEncoder(parameters, params, components, width, height);
  if (!Encode(target, *image, parameters, kind)) abort.Set();
}

}  // namespace

void WriteJpeg2000Stream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TJpeg2000Kind Kind,
                         TIOProgressContext& Progress) {
  RunWriterBoundary(Progress, [&](TIOCodecAbort& abort) { Write(Stream, Bitmap, Params, Kind, Progress, abort); });
}

}  // namespace snaphook
