// Stepped lines and rectangles.
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/gdi/canvas.h"

namespace snaphook::gdi {

// Steps along the major axis; the minor coordinate of step i is the ideal
// line's, rounded half away from the start. The end point itself is never
// visited, so joined segments do not paint their shared corner twice (which
// matters for XOR drawing): the platform's rule for lines.
void LineDDA(int x1, int y1, int x2, int y2, const TLinePixelProc& proc) {
  const int64_t dx = std::abs(int64_t{x2} - x1);
  const int64_t dy = std::abs(int64_t{y2} - y1);
  const int sx = x2 >= x1 ? 1 : -1;
  const int sy = y2 >= y1 ? 1 : -1;
  const bool x_major = dx >= dy;
  const int64_t major = x_major ? dx : dy;
  const int64_t minor = x_major ? dy : dx;
  for (int64_t i = 0; i < major; ++i) {
    const int64_t m = (2 * i * minor + major) / (2 * major);
    const int64_t x = x_major ? i : m;
    const int64_t y = x_major ? m : i;
    proc(static_cast<int>(x1 + sx * x), static_cast<int>(y1 + sy * y));
  }
}

void TCanvas::MoveTo(int x, int y) {
  pen_x_ = x;
  pen_y_ = y;
}

void TCanvas::LineTo(int x, int y) {
  if (Pen.Style != psClear) {
    const TRect clip = ClipRect();
    const uint32_t value = bitmap_.ColorToValue(Pen.Color);
    const TCopyMode mode = Pen.Mode;
    LineDDA(pen_x_, pen_y_, x, y,
            [&](int px, int py) { PlotValue(clip, px, py, value, mode); });
  }
  MoveTo(x, y);
}

// As on the platform, the rectangle covers x1..x2-1 and y1..y2-1: the pen
// draws its outermost ring and the brush fills what is inside.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (x2 - x1 < 1 || y2 - y1 < 1) return;
  const bool outlined = Pen.Style != psClear;
  const int inset = outlined ? 1 : 0;
  FillRect({x1 + inset, y1 + inset, x2 - inset, y2 - inset});
  if (!outlined) return;
  const TRect clip = ClipRect();
  const uint32_t value = bitmap_.ColorToValue(Pen.Color);
  for (int x = x1; x < x2; ++x) {
    PlotValue(clip, x, y1, value, Pen.Mode);
    if (y2 - 1 != y1) PlotValue(clip, x, y2 - 1, value, Pen.Mode);
  }
  for (int y = y1 + 1; y < y2 - 1; ++y) {
    PlotValue(clip, x1, y, value, Pen.Mode);
    if (x2 - 1 != x1) PlotValue(clip, x2 - 1, y, value, Pen.Mode);
  }
}

}  // namespace snaphook::gdi
