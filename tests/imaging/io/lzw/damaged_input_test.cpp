// Truncated, bit-flipped and random inputs: the decoders must stop cleanly,
// never reading or writing outside their buffers (checked under ASan).

#include <gtest/gtest.h>

#include <string>

#include "tests/imaging/io/lzw/lzw_test_support.h"

namespace snaphook::testing {
namespace {

// Each test runs every entry of kDamages, and each entry turns an intact encoded block into a
// damaged copy of it.
struct Damage {
  std::string name;
  Bytes (*apply)(const Bytes&);
};

const Damage kDamages[] = {
    {"cut to two thirds", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + long(b.size() * 2 / 3)); }},
    {"cut to one byte", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 1); }},
    {"nothing", [](const Bytes&) { return Bytes{}; }},
    {"every 7th byte flipped",
     [](const Bytes& b) {
       Bytes d = b;
       // Flips bytes 3, 10, 17 and so on; XOR with 0x5A changes four bits in each of them.
       for (size_t i = 3; i < d.size(); i += 7) d[i] ^= 0x5A;
       return d;
     }},
    {"all ones", [](const Bytes& b) { return Bytes(b.size(), 0xFF); }},
    {"random", [](const Bytes& b) { return RandomBytes(b.size(), 8, 11); }},
};

TEST(DamagedLzwInput, GifDecoderStopsCleanly) {
  const int width = 64;
  const int height = 48;
  const Bytes pixels = RandomBytes(size_t(width * height), 6, 12);
  for (const bool interlaced : {false, true}) {
    const Bytes block = EncodeGif(pixels, width, height, interlaced, 6);
    for (const auto& damage : kDamages) {
      SCOPED_TRACE(damage.name + (interlaced ? " interlaced" : ""));
      Bytes damaged = damage.apply(block);
      if (!damaged.empty()) damaged[0] = 6;  // keep a valid code size so the codes get read
      const auto decoded = DecodeGif(damaged, width, height, interlaced);
      // The decoder either puts the stream back at its start or stops somewhere inside the damaged
      // bytes.
      EXPECT_TRUE(decoded.position == 0 || decoded.position <= int64_t(damaged.size()));
      // DecodeGif sizes its buffer to width * height, so this checks that no damage changes how
      // many pixels come back.
      EXPECT_EQ(decoded.pixels.size(), pixels.size());
    }
  }
}

TEST(DamagedLzwInput, TiffDecoderStopsCleanly) {
  const Bytes data = RandomBytes(20000, 5, 13);
  const Bytes strip = EncodeTiff(data, 500);
  for (const auto& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    const Bytes damaged = damage.apply(strip);
    // The strip is fed one byte per call, then 500 bytes per call (the row size used to encode
    // it), then 65536 bytes per call, which is more than its 20000 bytes.
    for (const size_t chunk : {size_t{1}, size_t{500}, size_t{65536}}) {
      const auto decoded = DecodeTiff(damaged, data.size(), chunk);
      // Damage may be reported as corrupt data, which gives nullopt; only a decode that succeeds
      // must return every requested byte.
      if (decoded) {
        EXPECT_EQ(decoded->size(), data.size());
      }
    }
  }
}

}  // namespace
}  // namespace snaphook::testing
