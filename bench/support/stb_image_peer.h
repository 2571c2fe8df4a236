#pragma once
// stb_image as a peer: one decode from memory into the buffer it allocates,
// freed after the call, as its users call it. Link bench_stb_image.

#include <stb/stb_image.h>

#include "bench/support/bench_support.h"

namespace snaphook::bench {

// Decodes `file` to red, green, blue rows; keeps them in `keep` when given.
inline void StbDecodeRgb(const Bytes& file, Bytes* keep = nullptr) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &width, &height, &channels, 3);
  if (pixels == nullptr) Fail("stb_image refused the file");
  if (keep) keep->assign(pixels, pixels + size_t(width) * size_t(height) * 3);
  stbi_image_free(pixels);
}

}  // namespace snaphook::bench
