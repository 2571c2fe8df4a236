// The BMP reader on arbitrary bytes: a parameter read, then a full read
// when the picture is of a size a fuzzing run can afford. A read that
// succeeds must leave a picture of the size the parameters state, in one
// of the two layouts the reader produces; and a data length shorter than
// the bytes must bound every read.

#include <cstddef>
#include <cstdint>

#include "fuzz/reader_fuzz.h"
#include "imaging/io/bmp/bmp_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  snaphook::fuzzing::ReaderInput input(data, size);
  snaphook::fuzzing::ParamsThenPictureThenCut(input, snaphook::kBmpCodec.Reader);
  return 0;
}
