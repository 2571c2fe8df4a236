// The PNM reader and probe on arbitrary bytes: the probe keeps the stream's
// position; a parameter read, then a full read when the picture is of a
// size a fuzzing run can afford. A read that succeeds must leave a picture
// of the size the parameters state, in the layout its variant reads into;
// and the probe must accept what the reader reads.

#include <cstddef>
#include <cstdint>

#include "fuzz/reader_fuzz.h"
#include "imaging/io/pnm/pnm_codec.h"
#include "imaging/io/pnm/pnm_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook;
  using fuzzing::Check;
  fuzzing::ReaderInput input(data, size);
  input.Stream().SetPosition(0);
  const bool probed = pnm::ProbePnmHeader(input.Stream());
  Check(input.Stream().Position() == 0);
  TIOParamsVals params;
  TIEBitmap bitmap;
  fuzzing::MaskSlot mask;
  if (!input.Read(kPnmCodec.Reader, bitmap, params, mask, {.params_only = true})) return 0;
  // The probe stops after 501 tokens; a header can hide behind more comments.
  Check(probed || params.PnmComments.Count() >= 400);
  if (input.Read(kPnmCodec.Reader, bitmap, params, mask)) {
    fuzzing::CheckPicture(bitmap, params);
    Check(bitmap.PixelLayout() == (params.BitsPerSample == 1 ? ieplBilevel : ieplRGB24));
  }
  return 0;
}
