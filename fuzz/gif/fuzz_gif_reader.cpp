// The GIF reader on arbitrary bytes: a header read counting the frames, then
// a full load of the frame the last byte picks, when the file declares a
// picture a fuzzing run can afford.

#include <cstddef>
#include <cstdint>

#include "fuzz/reader_fuzz.h"
#include "imaging/io/gif/gif_codec.h"
#include "imaging/io/lzw/install_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  if (size == 0) return 0;
  InstallLzwHooks();
  fuzzing::ReaderInput input(data, size);
  TIOParamsVals params;
  params.GifFrameIndex = data[size - 1] % 4;
  TIEBitmap bitmap;
  fuzzing::MaskSlot header_mask;
  if (!input.Read(kGifCodec.Reader, bitmap, params, header_mask, {.params_only = true, .no_alpha_mask = true}))
    return 0;
  fuzzing::MaskSlot mask;
  input.Read(kGifCodec.Reader, bitmap, params, mask);
  return 0;
}
