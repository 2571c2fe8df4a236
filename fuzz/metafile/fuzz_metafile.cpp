// The metafile player on arbitrary bytes: load, then play into a small
// canvas at a size of its own and at the picture's native size when that
// is small enough. Playback must end (the work bounds see to huge files)
// and leave the canvas's state as it found it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/metafile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void Play(const snaphook::gdi::TMetafile& metafile, int width, int height) {
  using namespace snaphook::gdi;
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  TCanvas& canvas = bitmap.Canvas();
  const TRect clip = canvas.ClipRect();
  metafile.Draw(canvas, {0, 0, width, height});
  Check(canvas.ClipRect() == clip && canvas.Rop2 == kRop2CopyPen && canvas.Pen.Width == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook::gdi;
  TMetafile metafile;
  if (!metafile.LoadFromBytes(std::vector<uint8_t>(data, data + size))) return 0;
  Play(metafile, 61, 47);
  const int64_t width = metafile.Width(), height = metafile.Height();
  if (width > 0 && height > 0 && width <= 256 && height <= 256)
    Play(metafile, static_cast<int>(width), static_cast<int>(height));
  return 0;
}
