// The WebP reader on arbitrary bytes: header first, then the picture with
// its mask, then without one, when the picture is of a size a fuzzing run
// can afford.

#include <cstddef>
#include <cstdint>

#include "fuzz/reader_fuzz.h"
#include "imaging/io/webp/webp_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  snaphook::fuzzing::ReaderInput input(data, size);
  snaphook::fuzzing::ParamsThenPicture(input, snaphook::ReadWebp);
  return 0;
}
