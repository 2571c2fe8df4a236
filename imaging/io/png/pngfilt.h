#pragma once
// The PNG reader: libpng 1.6 bound to TStream, TIEBitmap and TIEMask.
//
// Delivers every PNG as ieplRGB24, except 1-bit grey files and 1-bit palette
// files whose palette is exactly black and white (or white and black), which
// stay ieplBilevel with 1 = white. Palettes, grey levels below 8 bits and
// 16-bit samples (by their high byte) all become 8-bit blue, green, red.
// Transparency of every kind (an alpha channel, or a tRNS chunk of any
// colour type) goes into an 8-bit mask that is then not Full (an opaque file
// fills a caller's mask with 255 and creates none when given none); with
// `NoAlphaMask` the picture is composited onto the background instead (the
// file's bKGD, else PngBackgroundColor). Adam7 files decode through all seven
// passes on every path.
//
// Failure model: the reader never raises. A file libpng refuses, a stream
// that ends or fails inside the image, a declared size the data could never
// fill, or a cancellation sets the abort flag; the rows decoded so far stay
// (undecoded rows are black). Damage after the last row (anything only the
// end-of-file read finds) leaves the complete picture without the flag.

#include <cstdint>

#include "imaging/core/types.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads the PNG at the stream's position into `Bitmap` (and `Mask`, created
// when null unless `NoAlphaMask`) and describes it in `Params`. With
// `ParamsOnly` the bitmap and mask are left alone. `MaxPixels` (0: none) is a
// budget the declared size must keep to.
void ReadPngStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool NoAlphaMask,
                   TIEMask*& Mask, bool ParamsOnly, TIOProgressContext& Progress, uint64_t MaxPixels = 0);

}  // namespace snaphook
