#pragma once
// TIFF variant of LZW: codes packed most significant bit first, 9 to 12 bits
// with "early change" (the width grows one code before each power of two),
// Clear = 256, End of information = 257. Both routines work one strip at a
// time through a state that the caller keeps between calls.

#include <cstdint>

#include "imaging/io/lzw/slots.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

// With State nil, starts decoding the InputSize strip bytes at Input; every
// call returns a buffer whose first ChunkSize bytes are the strip's next
// decoded bytes (zeros past the end of the strip's data), valid until the
// next call. Returns nil on corrupt data. With Input nil, releases the state,
// sets State to nil and returns nil. Never reads outside the InputSize bytes.
uint8_t* TiffLzwDecode(const uint8_t* Input, int64_t InputSize, int ChunkSize,
                       TTiffLzwDecodeState*& State);

// With State nil, starts a strip (Clear first); every call encodes Count more
// bytes of it. With Data nil, writes the pending code and End of information,
// flushes the last bits, releases the state and sets State to nil.
void TiffLzwEncode(const uint8_t* Data, int Count, toolkit::TStream& Stream,
                   TTiffLzwEncodeState*& State);

}  // namespace snaphook
