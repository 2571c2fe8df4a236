// TIFF LZW decoder on arbitrary strips. Input: chunk-size byte, then the
// strip, held in a buffer of exactly its size. Whatever decodes must survive
// our own encoder and decoder unchanged.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/io/lzw/tiff_lzw.h"
#include "platform/toolkit/stream.h"

namespace {

constexpr size_t kMaxOutput = size_t{1} << 14;

// Decodes up to kMaxOutput bytes in chunks; false on corrupt data.
bool DecodeStrip(const uint8_t* strip, size_t size, size_t chunk, std::vector<uint8_t>& out) {
  snaphook::TTiffLzwDecodeState* state = nullptr;
  bool ok = true;
  while (out.size() < kMaxOutput) {
    const uint8_t* got = snaphook::TiffLzwDecode(strip, int64_t(size), int(chunk), state);
    if (got == nullptr) {
      ok = false;
      break;
    }
    out.insert(out.end(), got, got + chunk);
  }
  snaphook::TiffLzwDecode(nullptr, 0, 0, state);
  if (state != nullptr) std::abort();
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + size_t(data[0]) * 61;
  const size_t strip_size = size - 1;
  auto strip = std::make_unique<uint8_t[]>(strip_size ? strip_size : 1);
  std::copy(data + 1, data + size, strip.get());

  std::vector<uint8_t> decoded;
  if (!DecodeStrip(strip.get(), strip_size, chunk, decoded)) return 0;

  snaphook::toolkit::TMemoryStream encoded;
  snaphook::TTiffLzwEncodeState* state = nullptr;
  snaphook::TiffLzwEncode(decoded.data(), int(decoded.size()), encoded, state);
  snaphook::TiffLzwEncode(nullptr, 0, encoded, state);
  std::vector<uint8_t> again;
  if (!DecodeStrip(encoded.Memory(), size_t(encoded.Size()), chunk, again) || again != decoded) std::abort();
  return 0;
}
