#pragma once
// The four LZW hook slots of the image I/O unit. The GIF and TIFF codecs carry
// no LZW coder of their own: they call whatever the host stored here (or the
// copy a parameter set took when it was reset). All four start empty; a codec
// that finds no routine gives up on the image through its abort flag.
//
// The slots are plain globals without a lock: the host fills them on the user
// interface thread before any load or save starts.

#include <cstdint>

#include "platform/toolkit/stream.h"

namespace snaphook {

// Opaque per-strip states of the TIFF routines; the caller keeps a pointer,
// nil before the first call of a strip.
struct TTiffLzwDecodeState;
struct TTiffLzwEncodeState;

// Reads one GIF image-data block at the stream's position into Width x Height
// palette indexes. Failure leaves the stream where the call found it.
using TGifLzwDecodeProc = void (*)(toolkit::TStream& Stream, int Height, int Width,
                                   bool Interlaced, uint8_t* Pixels);
// Writes one GIF image-data block for the Width x Height indexes at Pixels.
using TGifLzwEncodeProc = void (*)(toolkit::TStream& Stream, int Height, int Width,
                                   bool Interlaced, const uint8_t* Pixels, int BitsPerPixel);
// Produces the next ChunkSize decoded bytes of one TIFF strip of InputSize
// bytes; nil on corrupt data. A nil Input releases the state.
using TTiffLzwDecodeProc = uint8_t* (*)(const uint8_t* Input, int64_t InputSize, int ChunkSize,
                                        TTiffLzwDecodeState*& State);
// Encodes Count more bytes of one TIFF strip; a nil Data ends the strip.
using TTiffLzwEncodeProc = void (*)(const uint8_t* Data, int Count, toolkit::TStream& Stream,
                                    TTiffLzwEncodeState*& State);

inline TGifLzwDecodeProc GifLzwDecodeProc = nullptr;
inline TGifLzwEncodeProc GifLzwEncodeProc = nullptr;
inline TTiffLzwDecodeProc TiffLzwDecodeProc = nullptr;
inline TTiffLzwEncodeProc TiffLzwEncodeProc = nullptr;

}  // namespace snaphook
