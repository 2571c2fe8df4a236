#pragma once
// Helpers of the PNM codec tests: decoding and encoding through memory
// streams; the files are text-like, so they are strings.

#include <string>

#include "imaging/io/pnm/pnmfilt.h"
#include "tests/support/direct_codec.h"

namespace snaphook::testing {

using PnmDecoded = DirectDecoding;

inline PnmDecoded DecodePnm(const std::string& file, bool params_only = false) {
  return ReadFromMemory(file, [&](toolkit::TStream& stream, DirectDecoding& decoded, TIOProgressContext& progress) {
    ReadPnmStream(stream, *decoded.bitmap, *decoded.params, params_only, progress);
  });
}

using PnmEncoded = DirectEncoding<std::string>;

inline PnmEncoded EncodePnm(TIEBitmap& bitmap, TIOParamsVals& params) {
  return WriteToMemory<std::string>([&](toolkit::TStream& stream, TIOProgressContext& progress) {
    WritePnmStream(stream, bitmap, params, progress);
  });
}

}  // namespace snaphook::testing
