#pragma once
// The AVIF codec as the I/O component sees it. Like WebP, AVIF is not one of
// the built-in file types: the library registers it in the format registry
// at start-up (id ioftAVIF) with this descriptor behind the entry.

#include "imaging/io/codec.h"

namespace snaphook {

inline constexpr TIOFileTypeId ioftAVIF = 16;

extern const TIOCodecDescriptor kAvifCodec;

// An ISO base media file whose first box is a file type box naming the
// "avif" (still) or "avis" (sequence) brand, as major or compatible brand.
bool AvifProbe(toolkit::TStream& stream);

// Still pictures and the first picture of sequences, at 8, 10 or 12 bits per
// sample (read as 8), alpha into the mask.
void ReadAvif(TIOCodecReadCall& call);
// After the parameters' AVIF group: quality 100 writes a lossless file
// (4:4:4, identity matrix), lower qualities a quantizer that falls with the
// quality, with chroma at full resolution from quality 90 and halved both
// ways below; alpha (from the mask) is always lossless.
void WriteAvif(TIOCodecWriteCall& call);

}  // namespace snaphook
