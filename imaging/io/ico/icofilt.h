#pragma once
// The icon and cursor readers: one image of a Windows icon or cursor file.
//
// ReadIcoStream reads entry IcoIndex of the icon file at the stream's
// position (a stream that starts "BM" is read as a plain BMP, with no mask);
// ReadCurStream reads entry CurIndex of a cursor file and its hot spot.
// Entries holding a PNG go to the PNG reader. Bitmap entries of 1 bit load as
// ieplBilevel, 2, 4, 8, 16, 24 and 32 bits as ieplRGB24; the AND mask (or,
// at 32 bits, the alpha channel) becomes an 8-bit mask (created when null)
// unless NoAlphaMask, and transparent pixels take IcoBackgroundColor or
// CurBackgroundColor (1-bit entries: complemented when it is white).
//
// Failure model: never raises. An index outside the directory sets the
// abort flag and leaves Bitmap, Mask and Params untouched. A directory,
// header or colour table the data does not hold, no usable bit depth, a
// width or height of 0, more pixels than MaxPixels, and XOR or AND blocks
// that end past the entry's data set the abort flag (the pixels decoded so
// far stay).

#include <cstdint>

#include "imaging/core/types.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

void ReadIcoStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                   TIOProgressContext& Progress, TIEMask*& AlphaMask, bool NoAlphaMask, uint64_t MaxPixels = 0);

void ReadCurStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                   TIOProgressContext& Progress, TIEMask*& AlphaMask, bool NoAlphaMask, uint64_t MaxPixels = 0);

}  // namespace snaphook
