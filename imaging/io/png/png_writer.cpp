// The PNG writer. libpng's fatal errors come back from RunGuarded as false;
// the writer then sets the abort flag, releases everything and raises
// EInvalidGraphic, the one error the codec lets reach its callers.

#include <algorithm>
#include <cmath>
#include <memory>

#include <zlib.h>

#include "imaging/colour/colour_operations.h"
#include "imaging/convert/layout_conversion.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/png/png_pixels.h"
#include "imaging/io/png/png_session.h"
#include "imaging/io/png/pngfiltw.h"
#include "imaging/io/quantize/iequantizer.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "imaging/view/ieview.h"

namespace snaphook {
namespace {

enum class Output { kGrey1, kPalette, kRgb, kRgba };

// PngFilter 0, 1 and 2; any other value lets libpng choose per row.
constexpr int kFilters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_PAETH};

int FilterMask(uint8_t filter) { return filter < std::size(kFilters) ? kFilters[filter] : PNG_ALL_FILTERS; }

// The picture the rows come from: the caller's, or a converted copy.
struct WorkPicture {
  TIEBitmap* bitmap = nullptr;
  std::unique_ptr<TIEBitmap> copy;
};

std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap& source, TIEPixelLayout layout) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(&source);
  if (!SetPixelLayout(*copy, layout)) throw EInvalidGraphic(kPngWriteError);
  return copy;
}

// One bit per sample: a bilevel picture as it is, a two-colour picture
// through the two-colour reduction (darker colour 0), anything else through
// a dithered bilevel copy. Otherwise true colour.
WorkPicture ChooseWorkPicture(TIEBitmap& bitmap, const TIOParamsVals& params) {
  WorkPicture work;
  const TIEPixelLayout wanted = params.BitsPerSample == 1 ? ieplBilevel : ieplRGB24;
  if (bitmap.PixelLayout() == wanted) {
    work.bitmap = &bitmap;
    return work;
  }
  if (wanted == ieplBilevel) {
    TIEColorTriple colour0, colour1;
    work.copy = ReduceToTwoColours(bitmap, colour0, colour1);
  }
  if (!work.copy) work.copy = ConvertedCopy(bitmap, wanted);
  work.bitmap = work.copy.get();
  return work;
}

// A view's mask may be a 1-bit selection or left from another picture.
const TIEMask* UsableMask(const TIEMask* mask, const TIEBitmap& bitmap) {
  if (mask == nullptr || !mask->HasPixels() || mask->BitsPerPixel() != 8 || mask->Width() != bitmap.Width() ||
      mask->Height() != bitmap.Height() || mask->Full) {
    return nullptr;
  }
  return mask;
}

// The colour type comes from the picture actually written, never from the
// parameters alone: a bilevel work picture has only 1-bit rows to give.
Output ChooseOutput(const TIEBitmap& work, const TIOParamsVals& params, const TIEMask* mask) {
  if (work.PixelLayout() == ieplBilevel) return Output::kGrey1;
  if (params.SamplesPerPixel == 1) return Output::kPalette;
  return mask != nullptr ? Output::kRgba : Output::kRgb;
}

// Palette output: PngBackgroundColor first, then the quantizer's colours.
struct PaletteData {
  png_color entries[PNG_MAX_PALETTE_LENGTH] = {};
  int count = 0;
  std::unique_ptr<TIEQuantizer> quantizer;
};

void BuildPalette(TIEBitmap& work, const TIOParamsVals& params, PaletteData& palette) {
  const int bits = std::clamp(params.BitsPerSample, 1, 8);
  const int colours = 1 << bits;
  TIEColorTriple quantized[PNG_MAX_PALETTE_LENGTH] = {};
  palette.quantizer = std::make_unique<TIEQuantizer>(work, quantized, std::min(colours, 255));
  palette.count = std::min(colours + 1, PNG_MAX_PALETTE_LENGTH);
  const TIEColorTriple& background = params.PngBackgroundColor;
  palette.entries[0] = {background.r, background.g, background.b};
  for (int i = 1; i < palette.count; ++i) palette.entries[i] = {quantized[i - 1].r, quantized[i - 1].g, quantized[i - 1].b};
}

png_uint_32 PixelsPerMetre(int32_t dpi, int screen_dpi) {
  const double inch = dpi > 0 ? dpi : screen_dpi;
  return static_cast<png_uint_32>(std::min(std::nearbyint(inch * 100 / 2.54), double{PNG_UINT_31_MAX}));
}

struct WriteJob {
  TIEBitmap& work;
  const TIOParamsVals& params;
  const TIEMask* mask;
  Output output;
  const PaletteData& palette;
  uint8_t* buffer;  // one row of palette indexes or blue, green, red, alpha
};

// Holds no object with a destructor: libpng may long-jump out of it.
int Configure(png_structp png, png_infop info, const WriteJob& job) {
  static constexpr int kColorType[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB,
                                       PNG_COLOR_TYPE_RGB_ALPHA};
  const int index = static_cast<int>(job.output);
  const TIOParamsVals& params = job.params;
  png_set_IHDR(png, info, static_cast<png_uint_32>(job.work.Width()), static_cast<png_uint_32>(job.work.Height()),
               job.output == Output::kGrey1 ? 1 : 8, kColorType[index],
               params.PngInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color_16 background{};
  const TIEColorTriple& colour = params.PngBackgroundColor;
  if (job.output == Output::kPalette) {
    png_set_PLTE(png, info, job.palette.entries, job.palette.count);
    png_byte transparent = 0;
    if (job.mask != nullptr) png_set_tRNS(png, info, &transparent, 1, nullptr);
    background.index = 0;  // the entry that holds PngBackgroundColor
  } else if (job.output == Output::kGrey1) {
    background.gray = GrayOf(colour.r, colour.g, colour.b) >= 128 ? 1 : 0;
  } else {
    background.red = colour.r;
    background.green = colour.g;
    background.blue = colour.b;
  }
  png_set_bKGD(png, info, &background);
  png_set_pHYs(png, info, PixelsPerMetre(params.DpiX, ScreenDpiX()), PixelsPerMetre(params.DpiY, ScreenDpiY()),
               PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, FilterMask(params.PngFilter));
  png_set_compression_level(png, std::clamp(params.PngCompressionLevel, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION));
  png_set_bgr(png);
  png_write_info(png, info);
  return png_set_interlace_handling(png);
}

// Pixels are written as quantizer index + 1; with transparency every pixel
// that is not fully opaque becomes entry 0.
void PaletteRow(const WriteJob& job, const uint8_t* row, int y) {
  const uint8_t* alpha = job.mask != nullptr ? job.mask->RowPointer(y) : nullptr;
  for (int x = 0; x < job.work.Width(); ++x) {
    if (alpha != nullptr && alpha[x] != 255) {
      job.buffer[x] = 0;
      continue;
    }
    const TIEColorTriple pixel{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    job.buffer[x] = static_cast<uint8_t>(job.palette.quantizer->PaletteIndexOf(pixel) + 1);
  }
}

const uint8_t* RowToWrite(const WriteJob& job, int y) {
  const uint8_t* row = job.work.RowPointer(y);
  switch (job.output) {
    case Output::kPalette: PaletteRow(job, row, y); return job.buffer;
    case Output::kRgba: png::JoinBgra(row, job.mask->RowPointer(y), job.buffer, job.work.Width()); return job.buffer;
    default: return row;
  }
}

// Holds no object with a destructor: libpng may long-jump out of it.
void WriteRows(png_structp png, const WriteJob& job, int passes, TIOProgressContext& progress,
               const TIOCodecAbort& abort) {
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < job.work.Height(); ++y) {
      png_write_row(png, RowToWrite(job, y));
      progress.Advance();
      if (abort.IsSet()) return;
    }
  }
}

// False when libpng gave up.
[[nodiscard]] bool Encode(png::Session& session, const WriteJob& job, TIOProgressContext& progress,
                          const TIOCodecAbort& abort) {
  png_structp png = session.Png();
  int passes = 1;
  if (!png::RunGuarded(png, [&] { passes = Configure(png, session.Info(), job); })) return false;
  TIORowProgress rows(progress, int64_t{passes} * job.work.Height());
  if (!png::RunGuarded(png, [&] { WriteRows(png, job, passes, progress, abort); })) return false;
  if (abort.IsSet()) return true;  // cancelled or short write: the file stays without its end chunk
  return png::RunGuarded(png, [&] { png_write_end(png, nullptr); });
}

}  // namespace

void WritePngStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, const TIEMask* Mask,
                    TIOProgressContext& Progress) {
  TIOCodecAbort abort(Progress);
  bool written = false;
  try {
    WorkPicture work = ChooseWorkPicture(Bitmap, Params);
    const TIEMask* mask = UsableMask(Mask, *work.bitmap);
    const Output output = ChooseOutput(*work.bitmap, Params, mask);
    if (output == Output::kGrey1 || output == Output::kRgb) mask = nullptr;
    PaletteData palette;
    if (output == Output::kPalette) BuildPalette(*work.bitmap, Params, palette);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(work.bitmap->Width()) * 4 + 1]);
    const WriteJob job{*work.bitmap, Params, mask, output, palette, buffer.get()};
    png::StreamBinding binding{Stream, abort.Flag()};
    png::Session session(png::Session::Kind::kWrite, binding);
    written = session.Valid() && Encode(session, job, Progress, abort);
  } catch (...) {
    abort.Set();
    throw;
  }
  if (written) return;
  abort.Set();
  throw EInvalidGraphic(kPngWriteError);
}

}  // namespace snaphook
