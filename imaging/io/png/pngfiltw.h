#pragma once
// The PNG writer: TIEBitmap (and an optional 8-bit mask) to PNG through
// libpng 1.6.
//
// What is written follows the Png fields of the parameters and the picture:
//  - BitsPerSample 1: 1-bit grey from a bilevel picture (other pictures go
//    through the two-colour reduction, or a bilevel copy);
//  - otherwise, SamplesPerPixel 1: an 8-bit palette whose entry 0 is
//    PngBackgroundColor (transparent when the mask has transparent pixels)
//    followed by up to 255 quantized colours;
//  - otherwise 8-bit RGB, or RGB with alpha when the mask has transparent
//    pixels.
// A mask counts only when it is 8 bits deep and of the picture's size. Every
// file gets pHYs (the resolution in pixels per metre) and bKGD (the
// background at the file's depth: palette entry 0, the grey level, or the
// 8-bit colour); PngInterlaced gives Adam7, PngFilter picks the row filter
// (0 none, 1 sub, 2 Paeth, other values libpng's adaptive choice) and
// PngCompressionLevel the deflate level (clamped to zlib's -1..9).
//
// Failure model: a libpng error sets the abort flag and raises
// EInvalidGraphic "Error on creating PNG"; a stream that takes fewer bytes
// than given sets the flag only, and the writer stops after the current row
// without writing the end chunk. The picture is never changed.

#include "imaging/core/types.h"
#include "platform/toolkit/exceptions.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

class EInvalidGraphic : public toolkit::Exception {
public:
  explicit EInvalidGraphic(const char* message) : toolkit::Exception(message) {}
};

inline constexpr char kPngWriteError[] = "Error on creating PNG";

void WritePngStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, const TIEMask* Mask,
                    TIOProgressContext& Progress);

}  // namespace snaphook
