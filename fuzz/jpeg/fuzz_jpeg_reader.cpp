// The JPEG reader on arbitrary bytes: header first, then the pixels when the
// picture is of a size a fuzzing run can afford. The last byte picks the
// scale and DCT method so that every decoding path is reached.

#include <cstddef>
#include <cstdint>

#include "imaging/io/jpeg/jpegfilt.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

constexpr int64_t kMaxPixels = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  if (size == 0) return 0;
  toolkit::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  const uint8_t options = data[size - 1];

  TIOParamsVals params;
  params.JpegScale = static_cast<TIOJpegScale>(options % 5);
  params.JpegDctMethod = static_cast<TIOJpegDctMethod>((options / 5) % 3);
  params.Width = 40;
  params.Height = 30;
  TIEBitmap bitmap;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  stream.SetPosition(0);
  ReadJpegStream(stream, bitmap, params, true, progress);
  if (aborted || int64_t{params.Width} * params.Height > kMaxPixels) return 0;

  params.Width = 40;
  params.Height = 30;
  stream.SetPosition(0);
  ReadJpegStream(stream, bitmap, params, false, progress);
  return 0;
}
