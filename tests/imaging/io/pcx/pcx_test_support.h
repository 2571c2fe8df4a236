/*
 * Wraps the PCX filter's stream reader and writer so that tests decode a byte vector, or encode a
 * bitmap, entirely in memory and get back the picture, the parameters, the abort flag or the
 * file's bytes.
 */
#pragma once
// Helpers of the PCX codec tests: decoding and encoding through memory
// streams.

#include <cstdint>
#include <vector>

#include "imaging/io/pcx/pcxfilt.h"
#include "tests/support/direct_codec.h"

namespace snaphook::testing {

using PcxDecoded = DirectDecoding;

// A positive size bounds the image inside a longer stream, and params_only reads the header
// without allocating pixels.
inline PcxDecoded DecodePcx(const std::vector<uint8_t>& file, bool params_only = false, int64_t size = 0) {
  return ReadFromMemory(file, [&](toolkit::TStream& stream, DirectDecoding& decoded, TIOProgressContext& progress) {
    ReadPcxStream(stream, *decoded.bitmap, *decoded.params, params_only, progress, size);
  });
}

using PcxEncoded = DirectEncoding<>;

inline PcxEncoded EncodePcx(TIEBitmap& bitmap, TIOParamsVals& params) {
  return WriteToMemory([&](toolkit::TStream& stream, TIOProgressContext& progress) {
    WritePcxStream(stream, bitmap, params, progress);
  });
}

}  // namespace snaphook::testing
