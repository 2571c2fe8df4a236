#pragma once
// Converts a picture in place from one pixel layout to another: gray from
// colour with the weights 21, 71, 8; 16-bit gray scaled by 256; the 8 x 8
// ordered dither whenever a picture becomes bilevel; and the 256-colour
// quantizer whenever a true-colour picture becomes paletted.
//
// In memory and in a mapped file every pair of layouts converts. A picture
// kept in a toolkit bitmap converts only between ieplBilevel and ieplRGB24
// (the bitmap is rebuilt as 24 or 1 bit); other conversions there are
// refused and leave the picture as it was.

#include "imaging/core/types.h"

namespace snaphook {

class TIEBitmap;

// Returns true when the picture now has `layout` (including when it already
// had it: then nothing, not even the alpha channel, changes). After a real
// conversion the picture has no alpha channel.
bool SetPixelLayout(TIEBitmap& bitmap, TIEPixelLayout layout);

}  // namespace snaphook
