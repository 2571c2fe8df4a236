#pragma once
// Helpers of the PNM codec tests: decoding and encoding through memory
// streams, and pixel access.

#include <memory>
#include <string>
#include <vector>

#include "imaging/io/params/ioparams.h"
#include "imaging/io/pnm/pnmfilt.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace snaphook::testing {

struct PnmDecoded {
  bool aborted = false;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
};

inline PnmDecoded DecodePnm(const std::string& file, bool params_only = false) {
  PnmDecoded decoded;
  toolkit::TMemoryStream stream;
  if (!file.empty()) stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  stream.SetPosition(0);
  TIOProgressContext progress;
  progress.AbortFlag = &decoded.aborted;
  ReadPnmStream(stream, *decoded.bitmap, *decoded.params, params_only, progress);
  return decoded;
}

struct PnmEncoded {
  bool aborted = false;
  std::string file;
};

inline PnmEncoded EncodePnm(TIEBitmap& bitmap, TIOParamsVals& params) {
  PnmEncoded encoded;
  toolkit::TMemoryStream stream;
  TIOProgressContext progress;
  progress.AbortFlag = &encoded.aborted;
  WritePnmStream(stream, bitmap, params, progress);
  encoded.file.assign(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  return encoded;
}

// Red, green, blue of a pixel of an ieplRGB24 bitmap.
inline std::vector<int> RgbAt(TIEBitmap& bitmap, int x, int y) {
  const uint8_t* pixel = bitmap.RowPointer(y) + 3 * x;
  return {pixel[2], pixel[1], pixel[0]};
}

inline bool WhiteAt(TIEBitmap& bitmap, int x, int y) { return bitmap.RowPointer(y)[x / 8] & (0x80 >> (x % 8)); }

}  // namespace snaphook::testing
