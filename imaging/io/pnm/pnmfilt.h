#pragma once
// The PNM codec: portable bitmaps, greymaps and pixmaps.
//
// ReadPnmStream reads the six variants ("P1".."P6", plain and raw) from the
// stream's position: bitmaps into ieplBilevel (1 = white), greymaps and
// pixmaps into ieplRGB24. Samples are scaled to 0..255 as
// Trunc(v x 255 / maxval), values above the maximum clamped to 255; raw
// files with a maximum value above 255 hold big-endian 16-bit samples.
// PnmComments receives the header's comments.
//
// Failure model: never raises. No magic, a width or height below 1, a
// maximum value outside 1..65535, a picture above MaxPixels or one far
// larger than the data could describe set the abort flag before anything is
// allocated; a raster that ends early sets it too and keeps the rows read.
//
// WritePnmStream writes "P4" (a bilevel bitmap, or BitsPerSample 1 with
// SamplesPerPixel 1), "P5" (BitsPerSample 8, SamplesPerPixel 1; grey =
// (21 R + 71 G + 8 B) div 100) or "P6" (otherwise), every line of
// PnmComments as a comment of the header. A short write, or a bitmap
// without pixels, sets the abort flag.

#include <cstdint>

#include "imaging/core/types.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

void ReadPnmStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                   TIOProgressContext& Progress, uint64_t MaxPixels = 0);

void WritePnmStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                    TIOProgressContext& Progress);

}  // namespace snaphook
