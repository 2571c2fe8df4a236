#include "imaging/io/layout.h"

#include <vector>

#include "imaging/convert/layout_conversion.h"
#include "imaging/storage/iebitmap.h"

namespace snaphook {

void ConvertToTrueColour(TIEBitmap& bitmap) {
  const TIEPixelLayout layout = bitmap.PixelLayout();
  if (layout == ieplRGB24 || layout == ieplNone) return;
  if (SetPixelLayout(bitmap, ieplRGB24)) return;
  // The layout conversion refuses some layouts of a picture kept in a toolkit
  // bitmap; copying the colours out and back works for every one.
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  TIEBitmap converted(bitmap.MemoryThreshold());
  converted.Allocate(width, height, ieplRGB24);
  std::vector<TIEColorTriple> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    // GetPixelRGB takes a row pointer of its own each time; gather the row first.
    for (int x = 0; x < width; ++x) row[x] = bitmap.GetPixelRGB(x, y);
    uint8_t* target = converted.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      target[3 * x] = row[x].b;
      target[3 * x + 1] = row[x].g;
      target[3 * x + 2] = row[x].r;
    }
  }
  bitmap.Assign(&converted);
  bitmap.RemoveAlphaChannel();
}

}  // namespace snaphook
