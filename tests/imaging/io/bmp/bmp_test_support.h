#pragma once
// Helpers of the BMP codec tests: files built field by field, decoding and
// encoding through memory streams, and pixel access.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "imaging/io/bmp/bmpfilt.h"
#include "tests/support/direct_codec.h"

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

using BmpDecoded = DirectDecoding;

inline BmpDecoded DecodeBmp(const std::vector<uint8_t>& file, bool params_only = false, int64_t size = 0) {
  return ReadFromMemory(file, [&](toolkit::TStream& stream, DirectDecoding& decoded, TIOProgressContext& progress) {
    ReadBmpStream(stream, *decoded.bitmap, size, params_only, progress, *decoded.params);
  });
}

using BmpEncoded = DirectEncoding<>;

inline BmpEncoded EncodeBmp(TIEBitmap& bitmap, TIOParamsVals& params) {
  return WriteToMemory([&](toolkit::TStream& stream, TIOProgressContext& progress) {
    WriteBmpStream(stream, bitmap, params, progress);
  });
}

inline TIEColorTriple PixelAt(TIEBitmap& bitmap, int x, int y) {
  const uint8_t* pixel = bitmap.RowPointer(y) + 3 * x;
  return {pixel[0], pixel[1], pixel[2]};
}

}  // namespace snaphook::testing
