// The JPEG 2000 reader: OpenJPEG decodes the whole picture into one int32
// plane per component; the planes become 8-bit rows of the bitmap here.
// Everything runs inside the reader boundary, and no OpenJPEG callback lets
// an exception through, so the reader reports failure through the abort
// flag only.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/io/codec_picture.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/jpeg2000/iej2000.h"
#include "imaging/io/jpeg2000/j2k_probe.h"
#include "imaging/io/jpeg2000/j2k_session.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/view/ieview.h"

namespace snaphook {
namespace {

// A code stream can describe a large flat area with very few bytes (an empty
// packet is one byte per resolution level, whatever the size of the
// precinct), so the bound is loose: one byte for every 64 Ki samples. It
// still refuses the SIZ marker of a few hundred bytes that declares
// gigapixels.
constexpr uint64_t kMostSamplesPerByte = uint64_t{1} << 16;

// OpenJPEG keeps a record of about 700 bytes per tile-component from the
// header on; a code stream has at most 65535 tiles.
constexpr uint64_t kMostTiles = 65535;
constexpr uint64_t kMostTileComponents = uint64_t{1} << 18;

// Precisions above this are scaled arithmetically instead of by table.
constexpr int kMaxTablePrecision = 16;

std::atomic<int> g_decoder_threads{1};

enum class ColourModel { kGrey, kRgb, kYCbCr };

struct Geometry {
  int64_t x0 = 0;
  int64_t y0 = 0;
  int width = 0;
  int height = 0;
};

struct Layout {
  ColourModel model = ColourModel::kGrey;
  std::array<int, 3> components{};  // indexes into the image's components
  int count = 0;                    // 1 (grey) or 3
};

// Which components carry the picture, by the colour space OpenJPEG reports
// after decoding. Raw code streams and JP2 files with an ICC profile (or an
// unknown enumerated space) come without a usable one: they are grey with
// one or two components (the second is alpha) and RGB with three or more.
bool ChooseLayout(const opj_image_t& image, Layout& layout) {
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: layout.model = ColourModel::kGrey; break;
    case OPJ_CLRSPC_SRGB: layout.model = ColourModel::kRgb; break;
    case OPJ_CLRSPC_SYCC: layout.model = ColourModel::kYCbCr; break;
    case OPJ_CLRSPC_UNSPECIFIED:
    case OPJ_CLRSPC_UNKNOWN: layout.model = image.numcomps >= 3 ? ColourModel::kRgb : ColourModel::kGrey; break;
    default: return false;  // CMYK, e-YCC
  }
  const int wanted = layout.model == ColourModel::kGrey ? 1 : 3;
  layout.count = 0;
  for (OPJ_UINT32 k = 0; k < image.numcomps && layout.count < wanted; ++k) {
    if (image.comps[k].alpha == 0) layout.components[layout.count++] = static_cast<int>(k);
  }
  return layout.count == wanted;
}

// 2^precision - 1 as the largest sample.
int64_t MaxSample(int precision) { return (int64_t{1} << precision) - 1; }

// One component on its way to 8-bit samples: where each picture pixel takes
// its sample from, and how the sample is scaled.
class ComponentRows {
public:
  ComponentRows(const opj_image_comp_t& comp, const Geometry& picture)
      : data_(comp.data),
        width_(static_cast<int64_t>(comp.w)),
        precision_(static_cast<int>(comp.prec)),
        lift_(comp.sgnd ? int64_t{1} << (comp.prec - 1) : 0),
        max_(MaxSample(static_cast<int>(comp.prec))) {
    aligned_ = comp.dx == 1 && comp.dy == 1 && comp.x0 == picture.x0 && comp.y0 == picture.y0 &&
               comp.w == static_cast<OPJ_UINT32>(picture.width) && comp.h == static_cast<OPJ_UINT32>(picture.height);
    // Picture pixels before a component's first sample (an odd offset with
    // subsampling) have none: they are black, as in the reference decoder.
    rows_.resize(static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
      rows_[static_cast<size_t>(y)] = SampleIndex(picture.y0 + y, comp.dy, comp.y0, comp.h);
    }
    if (!aligned_) {
      columns_.resize(static_cast<size_t>(picture.width));
      for (int x = 0; x < picture.width; ++x) {
        columns_[static_cast<size_t>(x)] = static_cast<int32_t>(SampleIndex(picture.x0 + x, comp.dx, comp.x0, comp.w));
      }
    }
    if (precision_ <= kMaxTablePrecision) {
      scale_.resize(static_cast<size_t>(max_) + 1);
      for (int64_t v = 0; v <= max_; ++v) scale_[static_cast<size_t>(v)] = static_cast<uint8_t>(v * 255 / max_);
    }
  }

  // Unsigned 8-bit samples at full size: the plane's values are the bytes.
  bool IsPlain8Bit() const { return aligned_ && precision_ == 8 && lift_ == 0; }
  // Only for IsPlain8Bit components, whose rows all exist.
  const OPJ_INT32* PlaneRow(int y) const { return data_ + rows_[static_cast<size_t>(y)] * width_; }

  // Row y of the picture as 8-bit samples.
  void ScaleRow(int y, uint8_t* out, int count) const {
    const int64_t row_index = rows_[static_cast<size_t>(y)];
    if (row_index < 0) {
      std::memset(out, 0, static_cast<size_t>(count));
      return;
    }
    const OPJ_INT32* row = data_ + row_index * width_;
    if (aligned_) {
      for (int x = 0; x < count; ++x) out[x] = Scale(row[x]);
    } else {
      for (int x = 0; x < count; ++x) {
        const int32_t column = columns_[static_cast<size_t>(x)];
        out[x] = column < 0 ? 0 : Scale(row[column]);
      }
    }
  }

private:
  // The sample covering a picture position, or -1 where the component has
  // none (before its first sample; past its last one, which only damaged
  // geometry could ask for, the last sample stands).
  static int64_t SampleIndex(int64_t position, OPJ_UINT32 step, OPJ_UINT32 first, OPJ_UINT32 count) {
    const int64_t index = position / static_cast<int64_t>(step) - static_cast<int64_t>(first);
    if (index < 0) return -1;
    return std::min<int64_t>(index, static_cast<int64_t>(count) - 1);
  }

  uint8_t Scale(OPJ_INT32 value) const {
    const int64_t v = std::clamp<int64_t>(int64_t{value} + lift_, 0, max_);
    if (!scale_.empty()) return scale_[static_cast<size_t>(v)];
    return static_cast<uint8_t>(v * 255 / max_);
  }

  const OPJ_INT32* data_;
  int64_t width_;
  int precision_;
  int64_t lift_;
  int64_t max_;
  bool aligned_ = false;
  std::vector<int64_t> rows_;
  std::vector<int32_t> columns_;
  std::vector<uint8_t> scale_;
};

uint8_t Clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Rows of 8-bit samples of up to three components into blue, green, red.
void CombineRow(ColourModel model, const std::array<std::vector<uint8_t>, 3>& samples, uint8_t* bgr, int width) {
  switch (model) {
    case ColourModel::kGrey: {
      const uint8_t* grey = samples[0].data();
      for (int x = 0; x < width; ++x) bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = grey[x];
      break;
    }
    case ColourModel::kRgb: {
      const uint8_t* r = samples[0].data();
      const uint8_t* g = samples[1].data();
      const uint8_t* b = samples[2].data();
      for (int x = 0; x < width; ++x) {
        bgr[3 * x] = b[x];
        bgr[3 * x + 1] = g[x];
        bgr[3 * x + 2] = r[x];
      }
      break;
    }
    case ColourModel::kYCbCr: {
      const TJpeg2000YCbCrTables& t = Jpeg2000YCbCrTables();
      const uint8_t* luma = samples[0].data();
      const uint8_t* cb = samples[1].data();
      const uint8_t* cr = samples[2].data();
      for (int x = 0; x < width; ++x) {
        const int y = luma[x];
        bgr[3 * x] = Clamp8(y + t.BlueFromCb[cb[x]]);
        bgr[3 * x + 1] = Clamp8(y + t.GreenFromCb[cb[x]] + t.GreenFromCr[cr[x]]);
        bgr[3 * x + 2] = Clamp8(y + t.RedFromCr[cr[x]]);
      }
      break;
    }
  }
}

// Grey and RGB pictures of unsigned 8-bit, unsubsampled components (the
// common case) go from the planes to the bitmap in one pass.
void Plain8BitRow(ColourModel model, const std::vector<ComponentRows>& comps, int y, uint8_t* bgr, int width) {
  if (model == ColourModel::kGrey) {
    const OPJ_INT32* grey = comps[0].PlaneRow(y);
    for (int x = 0; x < width; ++x) bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = Clamp8(grey[x]);
    return;
  }
  const OPJ_INT32* r = comps[0].PlaneRow(y);
  const OPJ_INT32* g = comps[1].PlaneRow(y);
  const OPJ_INT32* b = comps[2].PlaneRow(y);
  for (int x = 0; x < width; ++x) {
    bgr[3 * x] = Clamp8(b[x]);
    bgr[3 * x + 1] = Clamp8(g[x]);
    bgr[3 * x + 2] = Clamp8(r[x]);
  }
}

void PackBilevelRow(const uint8_t* grey, uint8_t* bits, int width) {
  std::memset(bits, 0, static_cast<size_t>(width + 7) / 8);
  for (int x = 0; x < width; ++x) {
    if (grey[x] != 0) bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

bool ComponentsUsable(const opj_image_t& image, const Layout& layout) {
  for (int i = 0; i < layout.count; ++i) {
    const opj_image_comp_t& comp = image.comps[layout.components[static_cast<size_t>(i)]];
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 || comp.prec < 1 ||
        comp.prec > 31) {
      return false;
    }
  }
  return true;
}

void ConvertPicture(const opj_image_t& image, const Layout& layout, const Geometry& picture, bool bilevel,
                    TIEBitmap& bitmap, TIOProgressContext& progress, TIOCodecAbort& abort) {
  std::vector<ComponentRows> comps;
  comps.reserve(static_cast<size_t>(layout.count));
  for (int i = 0; i < layout.count; ++i) comps.emplace_back(image.comps[layout.components[static_cast<size_t>(i)]], picture);
  const bool plain = layout.model != ColourModel::kYCbCr &&
                     std::all_of(comps.begin(), comps.end(), [](const ComponentRows& c) { return c.IsPlain8Bit(); });

  ReuseOrAllocate(bitmap, picture.width, picture.height, bilevel ? ieplBilevel : ieplRGB24);
  std::array<std::vector<uint8_t>, 3> samples;
  if (!plain) {
    for (int i = 0; i < layout.count; ++i) samples[static_cast<size_t>(i)].resize(static_cast<size_t>(picture.width));
  }
  TIORowProgress rows(progress, picture.height);
  int y = 0;
  for (; y < picture.height; ++y) {
    uint8_t* out = bitmap.RowPointer(y);
    if (plain) {
      Plain8BitRow(layout.model, comps, y, out, picture.width);
    } else {
      for (int i = 0; i < layout.count; ++i) {
        comps[static_cast<size_t>(i)].ScaleRow(y, samples[static_cast<size_t>(i)].data(), picture.width);
      }
      if (bilevel)
        PackBilevelRow(samples[0].data(), out, picture.width);
      else
        CombineRow(layout.model, samples, out, picture.width);
    }
    // Reports y * 100 / height after row y: the last report is below 100.
    rows.Advance(y == 0 ? 0 : 1);
    if (abort.IsSet()) {
      ++y;
      break;
    }
  }
  for (; y < picture.height; ++y) std::memset(bitmap.RowPointer(y), 0, static_cast<size_t>(bitmap.RowBytes()));
}

struct ReadRequest {
  TIEBitmap& bitmap;
  TIOParamsVals& params;
  bool params_only;
  TIOProgressContext& progress;
  uint64_t max_pixels;
};

void Describe(const opj_image_t& image, const Layout& layout, const Geometry& picture, TIOParamsVals& params) {
  params.Width = picture.width;
  params.Height = picture.height;
  params.BitsPerSample = static_cast<int32_t>(image.comps[layout.components[0]].prec);
  params.SamplesPerPixel = layout.count;
  params.DpiX = ScreenDpiX();
  params.DpiY = ScreenDpiY();
  params.FreeColorMap();
}

// The size guard, on the SIZ marker before OpenJPEG reads it: OpenJPEG
// allocates its tile and tile-component records while it reads the header
// and every component plane when it decodes.
bool DeclaredSizeIsPlausible(const TCodeStreamSize& size, int64_t bytes_available, uint64_t max_pixels) {
  if (size.Width > uint64_t{INT32_MAX} || size.Height > uint64_t{INT32_MAX} || size.Components == 0 ||
      !DeclaredPictureIsPlausible(static_cast<int64_t>(size.Width), static_cast<int64_t>(size.Height),
                                  bytes_available, kMostSamplesPerByte, max_pixels)) {
    return false;
  }
  const uint64_t samples = size.Width * size.Height * size.Components;
  if (samples > kAlwaysDecodedPixels && samples / kMostSamplesPerByte > static_cast<uint64_t>(bytes_available)) {
    return false;
  }
  // Every tile-component takes at least one byte of packet data.
  const uint64_t tile_components = size.Tiles * size.Components;
  return size.Tiles <= kMostTiles && tile_components <= kMostTileComponents &&
         tile_components <= static_cast<uint64_t>(std::max<int64_t>(bytes_available, 0));
}

void Decode(TJpeg2000Kind kind, const ReadRequest& request, toolkit::TStream& source, TIOCodecAbort& abort) {
  j2k::StreamBinding binding(source);
  const int64_t bytes_available = source.Size() - binding.base;
  const std::optional<TCodeStreamSize> declared = ReadCodeStreamSize(source, kind);
  if (!declared || !DeclaredSizeIsPlausible(*declared, bytes_available, request.max_pixels)) return abort.Set();
  const OPJ_CODEC_FORMAT format = kind == TJpeg2000Kind::kJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
  j2k::Codec codec = j2k::MakeDecoder(format);
  j2k::Stream stream = j2k::MakeInputStream(binding);
  if (!codec || !stream) return abort.Set();
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return abort.Set();
  // A whole picture must be whole: a code stream that ends early is refused
  // rather than shown half decoded.
  if (!request.params_only) opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
  const int threads = Jpeg2000DecoderThreads();
  if (threads > 1) opj_codec_set_threads(codec.get(), threads);

  opj_image_t* header = nullptr;
  const bool header_read = opj_read_header(stream.get(), codec.get(), &header);
  j2k::Image image(header);
  if (!header_read || !image || image->numcomps == 0 || binding.stream_raised) return abort.Set();
  // OpenJPEG read the marker the guard passed.
  if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->x1 - image->x0 != declared->Width ||
      image->y1 - image->y0 != declared->Height) {
    return abort.Set();
  }
  const Geometry picture{image->x0, image->y0, static_cast<int>(declared->Width),
                         static_cast<int>(declared->Height)};

  // The colour space (and the palette's expansion) is known only after a
  // decode. The corner area that holds one sample of every component (1 x 1
  // unless components are subsampled; OpenJPEG refuses an area with no
  // sample of a component) costs one code block per component.
  if (request.params_only) {
    OPJ_UINT32 step_x = 1, step_y = 1;
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k) {
      step_x = std::max(step_x, image->comps[k].dx);
      step_y = std::max(step_y, image->comps[k].dy);
    }
    const auto x1 = static_cast<OPJ_INT32>(std::min<int64_t>(image->x1, int64_t{image->x0} + step_x));
    const auto y1 = static_cast<OPJ_INT32>(std::min<int64_t>(image->y1, int64_t{image->y0} + step_y));
    if (!opj_set_decode_area(codec.get(), image.get(), static_cast<OPJ_INT32>(image->x0),
                             static_cast<OPJ_INT32>(image->y0), x1, y1)) {
      return abort.Set();
    }
  }
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()) ||
      binding.stream_raised) {
    return abort.Set();
  }
  Layout layout;
  if (!ChooseLayout(*image, layout)) return abort.Set();
  Describe(*image, layout, picture, request.params);
  // The planes of a parameter read hold the corner area only.
  if (request.params_only) return;
  if (!ComponentsUsable(*image, layout)) return abort.Set();

  const bool bilevel = layout.count == 1 && request.params.BitsPerSample == 1;
  ConvertPicture(*image, layout, picture, bilevel, request.bitmap, request.progress, abort);
}

}  // namespace

void SetJpeg2000DecoderThreads(int threads) { g_decoder_threads = std::max(1, threads); }
int Jpeg2000DecoderThreads() { return g_decoder_threads; }

const TJpeg2000YCbCrTables& Jpeg2000YCbCrTables() {
  static const TJpeg2000YCbCrTables tables = [] {
    // The factors in single precision, from the BT.601 luma weights.
    constexpr float kRed = 0.299f, kGreen = 0.587f, kBlue = 0.114f;
    const float cr_to_red = 2 - 2 * kRed;
    const float cb_to_blue = 2 - 2 * kBlue;
    const float cr_to_green = kRed * cr_to_red / kGreen;
    const float cb_to_green = kBlue * cb_to_blue / kGreen;
    TJpeg2000YCbCrTables t{};
    for (int i = 0; i < 256; ++i) {
      const float d = static_cast<float>(i - 128);
      t.RedFromCr[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(cr_to_red * d));
      t.BlueFromCb[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(cb_to_blue * d));
      t.GreenFromCr[static_cast<size_t>(i)] = static_cast<int16_t>(-std::lround(cr_to_green * d));
      t.GreenFromCb[static_cast<size_t>(i)] = static_cast<int16_t>(-std::lround(cb_to_green * d));
    }
    return t;
  }();
  return tables;
}

void ReadJpeg2000Stream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                        TIOProgressContext& Progress, uint64_t MaxPixels) {
  RunReaderBoundary(Progress, [&](TIOCodecAbort& abort) {
    const std::optional<TJpeg2000Kind> kind = Jpeg2000KindOf(Stream);
    if (!kind) return abort.Set();
    Decode(*kind, ReadRequest{Bitmap, Params, ParamsOnly, Progress, MaxPixels}, Stream, abort);
  });
}

}  // namespace snaphook
