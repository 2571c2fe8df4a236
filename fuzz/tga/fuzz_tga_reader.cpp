// The Targa reader on arbitrary bytes: a parameter read, then a full read
// when the picture is of a size a fuzzing run can afford. A read that
// succeeds must leave a picture of the size the parameters state, in one of
// the two layouts the reader produces, and a mask of that size when it made
// one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "imaging/io/params/ioparams.h"
#include "imaging/io/tga/tgafilt.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace {

constexpr uint64_t kMaxPixels = 4 << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  toolkit::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  TIOParamsVals params;
  TIEBitmap bitmap;
  TIEMask* mask = nullptr;
  for (const bool params_only : {true, false}) {
    bool aborted = false;
    TIOProgressContext progress;
    progress.AbortFlag = &aborted;
    stream.SetPosition(0);
    ReadTgaStream(stream, bitmap, params, false, mask, params_only, progress, kMaxPixels);
    if (aborted) break;
    if (!params_only) {
      Check(bitmap.Width() == params.Width && bitmap.Height() == params.Height);
      Check(bitmap.PixelLayout() == ieplRGB24 || bitmap.PixelLayout() == ieplBilevel);
      Check(mask == nullptr || (mask->Width() == params.Width && mask->Height() == params.Height));
    }
  }
  delete mask;
  return 0;
}
