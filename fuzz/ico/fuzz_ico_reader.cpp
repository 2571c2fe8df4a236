// The icon and cursor readers on arbitrary bytes, entries 0 and 1, with and
// without a mask: a parameter read, then a full read. A read that succeeds
// must leave a picture of the size the parameters state and a mask of that
// size when it made one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/io/ico/icofilt.h"
#include "imaging/io/params/ioparams.h"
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
  for (const bool cursor : {false, true}) {
    for (const int index : {0, 1}) {
      TIOParamsVals params;
      params.IcoIndex = params.CurIndex = index;
      TIEBitmap bitmap;
      TIEMask* mask = nullptr;
      for (const bool params_only : {true, false}) {
        bool aborted = false;
        TIOProgressContext progress;
        progress.AbortFlag = &aborted;
        stream.SetPosition(0);
        if (cursor)
          ReadCurStream(stream, bitmap, params, params_only, progress, mask, index == 1, kMaxPixels);
        else
          ReadIcoStream(stream, bitmap, params, params_only, progress, mask, index == 1, kMaxPixels);
        if (aborted) break;
        if (!params_only) {
          Check(bitmap.Width() == params.Width && bitmap.Height() == params.Height);
          Check(mask == nullptr || (mask->Width() == bitmap.Width() && mask->Height() == bitmap.Height()));
        }
      }
      delete mask;
    }
  }
  return 0;
}
