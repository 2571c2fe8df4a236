#pragma once
// GIF variant of LZW: codes packed least significant bit first into
// length-prefixed sub-blocks, code width growing from MinCodeSize + 1 up to
// 12 bits, Clear = 1 shl MinCodeSize, End = Clear + 1, rows optionally stored
// in the four-pass interlaced order.

#include <cstdint>

#include "imaging/io/lzw/slots.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

// Reads one image-data block (code size byte, sub-blocks, terminator) and
// stores Width x Height indexes into Pixels, top row first. Pixels beyond the
// picture are dropped; pixels the data does not reach keep their values.
// Success leaves the stream after the terminator; corrupt data (code size
// outside 2..11, a code beyond the table, a root above 255, an End right
// after a Clear with data left) puts the stream back where it was. A full
// table may go on without a Clear (a deferred clear): it is kept as it is.
void GifLzwDecode(toolkit::TStream& Stream, int Height, int Width, bool Interlaced,
                  uint8_t* Pixels);

// Writes one image-data block for the Width x Height indexes at Pixels, with
// code size BitsPerPixel (2 for 1-bit pictures, at most 8).
void GifLzwEncode(toolkit::TStream& Stream, int Height, int Width, bool Interlaced,
                  const uint8_t* Pixels, int BitsPerPixel);

}  // namespace snaphook
