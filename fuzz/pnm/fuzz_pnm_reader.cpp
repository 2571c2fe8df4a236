// The PNM reader and probe on arbitrary bytes: the probe keeps the stream's
// position; a parameter read, then a full read when the picture is of a
// size a fuzzing run can afford. A read that succeeds must leave a picture
// of the size the parameters state, in the layout its variant reads into;
// and the probe must accept what the reader reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/io/params/ioparams.h"
#include "imaging/io/pnm/pnm_tokens.h"
#include "imaging/io/pnm/pnmfilt.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

constexpr uint64_t kMaxPixels = 4 << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Read(snaphook::toolkit::TMemoryStream& stream, snaphook::TIEBitmap& bitmap, snaphook::TIOParamsVals& params,
          bool params_only) {
  bool aborted = false;
  snaphook::TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  stream.SetPosition(0);
  snaphook::ReadPnmStream(stream, bitmap, params, params_only, progress, kMaxPixels);
  return !aborted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  toolkit::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  const bool probed = pnm::ProbePnmHeader(stream);
  Check(stream.Position() == 0);
  TIOParamsVals params;
  TIEBitmap bitmap;
  if (!Read(stream, bitmap, params, true)) return 0;
  // The probe stops after 501 tokens; a header can hide behind more comments.
  Check(probed || params.PnmComments.Count() >= 400);
  if (Read(stream, bitmap, params, false)) {
    Check(bitmap.Width() == params.Width && bitmap.Height() == params.Height);
    Check(bitmap.PixelLayout() == (params.BitsPerSample == 1 ? ieplBilevel : ieplRGB24));
  }
  return 0;
}
