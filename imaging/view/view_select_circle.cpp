// The circle tool: an ellipse around the press point, its radii the
// pointer's distance from it (with Alt a circle of the larger one).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "imaging/view/view_math.h"
#include "imaging/view/view_select.h"

namespace snaphook {

namespace {

class CircleTool : public TSelectGesture {
public:
  using TSelectGesture::TSelectGesture;

protected:
  void Start(const TPointer&) override {
    CircleGesture() = true;
    ShowOutline();
    Changing();
  }

  // Shift adds the ellipse to the selection, replacing only what this
  // gesture drew before.
  void Extend(const TPointer& p) override {
    if (!CircleGesture()) return;
    AutoScroll(p);
    int dx = std::abs(PressX() - p.x);
    int dy = std::abs(PressY() - p.y);
    if (p.Alt()) dx = dy = std::max(dx, dy);
    const int rx = TruncInt(dx * InverseZoom());
    const int ry = TruncInt(dy * InverseZoom());
    if (p.Shift()) {
      DropGestureOutline();
      if (!Outline().empty()) Outline().push_back({kPolygonSeparator, kPolygonSeparator});
    } else {
      Outline().clear();
    }
    const double cx = PictureX(PressX());
    const double cy = PictureY(PressY());
    const int n = std::max(TruncInt(std::min(rx, ry) * 2 * std::numbers::pi) / 4, 3);
    for (int k = 0; k < n; ++k) {
      const double a = 2 * std::numbers::pi * k / n;
      AddPoint(TruncInt(cx + std::cos(a) * rx), TruncInt(cy + std::sin(a) * ry));
    }
    Redraw();
    Changing();
  }

  void Finish(const TPointer& p) override {
    if (ClickAtPress(p)) {
      view_.Deselect();
    } else if (CircleGesture()) {
      if (!p.Shift()) Mask().Clear();
      view_.CommitSelection();
    }
    EndGestures();
    Changed();
    view_.Update();
  }
};

}  // namespace

std::unique_ptr<TSelectGesture> MakeCircleGesture(VEzazaZeDare& view) {
  return std::make_unique<CircleTool>(view);
}

}  // namespace snaphook
