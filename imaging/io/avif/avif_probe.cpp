#include <algorithm>
#include <cstring>

#include "imaging/io/avif/avif_codec.h"
#include "imaging/io/probe_support.h"

namespace snaphook {

namespace {

// Enough for the brands of any file type box seen in practice.
constexpr int64_t kLongestTypeBox = 256;

bool IsAvifBrand(const uint8_t* brand) {
  return std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0;
}

}  // namespace

bool AvifProbe(toolkit::TStream& stream) {
  probing::PositionGuard guard(stream);
  const std::vector<uint8_t> box = probing::ReadUpTo(stream, kLongestTypeBox);
  if (box.size() < 16 || std::memcmp(box.data() + 4, "ftyp", 4) != 0) return false;
  const size_t size = size_t{box[0]} << 24 | size_t{box[1]} << 16 | size_t{box[2]} << 8 | box[3];
  // Major brand, minor version, then whole compatible brands.
  if (size < 16 || size % 4 != 0) return false;
  if (IsAvifBrand(box.data() + 8)) return true;
  for (size_t at = 16; at + 4 <= std::min(size, box.size()); at += 4)
    if (IsAvifBrand(box.data() + at)) return true;
  return false;
}

}  // namespace snaphook
