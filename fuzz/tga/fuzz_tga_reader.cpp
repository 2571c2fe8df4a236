// The Targa reader on arbitrary bytes: a parameter read, then a full read
// when the picture is of a size a fuzzing run can afford. A read that
// succeeds must leave a picture of the size the parameters state, in one of
// the two layouts the reader produces, and a mask of that size when it made
// one.

#include <cstddef>
#include <cstdint>

#include "fuzz/reader_fuzz.h"
#include "imaging/io/tga/tga_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  fuzzing::ReaderInput input(data, size);
  TIOParamsVals params;
  TIEBitmap bitmap;
  fuzzing::MaskSlot mask;
  if (!input.Read(kTgaCodec.Reader, bitmap, params, mask, {.params_only = true})) return 0;
  if (input.Read(kTgaCodec.Reader, bitmap, params, mask)) fuzzing::CheckPicture(bitmap, params, mask.Get());
  return 0;
}
