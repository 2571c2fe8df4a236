/*
 * Reads up to eight bytes and accepts the stream as PNG only if they match libpng's signature; the
 * guard restores the position afterwards.
 */
#include "imaging/io/png/png_probe.h"

#include <png.h>

#include <vector>

#include "imaging/io/probe_support.h"

namespace snaphook {

bool PngProbe(toolkit::TStream& stream) {
  constexpr size_t kSignatureBytes = 8;
  probing::PositionGuard guard(stream);
  std::vector<uint8_t> head = probing::ReadUpTo(stream, kSignatureBytes);
  // A stream shorter than the signature fails the size check before libpng compares anything.
  return head.size() == kSignatureBytes && png_sig_cmp(head.data(), 0, kSignatureBytes) == 0;
}

}  // namespace snaphook
