#include "imaging/io/tiff/packbits.h"

#include <algorithm>
#include <cstring>

namespace snaphook::tiff {

namespace {

// Literals are at most 128 bytes: 16-byte steps where both sides have room
// past the run beat a library call (or an inlined string move) per run.
inline void CopyLiteral(uint8_t* out, size_t out_room, const uint8_t* in, size_t in_room, size_t count) {
  if (count + 15 <= out_room && count + 15 <= in_room) {
    for (size_t i = 0; i < count; i += 16) {
      uint8_t block[16];
      std::memcpy(block, in + i, 16);
      std::memcpy(out + i, block, 16);
    }
    return;
  }
  std::memcpy(out, in, count);
}

// The codes' chain of dependent loads keeps few reads of the input in
// flight: on large strips not in the caches, asking for the input this far
// ahead (once per line) is worth a fifth of the decoding time.
constexpr size_t kPrefetchDistance = 1024;
constexpr size_t kCacheLine = 64;

}  // namespace

size_t PackBitsDecode(std::span<const uint8_t> input, std::span<uint8_t> output) {
  size_t in = 0;
  size_t out = 0;
  size_t prefetched = 0;  // input offset past which the next line is asked for
  while (in < input.size() && out < output.size()) {
    if (in >= prefetched && input.size() - in > kPrefetchDistance) {
      __builtin_prefetch(input.data() + in + kPrefetchDistance);
      prefetched = in + kCacheLine;
    }
    const auto n = static_cast<int8_t>(input[in++]);
    if (n >= 0) {
      const size_t count = std::min({static_cast<size_t>(n) + 1, input.size() - in, output.size() - out});
      CopyLiteral(output.data() + out, output.size() - out, input.data() + in, input.size() - in, count);
      in += static_cast<size_t>(n) + 1;
      out += count;
    } else if (n != -128) {
      if (in >= input.size()) break;
      const size_t count = std::min(static_cast<size_t>(1 - n), output.size() - out);
      std::memset(output.data() + out, input[in++], count);
      out += count;
    }
  }
  return out;
}

void PackBitsEncode(std::span<const uint8_t> row, std::vector<uint8_t>& out) {
  size_t literal_start = 0;
  size_t i = 0;
  auto flush_literal = [&](size_t end) {
    while (literal_start < end) {
      const size_t count = std::min<size_t>(end - literal_start, 128);
      out.push_back(static_cast<uint8_t>(count - 1));
      out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(literal_start),
                 row.begin() + static_cast<std::ptrdiff_t>(literal_start + count));
      literal_start += count;
    }
  };
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 4) {
      flush_literal(i);
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(row[i]);
      i += run;
      literal_start = i;
    } else {
      i += run;
    }
  }
  flush_literal(row.size());
}

}  // namespace snaphook::tiff
