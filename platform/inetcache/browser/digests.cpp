/*
 * Computes the digests and hashes that browser caches store beside their entries or name them by.
 * SHA-1 and SHA-256 are written out here over one shared padding helper, CRC-32 is handed to zlib,
 * and SuperFastHash and lookup2 are reimplemented to match stored values bit for bit; HexText
 * turns any digest into text. Every function works only on the span it is given and keeps no state
 * between calls. Both SHA functions load words big-endian, while the two non-cryptographic hashes
 * read their input little-endian.
 */
#include "platform/inetcache/browser/digests.h"

#include <bit>
#include <limits>

#include <zlib.h>

namespace snaphook::inetcache {
namespace {

// Reads four bytes most significant first, the word order both SHA functions need: bytes 01 02 03
// 04 give 0x01020304.
uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The message padding shared by SHA-1 and SHA-256: 0x80, zeros, and the bit
// length as a big-endian 64-bit number, to a multiple of 64 bytes.
template <typename Block>
void ForEachPaddedBlock(std::span<const uint8_t> bytes, Block&& block) {
  // Whole 64-byte blocks are hashed straight from the caller's bytes; only the remainder is
  // copied, so a large input needs no second buffer.
  size_t full = bytes.size() / 64;
  for (size_t i = 0; i < full; ++i) block(bytes.data() + 64 * i);
  // Zero-filled so that the padding bytes between the 0x80 marker and the length are already zero.
  uint8_t tail[128] = {};
  const size_t rest = bytes.size() - 64 * full;
  for (size_t i = 0; i < rest; ++i) tail[i] = bytes[64 * full + i];
  tail[rest] = 0x80;
  // The rest, the 0x80 byte and the 8-byte length fit in one block only when rest + 9 <= 64. For
  // 55 bytes that is exactly 64, so one block; for 56 bytes it is 65, so a second block follows.
  // An empty input gives one block holding 0x80 and a zero length.
  const size_t tail_size = rest + 1 + 8 <= 64 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  // The length in bits goes big-endian into the tail's last 8 bytes: 3 input bytes give 24, stored
  // as 0x18 in the final byte.
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  block(tail);
  if (tail_size == 128) block(tail + 64);
}

}  // namespace

// Runs the 80-step compression over each padded block and adds each block's result into the five
// running words h.
Sha1Digest Sha1(std::span<const uint8_t> bytes) {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  ForEachPaddedBlock(bytes, [&h](const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(block + 4 * i);
    // Words 16 to 79 of the schedule come from four earlier words, XORed and rotated left by one.
    for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    // The 80 steps fall into four groups of 20, each with its own mixing function f and constant
    // k.
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
      else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
      else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
      else f = b ^ c ^ d, k = 0xCA62C1D6u;
      const uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
      // The five working words shift along one place per step, with b rotated by 30 on its way to
      // c.
      e = d, d = c, c = std::rotl(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  });
  Sha1Digest digest{};
  // Digest byte i is byte i % 4, counted from the most significant, of word i / 4: byte 5 is bits
  // 16 to 23 of h[1].
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

// Same block loop as Sha1, but with eight running words, a 64-word schedule and 64 rounds that use
// the round-constant table k.
Sha256Digest Sha256(std::span<const uint8_t> bytes) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  ForEachPaddedBlock(bytes, [&h](const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(block + 4 * i);
    // Schedule words 16 to 63 combine w[i - 16] and w[i - 7] with rotated and shifted forms of w[i
    // - 15] and w[i - 2].
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
      const uint32_t t1 = hh + s1 + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
      const uint32_t t2 = s0 + ((a & b) ^ (a & c) ^ (b & c));
      // All eight words move one place per round; only e and a receive the new sums t1 and t1 +
      // t2.
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  });
  Sha256Digest digest{};
  // The eight words are written out big-endian, the same layout as the SHA-1 digest but 32 bytes
  // long.
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

// zlib's crc32 takes a uInt length, so the span is fed in pieces no larger than that type holds,
// carrying the running value from piece to piece; crc32(0, Z_NULL, 0) supplies the start value,
// which is also the result for an empty span.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const uint8_t* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(left, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, data, piece);
    data += piece;
    left -= piece;
  }
  return static_cast<uint32_t>(crc);
}

uint32_t SuperFastHash(std::span<const uint8_t> bytes) {
  // An empty input and one too long for a signed 32-bit length both return 0 without being hashed.
  if (bytes.empty() || bytes.size() > std::numeric_limits<int32_t>::max()) return 0;
  const uint8_t* data = bytes.data();
  // Reads two bytes little-endian: bytes 34 12 give 0x1234.
  auto get16 = [](const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); };
  // The reference reads the odd byte as a signed char.
  auto signed_byte = [](uint8_t byte) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte))); };
  // The byte count seeds the hash; each round of the loop then consumes four bytes as two 16-bit
  // halves.
  uint32_t hash = static_cast<uint32_t>(bytes.size());
  // The 0 to 3 bytes left after the four-byte groups are folded in by the switch below: a 7-byte
  // input runs one group and then takes case 3.
  const size_t rem = bytes.size() & 3;
  for (size_t blocks = bytes.size() >> 2; blocks > 0; --blocks) {
    hash += get16(data);
    const uint32_t tmp = (get16(data + 2) << 11) ^ hash;
    hash = (hash << 16) ^ tmp;
    data += 4;
    hash += hash >> 11;
  }
  switch (rem) {
    case 3:
      hash += get16(data);
      hash ^= hash << 16;
      hash ^= signed_byte(data[2]) << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += get16(data);
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      hash += signed_byte(data[0]);
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
    default:
      break;
  }
  // These final shifts spread the last bytes' bits over the whole word; changing any step or their
  // order changes every result.
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

namespace {
// The mixing rounds of lookup2, applied after every 12-byte group and once more after the tail;
// each step reads what the previous one left, so their order cannot change.
void Lookup2Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

// Little-endian word load: bytes 01 02 03 04 give 0x04030201.
uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
}  // namespace

// Seeds a and b with the same constant and c with 0, then consumes the input 12 bytes at a time as
// three little-endian words.
uint32_t JenkinsLookup2(std::span<const uint8_t> bytes) {
  uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 0;
  const uint8_t* k = bytes.data();
  size_t len = bytes.size();
  while (len >= 12) {
    a += LoadLE32(k);
    b += LoadLE32(k + 4);
    c += LoadLE32(k + 8);
    Lookup2Mix(a, b, c);
    k += 12;
    len -= 12;
  }
  // The total length, not what remains, is added to c. A 13-byte input runs the loop once, leaving
  // len at 1, so only k[0] goes into a before the last mix; an empty input just mixes the seeds
  // with c holding 0.
  c += static_cast<uint32_t>(bytes.size());
  // The low byte of c carries the length, so the last bytes of c start one byte up.
  switch (len) {
    case 11: c += uint32_t{k[10]} << 24; [[fallthrough]];
    case 10: c += uint32_t{k[9]} << 16; [[fallthrough]];
    case 9: c += uint32_t{k[8]} << 8; [[fallthrough]];
    case 8: b += uint32_t{k[7]} << 24; [[fallthrough]];
    case 7: b += uint32_t{k[6]} << 16; [[fallthrough]];
    case 6: b += uint32_t{k[5]} << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t{k[3]} << 24; [[fallthrough]];
    case 3: a += uint32_t{k[2]} << 16; [[fallthrough]];
    case 2: a += uint32_t{k[1]} << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
  }
  Lookup2Mix(a, b, c);
  // Only c is returned as the hash.
  return c;
}

// Writes the high nibble of each byte before the low one: bytes 0a ff give "0aff", or "0AFF" when
// upper is set; an empty input gives an empty string.
std::string HexText(std::span<const uint8_t> bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

}  // namespace snaphook::inetcache
