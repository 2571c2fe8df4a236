#pragma once
// RLE8 and RLE4 decoding of DIB pixels into rows of blue, green, red; part
// of the DIB unpacker (dib_unpack.h), which checks the format first.
//
// Stored rows run bottom-up. A run of n pixels repeats one index (RLE4: two
// alternating nibbles); 0,0 ends the line, 0,1 the bitmap, 0,2,dx,dy moves
// right and up, 0,n (n >= 3) copies n literal indexes padded to 16 bits.
// Runs and literals are clipped at the row's end; a delta past the top row
// ends the picture. Rows are made black when the decoder enters them, so
// skipped pixels and rows never reached are black.

#include "platform/gdi/dib_unpack.h"

namespace snaphook::gdi {

template <typename Reader>
DibUnpackResult DecodeDibRle(Reader& in, const DibFormat& format, DibRowSink& sink);

extern template DibUnpackResult DecodeDibRle(toolkit::StickyReader&, const DibFormat&, DibRowSink&);
extern template DibUnpackResult DecodeDibRle(toolkit::StreamStickyReader&, const DibFormat&, DibRowSink&);

}  // namespace snaphook::gdi
