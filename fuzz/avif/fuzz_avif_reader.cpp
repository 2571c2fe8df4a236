// The AVIF reader on arbitrary bytes: header first, then the picture with
// its mask, then without one, when the picture is of a size a fuzzing run
// can afford.

#include <cstddef>
#include <cstdint>

#include "imaging/io/avif/avif_codec.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace {

constexpr uint64_t kMaxPixels = 4 << 20;

bool Read(snaphook::toolkit::TMemoryStream& stream, bool params_only, bool no_alpha_mask) {
  using namespace snaphook;
  TIOParamsVals params;
  TIOParamsVals* params_pointer = &params;
  TIEBitmap bitmap;
  TIEMask* mask = nullptr;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  stream.SetPosition(0);
  TIOCodecReadCall call(stream, bitmap, params_pointer, params_only, progress, mask, no_alpha_mask);
  call.MaxPixels = kMaxPixels;
  ReadAvif(call);
  delete mask;
  return !aborted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  snaphook::toolkit::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  if (!Read(stream, true, true)) return 0;
  Read(stream, false, false);
  Read(stream, false, true);
  return 0;
}
