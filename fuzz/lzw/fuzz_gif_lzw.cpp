// GIF LZW decoder on arbitrary image-data blocks. Input: width byte, height
// byte, flags byte (bit 0 interlaced), then the block. Whatever decodes must
// survive our own encoder and decoder unchanged.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/io/lzw/gif_lzw.h"
#include "platform/toolkit/stream.h"

using snaphook::toolkit::TMemoryStream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = 1 + data[0] % 96;
  const int height = 1 + data[1] % 96;
  const bool interlaced = data[2] & 1;
  TMemoryStream stream;
  stream.Write(data + 3, int64_t(size - 3));
  stream.SetPosition(0);

  std::vector<uint8_t> pixels(size_t(width) * size_t(height), 0);
  snaphook::GifLzwDecode(stream, height, width, interlaced, pixels.data());
  if (stream.Position() < 0 || stream.Position() > int64_t(size - 3)) std::abort();

  TMemoryStream encoded;
  snaphook::GifLzwEncode(encoded, height, width, interlaced, pixels.data(), 8);
  encoded.SetPosition(0);
  std::vector<uint8_t> again(pixels.size(), 0x5A);
  snaphook::GifLzwDecode(encoded, height, width, interlaced, again.data());
  if (again != pixels || encoded.Position() != encoded.Size()) std::abort();
  return 0;
}
