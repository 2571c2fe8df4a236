#pragma once
// Helpers of the Targa codec tests: decoding and encoding through memory
// streams, with the mask.

#include <memory>
#include <vector>

#include "imaging/io/params/ioparams.h"
#include "imaging/io/tga/tgafilt.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace snaphook::testing {

struct TgaDecoded {
  bool aborted = false;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
  std::unique_ptr<TIEMask> mask;
};

inline TgaDecoded DecodeTga(const std::vector<uint8_t>& file, bool params_only = false) {
  TgaDecoded decoded;
  toolkit::TMemoryStream stream;
  if (!file.empty()) stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  stream.SetPosition(0);
  TIOProgressContext progress;
  progress.AbortFlag = &decoded.aborted;
  TIEMask* mask = nullptr;
  ReadTgaStream(stream, *decoded.bitmap, *decoded.params, false, mask, params_only, progress);
  decoded.mask.reset(mask);
  return decoded;
}

struct TgaEncoded {
  bool aborted = false;
  std::vector<uint8_t> file;
};

inline TgaEncoded EncodeTga(TIEBitmap& bitmap, TIOParamsVals& params, TIEMask* mask = nullptr) {
  TgaEncoded encoded;
  toolkit::TMemoryStream stream;
  TIOProgressContext progress;
  progress.AbortFlag = &encoded.aborted;
  WriteTgaStream(stream, bitmap, params, mask, progress);
  encoded.file.assign(stream.Memory(), stream.Memory() + stream.Size());
  return encoded;
}

inline std::vector<int> RgbAt(TIEBitmap& bitmap, int x, int y) {
  const uint8_t* pixel = bitmap.RowPointer(y) + 3 * x;
  return {pixel[2], pixel[1], pixel[0]};
}

inline bool WhiteAt(TIEBitmap& bitmap, int x, int y) { return bitmap.RowPointer(y)[x / 8] & (0x80 >> (x % 8)); }

inline uint32_t U16At(const std::vector<uint8_t>& file, size_t offset) {
  return file.at(offset) | uint32_t{file.at(offset + 1)} << 8;
}
inline uint32_t U32At(const std::vector<uint8_t>& file, size_t offset) {
  return U16At(file, offset) | U16At(file, offset + 2) << 16;
}

}  // namespace snaphook::testing
