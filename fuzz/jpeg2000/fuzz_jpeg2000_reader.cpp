// The JPEG 2000 reader on arbitrary bytes: the parameters first, then the
// picture when it is of a size a fuzzing run can afford.

#include <cstddef>
#include <cstdint>

#include "imaging/io/jpeg2000/iej2000.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

constexpr uint64_t kMaxPixels = 4 << 20;

bool Read(snaphook::toolkit::TMemoryStream& stream, bool params_only) {
  using namespace snaphook;
  TIOParamsVals params;
  TIEBitmap bitmap;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  stream.SetPosition(0);
  ReadJpeg2000Stream(stream, bitmap, params, params_only, progress, kMaxPixels);
  return !aborted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  snaphook::toolkit::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  if (!Read(stream, true)) return 0;
  Read(stream, false);
  return 0;
}
