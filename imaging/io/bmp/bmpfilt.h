#pragma once
// The BMP codec: Windows and OS/2 device-independent bitmap files.
//
// ReadBmpStream reads the file that starts at the stream's position into
// Bitmap and the BMP fields of Params: 12-byte OS/2 v1 core headers,
// information headers of 16 to 64 bytes (Windows 3, OS/2 v2) and longer
// ones (V4, V5: read as far as their masks); 1, 2, 4 and 8-bit palettes,
// RLE4, RLE8, 16 and 32-bit data with or without bit-field masks, 24-bit
// data; bottom-up and top-down rows. 1-bit files whose colour table is
// black, white (or white, black) load as ieplBilevel with 1 = white; every
// other file loads as ieplRGB24. Size is the bytes the image occupies from
// the stream's position (0 or less: up to the stream's end); nothing is
// read or allocated beyond it.
//
// Failure model: never raises. Data that is not "BM", headers that end
// early, a width <= 0 or a height of 0, a picture its data cannot describe
// (more than MaxPixels, or the size guard of codec_support.h), unsupported
// depths and compressions (64-bit, Huffman 1D, RLE24, embedded JPEG or
// PNG, compressed top-down rows) and pixel data that ends early set the
// abort flag. The header fields are stored in Params in every case; a
// truncated picture keeps the rows read, the others are black.
//
// WriteBmpStream writes Bitmap at the stream's position with a 12, 40 or
// 64-byte header (BmpHeaderKind), 1, 4, 8 or 24 bits per pixel (from
// BitsPerSample and SamplesPerPixel), RLE4 or RLE8 when BmpCompression is
// 1 (not with the 12-byte header), 4 and 8-bit palettes from a TIEQuantizer;
// Params' colour map becomes the palette written. A short write, a size the
// 12-byte header cannot state (above 65535) or a bitmap without pixels sets
// the abort flag and leaves the headers unpatched.

#include <cstdint>

#include "imaging/core/types.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

void ReadBmpStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, int64_t Size, bool ParamsOnly,
                   TIOProgressContext& Progress, TIOParamsVals& Params, uint64_t MaxPixels = 0);

void WriteBmpStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                    TIOProgressContext& Progress);

}  // namespace snaphook
