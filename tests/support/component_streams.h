#pragma once
// Codecs through the I/O component with stream headers: pictures saved one
// after the other into one stream, each behind the header whose length
// bounds it, then loaded back in turn from the same stream.

#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/io/RavadIvIO.h"
#include "tests/support/codec_harness.h"

namespace snaphook::testing {

// A small RGB24 picture: a gradient along every row and down the picture.
void PaintGradient(TIEBitmap& bitmap, int width, int height);

// One picture's trip through the stream.
struct StreamedPicture {
  Raster saved;
  Raster loaded;
  int64_t saved_end = 0;   // the stream's position after the save
  int64_t loaded_end = 0;  // and after the load
  bool aborted = false;    // the load's abort flag
};

struct StreamedPictures {
  TIOFileTypeId found = ioftUnknown;  // FindStreamFormat's answer at the stream's start
  std::vector<StreamedPicture> pictures;
};

using StreamSave = void (VUdezaZeDE::*)(toolkit::TStream&);
using StreamLoad = void (VUdezaZeDE::*)(toolkit::TStream&);

// With io.StreamHeaders on, saves a gradient picture of each of `sizes`
// (width, height) through `save` into one stream; then loads them back in
// turn, the first through LoadFromStream (which has to recognise the
// format), the others through `load`. A save that aborts fails the test and
// ends the trip. `io` is left as the last load left it.
StreamedPictures SaveAndLoadInTurn(VUdezaZeDE& io, StreamSave save, StreamLoad load,
                                   const std::vector<std::pair<int, int>>& sizes);

}  // namespace snaphook::testing
