#pragma once
// The PCX codec.
//
// ReadPcxStream reads the image that starts at the stream's position and
// occupies Size bytes (0 or less: up to the stream's end; never beyond it):
// 1 bit in one plane into ieplBilevel; 2, 4 and 8 bits in one plane, 1 bit
// in two to four planes, and 8 bits in three planes into ieplRGB24;
// uncompressed or run-length encoded, runs carrying over line ends. 8-bit
// files take the 256-colour palette that follows a 0x0C marker after the
// pixel data, or a grey ramp when there is none.
//
// Failure model: never raises. A manufacturer other than 10, more than 8
// bits per pixel, an encoding other than 0 or 1, a width or height below 1,
// more pixels than MaxPixels or than the data could describe, and
// combinations of bits and planes that are not decoded set the abort flag
// (the header's fields are in Params); pixel data that ends early sets it
// and keeps the rows read.
//
// WritePcxStream writes 1 bit (BitsPerSample 1), 4 bits (16-colour header
// palette), 8 bits (256-colour palette at the end) or 24 bits (three
// planes; any other depth), run-length encoded when PcxRle. Widths or
// heights above 65535, a bitmap without pixels and short writes set the
// abort flag.

#include <cstdint>

#include "imaging/core/types.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

void ReadPcxStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                   TIOProgressContext& Progress, int64_t Size, uint64_t MaxPixels = 0);

void WritePcxStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                    TIOProgressContext& Progress);

}  // namespace snaphook
