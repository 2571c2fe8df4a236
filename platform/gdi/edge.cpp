// The platform's sunken 3-D edge.
#include "platform/gdi/canvas.h"

namespace snaphook::gdi {

namespace {

// One ring just inside `r`: for the sunken look the top and left sides are
// the shadowed ones.
void Ring(TCanvas& canvas, const TRect& r, toolkit::TColor top_left,
          toolkit::TColor bottom_right) {
  if (r.IsEmpty()) return;
  for (int x = r.Left; x < r.Right; ++x) canvas.PlotColor(x, r.Top, top_left, cmSrcCopy);
  for (int y = r.Top + 1; y < r.Bottom; ++y) canvas.PlotColor(r.Left, y, top_left, cmSrcCopy);
  // The bottom-right sides take the shared corners, as the platform's edge does.
  for (int x = r.Left; x < r.Right; ++x)
    canvas.PlotColor(x, r.Bottom - 1, bottom_right, cmSrcCopy);
  for (int y = r.Top; y < r.Bottom; ++y)
    canvas.PlotColor(r.Right - 1, y, bottom_right, cmSrcCopy);
}

}  // namespace

void DrawSunkenEdge(TCanvas& canvas, const TRect& rect) {
  Ring(canvas, rect, toolkit::clBtnShadow, toolkit::clBtnHighlight);
  const TRect inner{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
  Ring(canvas, inner, toolkit::cl3DDkShadow, toolkit::cl3DLight);
}

}  // namespace snaphook::gdi
