// The TIFF reader on arbitrary bytes: a parameter read, then the pages a
// fuzzing run can afford, read as the I/O component reads a file and as the
// JPEG reader reads an Exif block (no alpha mask, page 1 for the
// thumbnail). A read that succeeds leaves a picture of the size the
// parameters state (turned for orientations 5 to 8), in one of the reader's
// two layouts; a mask it made has the picture's size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "imaging/io/lzw/install_hooks.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/tiff/tifffilt.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace {

constexpr uint64_t kMaxPixels = 4 << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Read(snaphook::toolkit::TMemoryStream& stream, snaphook::TIOParamsVals& params, bool params_only,
          bool no_alpha_mask, int32_t& pages) {
  using namespace snaphook;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  TIEBitmap bitmap;
  TIEMask* mask = nullptr;
  stream.SetPosition(0);
  ReadTiffStream(stream, bitmap, pages, params, progress, params_only, mask, true, no_alpha_mask, 0, kMaxPixels);
  if (!aborted && !params_only && bitmap.Width() > 0 && params.Width > 0 && params.Height > 0 &&
      params.TiffCompression != itcOldJpeg) {
    int width = params.Width;
    int height = params.Height;
    if (params.TiffAutoOrient && params.TiffOrientation >= 5 && params.TiffOrientation <= 8) std::swap(width, height);
    Check(bitmap.Width() == width && bitmap.Height() == height);
    Check(bitmap.PixelLayout() == ieplRGB24 || bitmap.PixelLayout() == ieplBilevel);
    if (mask) Check(mask->Width() == bitmap.Width() && mask->Height() == bitmap.Height());
  }
  Check(!no_alpha_mask || mask == nullptr);
  delete mask;
  return !aborted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  static const bool hooks = (InstallLzwHooks(), true);
  (void)hooks;
  toolkit::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  TIOParamsVals params;
  int32_t pages = 0;
  if (!Read(stream, params, true, false, pages)) return 0;
  for (int32_t page = 0; page < pages && page < 3; ++page) {
    params.TiffPageIndex = page;
    Read(stream, params, false, false, pages);
  }
  // The Exif path: the first directory's parameters, then page 1 unmasked.
  TIOParamsVals exif;
  Read(stream, exif, true, true, pages);
  exif.TiffPageIndex = 1;
  Read(stream, exif, false, true, pages);
  return 0;
}
