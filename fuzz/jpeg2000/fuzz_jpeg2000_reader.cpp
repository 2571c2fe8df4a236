// The JPEG 2000 reader on arbitrary bytes: the parameters first, then the
// picture when it is of a size a fuzzing run can afford.

#include <cstddef>
#include <cstdint>

#include "fuzz/reader_fuzz.h"
#include "imaging/io/jpeg2000/j2k_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  fuzzing::ReaderInput input(data, size);
  const auto read = [&](bool params_only) {
    TIOParamsVals params;
    TIEBitmap bitmap;
    fuzzing::MaskSlot mask;
    return input.Read(kJp2Codec.Reader, bitmap, params, mask, {.params_only = params_only});
  };
  if (read(true)) read(false);
  return 0;
}
