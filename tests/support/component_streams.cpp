/*
 * Paints gradient pictures and sends each through a component save into one memory stream, then
 * rewinds and loads them back in order. For each picture it records the raster saved and the
 * raster loaded, and the stream position after the save and after the load.
 */
#include "tests/support/component_streams.h"

#include <gtest/gtest.h>

#include "imaging/storage/iebitmap.h"

namespace snaphook::testing {

void PaintGradient(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, ieplRGB24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    // Bytes wrap at 256; y = 1, x = 2 gives 24.
    for (int x = 0; x < 3 * width; ++x) row[x] = static_cast<uint8_t>(16 * y + 4 * x);
  }
}

StreamedPictures SaveAndLoadInTurn(VUdezaZeDE& io, StreamSave save, StreamLoad load,
                                   const std::vector<std::pair<int, int>>& sizes) {
  StreamedPictures trip;
  io.StreamHeaders = true;
  toolkit::TMemoryStream stream;
  for (const auto& [width, height] : sizes) {
    PaintGradient(*io.IEBitmap(), width, height);
    StreamedPicture& picture = trip.pictures.emplace_back();
    picture.saved = RasterOf(*io.IEBitmap());
    (io.*save)(stream);
    if (io.Aborted) {
      ADD_FAILURE() << "saving the " << width << " x " << height << " picture aborted";
      return trip;
    }
    picture.saved_end = stream.Position();
  }
  stream.SetPosition(0);
  trip.found = io.FindStreamFormat(stream);
  for (StreamedPicture& picture : trip.pictures) {
    // Only the first picture goes through LoadFromStream; the rest use `load` from where the
    // previous load left the stream.
    if (&picture == &trip.pictures.front())
      io.LoadFromStream(stream);
    else
      (io.*load)(stream);
    picture.aborted = io.Aborted;
    picture.loaded = RasterOf(*io.IEBitmap());
    picture.loaded_end = stream.Position();
  }
  return trip;
}

}  // namespace snaphook::testing
