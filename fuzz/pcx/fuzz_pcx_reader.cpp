// The PCX reader on arbitrary bytes: a parameter read, then a full read
// when the picture is of a size a fuzzing run can afford. A read that
// succeeds must leave a picture of the size the parameters state, in one of
// the two layouts the reader produces; and a Size shorter than the data
// must bound every read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/io/params/ioparams.h"
#include "imaging/io/pcx/pcxfilt.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

constexpr uint64_t kMaxPixels = 4 << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Read(snaphook::toolkit::TMemoryStream& stream, snaphook::TIEBitmap& bitmap, snaphook::TIOParamsVals& params,
          int64_t size, bool params_only) {
  bool aborted = false;
  snaphook::TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  stream.SetPosition(0);
  snaphook::ReadPcxStream(stream, bitmap, params, params_only, progress, size, kMaxPixels);
  return !aborted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  toolkit::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  TIOParamsVals params;
  TIEBitmap bitmap;
  if (!Read(stream, bitmap, params, 0, true)) return 0;
  if (Read(stream, bitmap, params, 0, false)) {
    Check(bitmap.Width() == params.Width && bitmap.Height() == params.Height);
    Check(bitmap.PixelLayout() == ieplRGB24 || bitmap.PixelLayout() == ieplBilevel);
  }
  TIEBitmap cut;
  Read(stream, cut, params, static_cast<int64_t>(size / 2), false);
  return 0;
}
