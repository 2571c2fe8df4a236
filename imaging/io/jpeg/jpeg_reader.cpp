// The JPEG reader: file description into the parameters, rows into the
// bitmap, markers into the marker list. Every libjpeg call runs under
// RunGuarded, and everything else under one catch-all: the reader reports
// failure through the abort flag only.

#include <cstdio>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "imaging/io/codec_support.h"
#include "imaging/io/jpeg/jpeg_common.h"
#include "imaging/io/jpeg/jpeg_errors.h"
#include "imaging/io/jpeg/jpeg_pixels.h"
#include "imaging/io/jpeg/jpeg_source.h"
#include "imaging/io/jpeg/jpegfilt.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/view/ieview.h"

namespace snaphook {
namespace {

// Real progressive files have a dozen scans; thousands of tiny ones only
// serve to make decoding take quadratic time.
constexpr int kMaxScans = 1000;
constexpr unsigned kMaxSavedMarkerLength = 0xFFFF;

struct ColorSpaceRule {
  J_COLOR_SPACE file;
  TIOJpegColorSpace described;
  J_COLOR_SPACE output;
  int samples_per_pixel;
};

// libjpeg-turbo delivers grey, RGB and YCbCr files straight in the bitmap's
// blue, green, red order; CMYK and YCCK come as inverted CMYK.
constexpr ColorSpaceRule kColorSpaceRules[] = {
    {JCS_GRAYSCALE, ijcGray, JCS_EXT_BGR, 1},
    {JCS_RGB, ijcRGB, JCS_EXT_BGR, 3},
    {JCS_YCbCr, ijcYCbCr, JCS_EXT_BGR, 3},
    {JCS_CMYK, ijcCMYK, JCS_CMYK, 4},
    {JCS_YCCK, ijcYCCK, JCS_CMYK, 4},
};

// How the rows libjpeg delivers become bitmap rows. Files of an unknown
// colour space come in libjpeg's default layout, told apart by their
// component count.
enum class RowFormat { kBgr, kRgb, kGray, kInvertedCmyk, kUnsupported };

RowFormat RowFormatOf(const jpeg_decompress_struct& cinfo) {
  if (cinfo.out_color_space == JCS_EXT_BGR) return RowFormat::kBgr;
  switch (cinfo.out_color_components) {
    case 1: return RowFormat::kGray;
    case 3: return RowFormat::kRgb;
    case 4: return RowFormat::kInvertedCmyk;
    default: return RowFormat::kUnsupported;
  }
}

void ConvertRow(RowFormat format, const uint8_t* samples, uint8_t* row, int width) {
  switch (format) {
    case RowFormat::kRgb: jpeg::RgbToBgr(samples, row, width); break;
    case RowFormat::kGray: jpeg::GrayToBgr(samples, row, width); break;
    case RowFormat::kInvertedCmyk: jpeg::InvertedCmykToBgr(samples, row, width); break;
    default: break;
  }
}

void StopAtScanLimit(j_common_ptr cinfo) {
  auto* decompressor = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompressor->input_scan_number > kMaxScans) {
    cinfo->err->msg_code = JERR_BAD_PROGRESSION;
    cinfo->err->error_exit(cinfo);
  }
}

// One decompressor with its managers; the destructor destroys the
// decompressor before the members, so the source outlives it.
struct Session {
  Session(toolkit::TStream& stream, bool* abort) : stream(stream), abort(abort) {
    cinfo.err = jpeg::InstallErrorManager(errors, abort);
    scan_limit.progress_monitor = StopAtScanLimit;
  }
  ~Session() { jpeg_destroy_decompress(&cinfo); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  toolkit::TStream& stream;
  bool* abort;
  int64_t bytes_available = -1;  // from the image start to the end of the stream; -1 unknown
  uint64_t max_pixels = 0;       // the caller's budget for the decoded picture; 0 none
  jpeg::ErrorManager errors;
  jpeg_progress_mgr scan_limit{};
  std::unique_ptr<jpeg::StreamSource> source;
  jpeg_decompress_struct cinfo{};  // zeroed: destroying it before creation is harmless
};

const ColorSpaceRule* RuleFor(J_COLOR_SPACE file) {
  for (const ColorSpaceRule& rule : kColorSpaceRules) {
    if (rule.file == file) return &rule;
  }
  return nullptr;
}

// JFIF density: unit 0 (aspect ratio only) and 1 (dots per inch) as they
// stand, unit 2 (dots per centimetre) times 2.54, truncated. A zero density
// states no resolution and gives the screen's.
void DescribeDensity(const jpeg_decompress_struct& cinfo, TIOParamsVals& params) {
  double factor = 1;
  switch (cinfo.density_unit) {
    case 0:
    case 1: factor = 1; break;
    case 2: factor = 2.54; break;
    default: return;
  }
  params.DpiX = static_cast<int32_t>(cinfo.X_density * factor);
  params.DpiY = static_cast<int32_t>(cinfo.Y_density * factor);
  if (params.DpiX <= 0) params.DpiX = ScreenDpiX();
  if (params.DpiY <= 0) params.DpiY = ScreenDpiY();
}

// ijsAuto: the strongest reduction that still covers the wanted Width x Height.
int ScaleDenominator(const TIOParamsVals& params, JDIMENSION width, JDIMENSION height) {
  static constexpr int kDenominators[] = {1, 1, 2, 4, 8};  // by TIOJpegScale
  if (params.JpegScale != ijsAuto) {
    return params.JpegScale < std::size(kDenominators) ? kDenominators[params.JpegScale] : 1;
  }
  if (params.Width <= 0 || params.Height <= 0) return 1;
  for (int denominator : {8, 4, 2}) {
    if (width / denominator >= static_cast<JDIMENSION>(params.Width) &&
        height / denominator >= static_cast<JDIMENSION>(params.Height)) {
      return denominator;
    }
  }
  return 1;
}

// A picture above the caller's pixel budget is decoded at the first of the
// reductions 1/2, 1/4, 1/8 that brings it within the budget (libjpeg rounds
// the reduced sides up).
int WithinBudget(int denominator, JDIMENSION width, JDIMENSION height, uint64_t max_pixels) {
  if (max_pixels == 0) return denominator;
  const auto pixels_at = [&](int d) {
    const uint64_t w = (uint64_t{width} + static_cast<uint64_t>(d) - 1) / static_cast<uint64_t>(d);
    const uint64_t h = (uint64_t{height} + static_cast<uint64_t>(d) - 1) / static_cast<uint64_t>(d);
    return w * h;
  };
  while (denominator < 8 && pixels_at(denominator) > max_pixels) denominator *= 2;
  return denominator;
}

void DescribeFile(jpeg_decompress_struct& cinfo, TIOParamsVals& params, uint64_t max_pixels) {
  params.BitsPerSample = 8;
  if (const ColorSpaceRule* rule = RuleFor(cinfo.jpeg_color_space)) {
    params.JpegColorSpace = rule->described;
    cinfo.out_color_space = rule->output;
    params.SamplesPerPixel = rule->samples_per_pixel;
  }
  jpeg::ApplyDctMethod(params.JpegDctMethod, cinfo.dct_method);
  DescribeDensity(cinfo, params);
  params.FreeColorMap();
  params.JpegProgressive = cinfo.progressive_mode != FALSE;
  params.JpegSourceWidth = static_cast<int32_t>(cinfo.image_width);
  params.JpegSourceHeight = static_cast<int32_t>(cinfo.image_height);
  const int denominator = WithinBudget(ScaleDenominator(params, cinfo.image_width, cinfo.image_height),
                                       cinfo.image_width, cinfo.image_height, max_pixels);
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(denominator);
  params.JpegScaleDenom = denominator;
}

void ReadHeader(j_decompress_ptr cinfo) {
  jpeg_save_markers(cinfo, JPEG_COM, kMaxSavedMarkerLength);
  for (int app = 0; app < 16; ++app) jpeg_save_markers(cinfo, JPEG_APP0 + app, kMaxSavedMarkerLength);
  jpeg_read_header(cinfo, TRUE);
}

// One row per libjpeg call, straight into the bitmap row when libjpeg
// already delivers blue, green, red.
void ReadRows(Session& session, TIEBitmap& bitmap, RowFormat format, uint8_t* samples,
              TIOProgressContext& progress) {
  jpeg_decompress_struct& cinfo = session.cinfo;
  const int width = static_cast<int>(cinfo.output_width);
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* row = bitmap.RowPointer(static_cast<int>(cinfo.output_scanline));
    JSAMPROW target = format == RowFormat::kBgr ? row : samples;
    const JDIMENSION read = jpeg_read_scanlines(&cinfo, &target, 1);
    if (read == 0) break;
    if (format != RowFormat::kBgr) ConvertRow(format, samples, row, width);
    progress.Advance(static_cast<int32_t>(read));
    if (*session.abort) break;
  }
}

// Even a flat picture costs its coder some bits per 8 x 8 block, so a header
// that declares far more pixels than the data could ever describe is a
// decompression bomb: decoding it would only invent rows (gigabytes of them).
constexpr uint64_t kMostPixelsPerByte = uint64_t{1} << 16;

bool DeclaresMoreThanTheDataHolds(const jpeg_decompress_struct& cinfo, int64_t bytes_available) {
  return !DeclaredPictureIsPlausible(cinfo.image_width, cinfo.image_height, bytes_available, kMostPixelsPerByte);
}

void DecodeRows(Session& session, TIEBitmap& bitmap, TIOProgressContext& progress) {
  jpeg_decompress_struct& cinfo = session.cinfo;
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  const RowFormat format = RowFormatOf(cinfo);
  const bool over_budget = session.max_pixels != 0 && uint64_t{cinfo.output_width} * cinfo.output_height > session.max_pixels;
  if (format == RowFormat::kUnsupported || over_budget ||
      DeclaresMoreThanTheDataHolds(cinfo, session.bytes_available)) {
    *session.abort = true;
    return;
  }
  bitmap.Allocate(width, height, ieplRGB24);
  std::unique_ptr<uint8_t[]> samples;
  if (format != RowFormat::kBgr) {
    samples.reset(new uint8_t[static_cast<size_t>(width) * cinfo.out_color_components]);
  }
  progress.PercentPerUnit = 100.0 / height;
  progress.DoneUnits = 0;
  (void)jpeg::RunGuarded(session.errors,
                         [&] { ReadRows(session, bitmap, format, samples.get(), progress); });
  // A stream that ended early gives made-up rows: the picture is incomplete.
  if (cinfo.output_scanline < cinfo.output_height ||
      session.source->EndedInsideTheImage(&cinfo)) {
    *session.abort = true;
  }
}

void Decode(Session& session, TIEBitmap& bitmap, TIOParamsVals& params, bool params_only,
            TIOProgressContext& progress) {
  jpeg_decompress_struct& cinfo = session.cinfo;
  if (!jpeg::RunGuarded(session.errors, [&] { jpeg_create_decompress(&cinfo); })) return;
  if (*session.abort) return;
  session.source = std::make_unique<jpeg::StreamSource>(&cinfo, session.stream, session.abort);
  cinfo.progress = &session.scan_limit;
  if (!jpeg::RunGuarded(session.errors, [&] { ReadHeader(&cinfo); })) return;
  DescribeFile(cinfo, params, session.max_pixels);
  // The output size for the chosen scale is all a header read needs; starting
  // the decompressor would read every scan of a progressive file first.
  if (!jpeg::RunGuarded(session.errors, [&] {
        if (params_only) {
          jpeg_calc_output_dimensions(&cinfo);
        } else {
          jpeg_start_decompress(&cinfo);
        }
      })) {
    return;
  }
  params.Width = static_cast<int32_t>(cinfo.output_width);
  params.Height = static_cast<int32_t>(cinfo.output_height);
  if (!params_only) DecodeRows(session, bitmap, progress);
}

// Every kept marker in file order, less a leading APP0: the JFIF header,
// which the writer creates anew.
void StoreMarkers(const jpeg_decompress_struct& cinfo, TIEMarkerList& markers) {
  markers.Clear();
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
    if (marker == cinfo.marker_list && marker->marker == JPEG_APP0) continue;
    markers.AddMarker(static_cast<uint8_t>(marker->marker), marker->data,
                      static_cast<int32_t>(marker->data_length));
  }
}

void ReadWithSession(Session& session, TIEBitmap& bitmap, TIOParamsVals& params, bool params_only,
                     TIOProgressContext& progress) {
  try {
    Decode(session, bitmap, params, params_only, progress);
  } catch (...) {
    *session.abort = true;
  }
  try {
    StoreMarkers(session.cinfo, params.JpegMarkers);
  } catch (...) {
    *session.abort = true;
  }
  if (!*session.abort && !params_only) {
    // Trailing damage after the last row changes nothing the caller has.
    session.errors.abort_flag = nullptr;
    (void)jpeg::RunGuarded(session.errors, [&] { jpeg_finish_decompress(&session.cinfo); });
  }
  if (session.errors.pub.num_warnings > 0) {
    params.JpegWarningCount = static_cast<int32_t>(session.errors.pub.num_warnings);
    params.JpegWarningCode = session.errors.pub.msg_code;
  }
}

}  // namespace

void ReadJpegStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                    bool ParamsOnly, TIOProgressContext& Progress, uint64_t MaxPixels) {
  Params.JpegWarningCount = 0;
  Params.JpegWarningCode = 0;
  RunReaderBoundary(Progress, [&](TIOCodecAbort& abort) {
    const int64_t start = JpegFindStart(Stream);
    if (start < 0) {
      abort.Set();
      return;
    }
    Stream.SetPosition(start);
    Session session(Stream, abort.Flag());
    session.bytes_available = Stream.Size() - start;
    session.max_pixels = MaxPixels;
    ReadWithSession(session, Bitmap, Params, ParamsOnly, Progress);
  });
}

}  // namespace snaphook
