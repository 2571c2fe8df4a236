/*
 * Lets tests run the Targa reader and writer on byte vectors in memory. DecodeTga hands a memory
 * stream to ReadTgaStream, which fills the decoding's bitmap and params. EncodeTga writes a
 * bitmap, its params and an optional mask back into memory.
 */
#pragma once
// Helpers of the Targa codec tests: decoding and encoding through memory
// streams, with the mask.

#include <vector>

#include "imaging/io/tga/tgafilt.h"
#include "tests/support/direct_codec.h"

namespace snaphook::testing {

using TgaDecoded = DirectDecoding;

inline TgaDecoded DecodeTga(const std::vector<uint8_t>& file, bool params_only = false) {
  return ReadFromMemory(file, [&](toolkit::TStream& stream, DirectDecoding& decoded, TIOProgressContext& progress) {
    TIEMask* mask = nullptr;
    ReadTgaStream(stream, *decoded.bitmap, *decoded.params, false, mask, params_only, progress);
    // The decoding takes ownership of whatever mask the reader handed back, and it stays empty
    // when the pointer is still null.
    decoded.mask.reset(mask);
  });
}

using TgaEncoded = DirectEncoding<>;

inline TgaEncoded EncodeTga(TIEBitmap& bitmap, TIOParamsVals& params, TIEMask* mask = nullptr) {
  return WriteToMemory([&](toolkit::TStream& stream, TIOProgressContext& progress) {
    WriteTgaStream(stream, bitmap, params, mask, progress);
  });
}

}  // namespace snaphook::testing
