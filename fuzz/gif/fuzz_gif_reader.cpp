// The GIF reader on arbitrary bytes: a header read counting the frames, then
// a full load of the frame the last byte picks, when the file declares a
// picture a fuzzing run can afford.

#include <cstddef>
#include <cstdint>

#include "imaging/io/gif/gif_codec.h"
#include "imaging/io/lzw/install_hooks.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace {

constexpr uint64_t kMaxPixels = 4 << 20;

bool Read(snaphook::toolkit::TMemoryStream& stream, snaphook::TIEBitmap& bitmap, snaphook::TIOParamsVals& params,
          bool params_only) {
  using namespace snaphook;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  TIOParamsVals* params_ptr = &params;
  TIEMask* mask = nullptr;
  stream.SetPosition(0);
  TIOCodecReadCall call(stream, bitmap, params_ptr, params_only, progress, mask, params_only);
  call.MaxPixels = kMaxPixels;
  kGifCodec.Reader(call);
  delete mask;
  return !aborted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  if (size == 0) return 0;
  InstallLzwHooks();
  toolkit::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  TIOParamsVals params;
  params.GifFrameIndex = data[size - 1] % 4;
  TIEBitmap bitmap;
  if (!Read(stream, bitmap, params, true)) return 0;
  Read(stream, bitmap, params, false);
  return 0;
}
