#pragma once
// Mirroring, quarter turns and rectangle extraction of ieplRGB24 and
// ieplBilevel pictures (the two layouts the codecs and the view hand over).
// The TIFF reader applies a file's orientation with Flip and Rotate; the
// view cuts its visible part out of a toolkit bitmap with CopyTBitmapRect.
// Source and destination may be the same picture in every operation.

#include <cstdint>

#include "imaging/storage/iebitmap.h"

namespace snaphook {

namespace gdi {
class TBitmap;
}

inline constexpr int kFlipLeftRight = 0;
inline constexpr int kFlipUpsideDown = 1;

// Mirrors the picture in place: kFlipLeftRight reverses every row,
// kFlipUpsideDown reverses the order of the rows. Other layouts are left
// unchanged.
void Flip(TIEBitmap& Bitmap, int Direction);

// Turns the picture by `Angle` degrees, counter-clockwise when positive.
// Angles are taken modulo 360 (to thousandths of a degree); multiples of 90
// turn by quarter turns, exchanging width and height for odd ones. Other
// angles, non-finite ones and other layouts are refused: false, the picture
// unchanged. `AntiAlias` and `Background` (0xRRGGBB) are for the angles
// this implementation refuses.
bool Rotate(TIEBitmap& Bitmap, bool AntiAlias, uint32_t Background, double Angle);

// Destination becomes the source turned 90 degrees counter-clockwise
// (destination (x, y) = source (W - 1 - y, x)) or clockwise (destination
// (x, y) = source (y, H - 1 - x)), in the source's layout. Layouts other
// than ieplRGB24 and ieplBilevel leave the destination unchanged.
void RotateQuarterLeft(TIEBitmap& Source, TIEBitmap& Destination);
void RotateQuarterRight(TIEBitmap& Source, TIEBitmap& Destination);

// Destination becomes the rectangle x0..x1 - 1, y0..y1 - 1 of the source,
// in the source's pixel format (24-bit and 1-bit pixels are copied; other
// formats only get the size). x1 = 0 means the source width and y1 = 0 its
// height; the rectangle is cut to the source, and an empty one gives a
// 0 x 0 destination. The argument order is the historical one.
void CopyTBitmapRect(gdi::TBitmap& Source, gdi::TBitmap& Destination, int x0, int y1, int x1, int y0);

// Copies `count` bits starting at bit `source_bit` of `source` to `dest`
// starting at its bit 0 (most significant first); bits of the last byte
// after them are cleared. Reads no byte of `source` beyond the last bit.
void CopyBitRun(uint8_t* dest, const uint8_t* source, int64_t source_bit, int64_t count);

}  // namespace snaphook
