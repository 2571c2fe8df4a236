#pragma once
// The JPEG codec: libjpeg (API 62) bound to TStream and TIEBitmap.
//
// Reading gives an ieplRGB24 picture whatever the file's colour space (grey,
// RGB, YCbCr, and CMYK or YCCK converted with the inverted Adobe rule), can
// scale by 1/2, 1/4 or 1/8 while decoding, and keeps the file's APPn and COM
// markers (less the leading JFIF APP0, which every write creates anew). The
// reader never raises: a bad, truncated or cancelled file sets the abort flag
// and keeps the rows decoded so far. The writer takes ieplRGB24 pictures
// (other layouts through a temporary copy) and raises EIEJpegException when
// libjpeg gives up.

#include <cstdint>

#include "imaging/core/types.h"
#include "imaging/io/jpeg/jpeg_probe.h"
#include "platform/toolkit/exceptions.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

class TIEBitmap;
class TIOParamsVals;

class EIEJpegException : public toolkit::Exception {
public:
  EIEJpegException() : toolkit::Exception("Jpeg corrupted file") {}
};

// Reads the image that starts at the stream's position (after at most 99
// bytes of junk) into `Bitmap` and describes it in `Params`. With
// `ParamsOnly` the bitmap is left alone. A picture of more than `MaxPixels`
// pixels (0: no budget) is decoded at the first reduction that fits the
// budget, and refused when even 1/8 does not.
void ReadJpegStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                    bool ParamsOnly, TIOProgressContext& Progress, uint64_t MaxPixels = 0);

// Writes `Bitmap` with the Jpeg settings of `Params`, re-emitting its markers.
void WriteJpegStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                     TIOProgressContext& Progress);

}  // namespace snaphook
