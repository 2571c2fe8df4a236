// The fax decoders on arbitrary bytes. The first two bytes choose the
// coding, the fill order and the row width; the rest is the strip, copied
// to a buffer of its exact size so any read past it is caught. Decoding
// goes on past the end of the data, which must keep reporting it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/io/ccitt/fax_decoder.h"
#include "imaging/io/ccitt/fax_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook::ccitt;
  if (size < 2) return 0;
  const auto coding = static_cast<FaxCoding>(data[0] & 3);
  const int fill_order = data[0] & 4 ? 2 : 1;
  const int32_t width = 1 + ((data[0] >> 3) | (data[1] << 5)) % 3000;
  const std::vector<uint8_t> strip(data + 2, data + size);
  FaxDecoder decoder(strip, width, coding, fill_order);
  std::vector<uint8_t> row(FaxRowBytes(width));
  // Every row consumes at least one bit while data is left.
  for (size_t y = 0; y < strip.size() * 8 + 2; ++y) {
    if (!decoder.DecodeRow(row.data()) && decoder.BitPosition() >= strip.size() * 8) break;
  }
  if (width % 8 && (row.back() & (0xFF >> (width % 8))) != 0) std::abort();
  return 0;
}
