#pragma once
// The one pixel-layout change the I/O component makes itself: any picture to
// ieplRGB24 (writers take true colour or two colours; the filtered aspect
// correction takes true colour), through the layout conversion, with a plain
// colour copy where that conversion declines; the alpha channel is dropped.

namespace snaphook {

class TIEBitmap;

// Nothing for ieplRGB24 and for an empty picture.
void ConvertToTrueColour(TIEBitmap& bitmap);

}  // namespace snaphook
