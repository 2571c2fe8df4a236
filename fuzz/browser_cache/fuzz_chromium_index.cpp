// Arbitrary bytes as the Chromium simple cache's index of last uses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/inetcache/chromium/simple_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto last_used = snaphook::inetcache::chromium::ReadIndexLastUsed(std::span<const uint8_t>(data, size));
  // Each record takes 24 bytes: no more can have been read than the bytes hold.
  if (last_used && last_used->size() > size / 24) std::abort();
  return 0;
}
