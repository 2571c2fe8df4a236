// The JPEG reader on arbitrary bytes: header first, then the pixels when the
// picture is of a size a fuzzing run can afford. The last byte picks the
// scale and DCT method so that every decoding path is reached.

#include <cstddef>
#include <cstdint>

#include "fuzz/reader_fuzz.h"
#include "imaging/io/jpeg/jpeg_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  if (size == 0) return 0;
  fuzzing::ReaderInput input(data, size);
  const uint8_t options = data[size - 1];

  TIOParamsVals params;
  params.JpegScale = static_cast<TIOJpegScale>(options % 5);
  params.JpegDctMethod = static_cast<TIOJpegDctMethod>((options / 5) % 3);
  params.Width = 40;
  params.Height = 30;
  TIEBitmap bitmap;
  fuzzing::MaskSlot mask;
  if (!input.Read(kJpegCodec.Reader, bitmap, params, mask, {.params_only = true})) return 0;
  if (int64_t{params.Width} * params.Height > int64_t{fuzzing::kMaxPixels}) return 0;

  params.Width = 40;
  params.Height = 30;
  input.Read(kJpegCodec.Reader, bitmap, params, mask);
  return 0;
}
