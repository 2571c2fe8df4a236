#pragma once
// The WebP codec as the I/O component sees it. WebP is not one of the
// built-in file types: the library registers it in the format registry at
// start-up (id ioftWebP) with this descriptor behind the entry, so its loads
// run the same sequence as the built-in formats (mask, after-load steps).

#include <cstdint>
#include <vector>

#include "imaging/io/codec.h"

namespace snaphook {

inline constexpr TIOFileTypeId ioftWebP = 15;

extern const TIOCodecDescriptor kWebpCodec;

// "RIFF", a length, "WEBP": the container every WebP file starts with.
bool WebpProbe(toolkit::TStream& stream);

void ReadWebp(TIOCodecReadCall& call);
// Lossless (exact, transparency kept under transparent pixels too) or lossy
// after the parameters' WebP group; the mask, when given, becomes the alpha.
void WriteWebp(TIOCodecWriteCall& call);

namespace webp {
// The bytes of the RIFF file at the stream's position (as much of it as the
// stream holds), leaving the stream after them.
std::vector<uint8_t> ReadRiffFile(toolkit::TStream& stream);
}  // namespace webp

}  // namespace snaphook
