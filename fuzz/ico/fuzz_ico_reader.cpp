// The icon and cursor readers on arbitrary bytes, entries 0 and 1, with and
// without a mask: a parameter read, then a full read. A read that succeeds
// must leave a picture of the size the parameters state, in one of the two
// layouts the readers produce, and a mask of that size when it made one.

#include <cstddef>
#include <cstdint>

#include "fuzz/reader_fuzz.h"
#include "imaging/io/ico/ico_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  fuzzing::ReaderInput input(data, size);
  for (const TIOCodecDescriptor* codec : {&kIcoCodec, &kCurCodec}) {
    for (const int index : {0, 1}) {
      TIOParamsVals params;
      params.IcoIndex = params.CurIndex = index;
      TIEBitmap bitmap;
      fuzzing::MaskSlot mask;
      const bool no_alpha_mask = index == 1;
      if (!input.Read(codec->Reader, bitmap, params, mask, {.params_only = true, .no_alpha_mask = no_alpha_mask}))
        continue;
      if (input.Read(codec->Reader, bitmap, params, mask, {.no_alpha_mask = no_alpha_mask}))
        fuzzing::CheckPicture(bitmap, params, mask.Get());
    }
  }
  return 0;
}
