#pragma once
// The parts of the GIF layout that the reader and the writer share, and
// their two entry points. All multi-byte numbers are little-endian.

#include <array>
#include <cstdint>

#include "imaging/core/types.h"
#include "imaging/io/codec.h"

namespace snaphook::gif {

inline constexpr char kSignature[] = "GIF";
inline constexpr int kSignatureBytes = 6;     // "GIF" and the version
inline constexpr int kHeaderBytes = 13;       // signature, screen, packed, background, aspect
inline constexpr int kDescriptorBytes = 9;    // after the 0x2C introducer

inline constexpr uint8_t kExtensionIntroducer = 0x21;
inline constexpr uint8_t kImageIntroducer = 0x2C;
inline constexpr uint8_t kTrailer = 0x3B;
inline constexpr uint8_t kGraphicControlLabel = 0xF9;
inline constexpr uint8_t kCommentLabel = 0xFE;

// Packed bytes of the header and the image descriptor.
inline constexpr uint8_t kTableFlag = 0x80;
inline constexpr uint8_t kInterlaceFlag = 0x40;
inline constexpr uint8_t kTableBitsMask = 0x07;
// Packed byte of the graphic control extension.
inline constexpr uint8_t kTransparencyFlag = 0x01;
inline constexpr uint8_t kDisposeToBackground = 2 << 2;

inline constexpr int kMaxColors = 256;
inline constexpr int kMaxSide = 65535;         // sizes and positions are 16-bit fields
inline constexpr int kMaxSubBlockBytes = 255;

// A colour table of 2^(bits + 1) entries in pixel order (blue, green, red);
// entries past the table read as black.
struct ColorTable {
  std::array<TIEColorTriple, kMaxColors> entries{};
  int bits = 0;
  bool present = false;

  int Count() const { return 2 << bits; }
};

void ReadGif(TIOCodecReadCall& call);
void WriteGif(TIOCodecWriteCall& call);

}  // namespace snaphook::gif
