/*
 * Recognises WebP by its first twelve bytes, "RIFF" and then "WEBP" at offset 8, ignoring the
 * length between them; a shorter stream is no match.
 */
#include <cstring>

#include "imaging/io/probe_support.h"
#include "imaging/io/webp/webp_codec.h"

namespace snaphook {

bool WebpProbe(toolkit::TStream& stream) {
  probing::PositionGuard guard(stream);
  const std::vector<uint8_t> head = probing::ReadUpTo(stream, 12);
  return head.size() == 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

}  // namespace snaphook
