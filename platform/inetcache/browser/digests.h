#pragma once
// The hashes and digests that the browsers' disk caches store beside their
// entries (or use to name them). Each is computed over bytes the caller
// already holds; none of them is meant for anything but recognising what a
// browser wrote.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace snaphook::inetcache {

using Sha1Digest = std::array<uint8_t, 20>;
using Sha256Digest = std::array<uint8_t, 32>;

Sha1Digest Sha1(std::span<const uint8_t> bytes);
Sha256Digest Sha256(std::span<const uint8_t> bytes);

inline std::span<const uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// zlib's CRC-32.
uint32_t Crc32(std::span<const uint8_t> bytes);

// Paul Hsieh's SuperFastHash, as the Chromium family persists it for keys.
uint32_t SuperFastHash(std::span<const uint8_t> bytes);

// Bob Jenkins' lookup2 hash with the initial value 0, as Firefox's cache
// uses it for its metadata and for each 256 KiB chunk of an entry.
uint32_t JenkinsLookup2(std::span<const uint8_t> bytes);

// Lower- or upper-case hexadecimal text of the bytes.
std::string HexText(std::span<const uint8_t> bytes, bool upper);

}  // namespace snaphook::inetcache
