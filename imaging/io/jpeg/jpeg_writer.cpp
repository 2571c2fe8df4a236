// The JPEG writer. libjpeg's fatal errors come back from RunGuarded as
// false; the writer then releases everything and raises EIEJpegException,
// the one error the codec lets reach its callers.

#include <algorithm>
#include <memory>

#include "imaging/io/jpeg/jpeg_common.h"
#include "imaging/io/jpeg/jpeg_destination.h"
#include "imaging/io/jpeg/jpeg_errors.h"
#include "imaging/io/jpeg/jpeg_pixels.h"
#include "imaging/io/jpeg/jpegfilt.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/view/ieview.h"

namespace snaphook {
namespace {

// One compressor with its managers; the destructor destroys the compressor
// before the members, so the destination outlives it.
struct Session {
  Session(toolkit::TStream& stream, bool* abort) : stream(stream), abort(abort) {
    cinfo.err = jpeg::InstallErrorManager(errors, abort);
  }
  ~Session() { jpeg_destroy_compress(&cinfo); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  toolkit::TStream& stream;
  bool* abort;
  jpeg::ErrorManager errors;
  std::unique_ptr<jpeg::StreamDestination> destination;
  jpeg_compress_struct cinfo{};  // zeroed: destroying it before creation is harmless
};

bool WritesCmyk(const TIOParamsVals& params) {
  return params.JpegColorSpace == ijcCMYK || params.JpegColorSpace == ijcYCCK;
}

J_COLOR_SPACE FileColorSpace(TIOJpegColorSpace space) {
  switch (space) {
    case ijcGray: return JCS_GRAYSCALE;
    case ijcYCbCr: return JCS_YCbCr;
    case ijcCMYK: return JCS_CMYK;
    case ijcYCCK: return JCS_YCCK;
    default: return JCS_RGB;
  }
}

// A density is a 16-bit field: the low 16 bits of the resolution go in.
UINT16 DensityOf(int32_t dpi, int screen_dpi) {
  return static_cast<UINT16>(dpi != 0 ? dpi : screen_dpi);
}

void Configure(jpeg_compress_struct& cinfo, const TIEBitmap& bitmap, const TIOParamsVals& params) {
  const bool cmyk = WritesCmyk(params);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
  // libjpeg-turbo takes the bitmap's blue, green, red rows as they are.
  cinfo.input_components = cmyk ? 4 : 3;
  cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, FileColorSpace(params.JpegColorSpace));
  cinfo.density_unit = 1;
  cinfo.X_density = DensityOf(params.DpiX, ScreenDpiX());
  cinfo.Y_density = DensityOf(params.DpiY, ScreenDpiY());
  jpeg::ApplyDctMethod(params.JpegDctMethod, cinfo.dct_method);
  cinfo.optimize_coding = params.JpegOptimizeCoding ? TRUE : FALSE;
  cinfo.smoothing_factor = std::clamp(params.JpegSmoothing, 0, 100);
  jpeg_set_quality(&cinfo, params.JpegQuality, TRUE);
  if (params.JpegProgressive) jpeg_simple_progression(&cinfo);
}

void StartWithMarkers(jpeg_compress_struct& cinfo, const TIEMarkerList& markers) {
  jpeg_start_compress(&cinfo, TRUE);
  for (int32_t i = 0; i < markers.Count(); ++i) {
    jpeg_write_marker(&cinfo, markers.MarkerType(i), markers.MarkerData(i),
                      static_cast<unsigned>(markers.MarkerLength(i)));
  }
}

void WriteRows(Session& session, TIEBitmap& bitmap, uint8_t* cmyk, TIOProgressContext& progress) {
  jpeg_compress_struct& cinfo = session.cinfo;
  const int width = bitmap.Width();
  const size_t row_bytes = static_cast<size_t>(bitmap.RowBytes());
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    uint8_t* row = bitmap.RowPointer(y);
    // Rows of a picture in memory lie bottom up, so the next row starts
    // below this one where the hardware prefetcher does not look.
    if (y + 1 < bitmap.Height()) {
      const uint8_t* next = bitmap.RowPointer(y + 1);
      for (size_t at = 0; at < row_bytes; at += 64) __builtin_prefetch(next + at);
    }
    if (cmyk != nullptr) {
      jpeg::BgrToInvertedCmyk(row, cmyk, width);
      row = cmyk;
    }
    JSAMPROW rows[1] = {row};
    const JDIMENSION written = jpeg_write_scanlines(&cinfo, rows, 1);
    if (written == 0) break;
    progress.Advance(static_cast<int32_t>(written));
    if (*session.abort) break;
  }
}

// False when libjpeg gave up.
[[nodiscard]] bool Encode(Session& session, TIEBitmap& bitmap, const TIOParamsVals& params,
                          TIOProgressContext& progress) {
  jpeg_compress_struct& cinfo = session.cinfo;
  if (!jpeg::RunGuarded(session.errors, [&] { jpeg_create_compress(&cinfo); })) return false;
  session.destination =
      std::make_unique<jpeg::StreamDestination>(&cinfo, session.stream, session.abort);
  if (*session.abort) return true;
  if (!jpeg::RunGuarded(session.errors, [&] {
        Configure(cinfo, bitmap, params);
        StartWithMarkers(cinfo, params.JpegMarkers);
      })) {
    return false;
  }
  std::unique_ptr<uint8_t[]> cmyk;
  if (WritesCmyk(params)) cmyk.reset(new uint8_t[static_cast<size_t>(bitmap.Width()) * 4]);
  progress.PercentPerUnit = 100.0 / bitmap.Height();
  progress.DoneUnits = 0;
  if (!jpeg::RunGuarded(session.errors, [&] { WriteRows(session, bitmap, cmyk.get(), progress); })) {
    return false;
  }
  if (*session.abort) return true;  // cancelled or short write: the file stays without its trailer
  return jpeg::RunGuarded(session.errors, [&] { jpeg_finish_compress(&cinfo); });
}

}  // namespace

void WriteJpegStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                     TIOProgressContext& Progress) {
  bool own_abort = false;
  bool* abort = Progress.AbortFlag != nullptr ? Progress.AbortFlag : &own_abort;
  std::unique_ptr<TIEBitmap> copy;
  if (Bitmap.PixelLayout() != ieplRGB24) copy = jpeg::CopyAsRgb24(Bitmap);
  Session session(Stream, abort);
  if (!Encode(session, copy ? *copy : Bitmap, Params, Progress)) throw EIEJpegException();
}

}  // namespace snaphook
