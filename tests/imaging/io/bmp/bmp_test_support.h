#pragma once
// Helpers of the BMP codec tests: files built field by field, decoding and
// encoding through memory streams, and pixel access.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "imaging/io/bmp/bmpfilt.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace snaphook::testing {

// Little-endian fields appended in the order a test writes them, so a
// fixture reads like the file layout it builds.
class BmpBytes {
public:
  BmpBytes& U8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  BmpBytes& U16(uint32_t value) { return U8(uint8_t(value)).U8(uint8_t(value >> 8)); }
  BmpBytes& U32(uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
  BmpBytes& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
  BmpBytes& Raw(std::initializer_list<uint8_t> values) {
    bytes_.insert(bytes_.end(), values);
    return *this;
  }
  BmpBytes& Zeros(size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
};

struct BmpDecoded {
  bool aborted = false;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
};

inline BmpDecoded DecodeBmp(const std::vector<uint8_t>& file, bool params_only = false, int64_t size = 0) {
  BmpDecoded decoded;
  toolkit::TMemoryStream stream;
  if (!file.empty()) stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  stream.SetPosition(0);
  TIOProgressContext progress;
  progress.AbortFlag = &decoded.aborted;
  ReadBmpStream(stream, *decoded.bitmap, size, params_only, progress, *decoded.params);
  return decoded;
}

struct BmpEncoded {
  bool aborted = false;
  std::vector<uint8_t> file;
};

inline BmpEncoded EncodeBmp(TIEBitmap& bitmap, TIOParamsVals& params) {
  BmpEncoded encoded;
  toolkit::TMemoryStream stream;
  TIOProgressContext progress;
  progress.AbortFlag = &encoded.aborted;
  WriteBmpStream(stream, bitmap, params, progress);
  encoded.file.assign(stream.Memory(), stream.Memory() + stream.Size());
  return encoded;
}

inline TIEColorTriple PixelAt(TIEBitmap& bitmap, int x, int y) {
  const uint8_t* pixel = bitmap.RowPointer(y) + 3 * x;
  return {pixel[0], pixel[1], pixel[2]};
}

inline bool BitAt(TIEBitmap& bitmap, int x, int y) { return bitmap.RowPointer(y)[x / 8] & (0x80 >> (x % 8)); }

// Little-endian fields of a written file.
inline uint32_t U16At(const std::vector<uint8_t>& file, size_t offset) {
  return file.at(offset) | uint32_t{file.at(offset + 1)} << 8;
}
inline uint32_t U32At(const std::vector<uint8_t>& file, size_t offset) {
  return U16At(file, offset) | U16At(file, offset + 2) << 16;
}

}  // namespace snaphook::testing
