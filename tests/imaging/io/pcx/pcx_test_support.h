#pragma once
// Helpers of the PCX codec tests: decoding and encoding through memory
// streams, and pixel access.

#include <memory>
#include <vector>

#include "imaging/io/params/ioparams.h"
#include "imaging/io/pcx/pcxfilt.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace snaphook::testing {

struct PcxDecoded {
  bool aborted = false;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
};

inline PcxDecoded DecodePcx(const std::vector<uint8_t>& file, bool params_only = false, int64_t size = 0) {
  PcxDecoded decoded;
  toolkit::TMemoryStream stream;
  if (!file.empty()) stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  stream.SetPosition(0);
  TIOProgressContext progress;
  progress.AbortFlag = &decoded.aborted;
  ReadPcxStream(stream, *decoded.bitmap, *decoded.params, params_only, progress, size);
  return decoded;
}

struct PcxEncoded {
  bool aborted = false;
  std::vector<uint8_t> file;
};

inline PcxEncoded EncodePcx(TIEBitmap& bitmap, TIOParamsVals& params) {
  PcxEncoded encoded;
  toolkit::TMemoryStream stream;
  TIOProgressContext progress;
  progress.AbortFlag = &encoded.aborted;
  WritePcxStream(stream, bitmap, params, progress);
  encoded.file.assign(stream.Memory(), stream.Memory() + stream.Size());
  return encoded;
}

// Red, green, blue of a pixel of an ieplRGB24 bitmap.
inline std::vector<int> RgbAt(TIEBitmap& bitmap, int x, int y) {
  const uint8_t* pixel = bitmap.RowPointer(y) + 3 * x;
  return {pixel[2], pixel[1], pixel[0]};
}

}  // namespace snaphook::testing
