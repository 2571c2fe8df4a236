// The TIFF reader on arbitrary bytes: a parameter read, then the pages a
// fuzzing run can afford, read as the I/O component reads a file and as the
// JPEG reader reads an Exif block (no alpha mask, page 1 for the
// thumbnail). A read that succeeds leaves a picture of the size the
// parameters state (turned for orientations 5 to 8), in one of the reader's
// two layouts; a mask it made has the picture's size.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "fuzz/reader_fuzz.h"
#include "imaging/io/lzw/install_hooks.h"
#include "imaging/io/tiff/tiff_codec.h"

namespace {

bool Read(snaphook::fuzzing::ReaderInput& input, snaphook::TIOParamsVals& params, bool params_only,
          bool no_alpha_mask, int32_t& pages) {
  using namespace snaphook;
  TIEBitmap bitmap;
  fuzzing::MaskSlot mask;
  const bool read = input.Read(kTiffCodec.Reader, bitmap, params, mask,
                               {.params_only = params_only, .no_alpha_mask = no_alpha_mask, .count = &pages});
  if (read && !params_only && bitmap.Width() > 0 && params.Width > 0 && params.Height > 0 &&
      params.TiffCompression != itcOldJpeg) {
    int width = params.Width;
    int height = params.Height;
    if (params.TiffAutoOrient && params.TiffOrientation >= 5 && params.TiffOrientation <= 8) std::swap(width, height);
    fuzzing::CheckPicture(bitmap, width, height, mask.Get());
  }
  fuzzing::Check(!no_alpha_mask || mask.Get() == nullptr);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  static const bool hooks = (InstallLzwHooks(), true);
  (void)hooks;
  fuzzing::ReaderInput input(data, size);
  TIOParamsVals params;
  int32_t pages = 0;
  if (!Read(input, params, true, false, pages)) return 0;
  for (int32_t page = 0; page < pages && page < 3; ++page) {
    params.TiffPageIndex = page;
    Read(input, params, false, false, pages);
  }
  // The Exif path: the first directory's parameters, then page 1 unmasked.
  TIOParamsVals exif;
  Read(input, exif, true, true, pages);
  exif.TiffPageIndex = 1;
  Read(input, exif, false, true, pages);
  return 0;
}
