#pragma once
// The TIFF codec: reads one page of a TIFF file and writes single-page
// files. Hand-written (libtiff is only a test reference and a peer of the
// benchmarks); the fax coders and the LZW hooks do the decompression.
//
// ReadTiffStream reads the file whose header is at the stream's position.
// Offsets in the file count from there when BaseRelative is set, else from
// the start of the stream (a file written after a stream header). DataLength
// bytes from the stream's position hold the image (0 or less: up to the
// stream's end); nothing outside them is read, and no count or offset in the
// file makes the reader allocate more than they could describe.
//
// The page read is Params.TiffPageIndex. PageCount receives the number of
// directories of the chain (a chain that loops or leaves the data ends
// there). The TIFF and Exif fields of Params are filled from the page's
// directory and its Exif directory; with ParamsOnly the read ends there.
//
// Pixels: two-colour pages load as ieplBilevel (set bit = white), all others
// as ieplRGB24. Compressions: none, CCITT modified Huffman, Group 3 one- and
// two-dimensional, Group 4, LZW (through Params' or the global LZW hook),
// PackBits, Deflate (8 and 32946) and old-style JPEG holding a complete JPEG
// stream (also a thumbnail directory that only points at one). Photometrics:
// bilevel and grey (4, 8 bits; 16 bits uncompressed), palette (1..8 bits),
// RGB (8, 16 bits; alpha as a fourth sample, associated alpha
// un-premultiplied), CMYK (8 bits) and CIELab (8 bits). Alpha goes to the
// mask (created when AlphaMask is null) unless NoAlphaMask. With
// TiffAutoOrient the orientation tag is applied to picture and mask.
//
// Failure model: never raises. The abort flag is set for data that is not
// TIFF, a page whose combination of photometric, samples, bits, planar
// configuration and compression is not decoded (the parameters stay
// filled), a picture its data cannot describe (more than MaxPixels, or the
// size guard of codec_support.h), a missing LZW decoder (even with
// ParamsOnly) and pixel data that is corrupt or ends early (rows decoded so
// far stay). A first-directory offset of 0 or a page index beyond the chain
// end the read without touching the bitmap or setting the flag.
//
// WriteTiffStream writes Bitmap as a little-endian single-page TIFF with one
// strip at the stream's position, as Params' TiffCompression,
// TiffPhotometric, BitsPerSample and SamplesPerPixel ask (see the codec's
// README for the combinations), and returns the number of pages written (1,
// or 0 after a failure). Offsets are written relative to the file's header,
// or as stream positions when OffsetsFromStreamStart (a file that follows a
// stream header, which the reader reads with BaseRelative false). A short
// write sets the abort flag; after a failure in the pixel data no directory
// is written.

#include <cstdint>

#include "imaging/core/types.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

void ReadTiffStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, int32_t& PageCount, TIOParamsVals& Params,
                    TIOProgressContext& Progress, bool ParamsOnly, TIEMask*& AlphaMask, bool BaseRelative,
                    bool NoAlphaMask, int64_t DataLength = 0, uint64_t MaxPixels = 0);

// Turns a picture stored with TIFF / Exif orientation `Orientation` so that
// it shows upright: 2 mirror, 3 half turn, 4 upside down, 5 mirror then a
// quarter turn left (the transpose), 6 a quarter turn right, 7 mirror then a
// quarter turn right (the transverse), 8 a quarter turn left. The mask, when
// it has pixels, turns with it; other values change nothing.
void ApplyTiffOrientation(TIEBitmap& Bitmap, TIEMask* Mask, int Orientation);

int32_t WriteTiffStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOProgressContext& Progress,
                        TIOParamsVals& Params, bool OffsetsFromStreamStart = false);

}  // namespace snaphook
