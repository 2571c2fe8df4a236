#pragma once
// A view in a headless window with a picture whose every pixel is known.

#include <cstdint>
#include <memory>

#include "imaging/view/RavadIvView.h"
#include "platform/ui/headless_host.h"

namespace snaphook::testing {

// Blue, green, red of the test picture's pixel (x, y): blue and green tell
// where a rendered pixel came from (for pictures up to 256 x 256), red is a
// checkerboard of 77 and 177 that any filter would blur.
inline void PatternPixel(int x, int y, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>(x);
  bgr[1] = static_cast<uint8_t>(y);
  bgr[2] = ((x + y) & 1) != 0 ? 177 : 77;
}

inline void FillPattern(gdi::TBitmap& bitmap, int width, int height) {
  bitmap.SetPixelFormat(gdi::pf24bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) PatternPixel(x, y, row + 3 * x);
  }
}

struct ViewInHost {
  ViewInHost(int client_width, int client_height, int picture_width, int picture_height)
      : host(client_width, client_height) {
    FillPattern(view.Bitmap(), picture_width, picture_height);
    view.SetHost(&host);
    host.ProcessPaint();
  }
  // Runs the pending paint, like the message loop.
  void Flush() { host.ProcessPaint(); }
  const uint8_t* Pixel(int x, int y) const { return view.BackBuffer().ScanLine(y) + 3 * x; }

  ui::THeadlessWindowHost host;
  VEzazaZeDare view;
};

}  // namespace snaphook::testing
