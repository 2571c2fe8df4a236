// The polygon tool (vertex by vertex, with a rubber band, finished by a
// double click) and the lasso (freehand while the button is held).
//
// While a click polygon is drawn its last outline point is the rubber band's
// end: hovering moves it, a press fixes it and starts the next one, and
// finishing drops it, so the clicked vertices are exactly what remains.
#include <algorithm>

#include "imaging/view/view_select.h"

namespace snaphook {

namespace {

class PolygonTool : public TSelectGesture {
public:
  PolygonTool(VEzazaZeDare& view, bool lasso) : TSelectGesture(view), lasso_(lasso) {}

  void DoubleClick(ui::TShiftState shift) override {
    if (lasso_ || !PolygonInProgress()) return;
    std::vector<TIEMaskPoint>& o = Outline();
    if (!o.empty()) o.pop_back();
    while (!o.empty() && o.back().x == kPolygonSeparator) o.pop_back();
    if ((shift & ui::ssShift) == 0) Mask().Clear();
    view_.CommitSelection();
    PolygonInProgress() = false;
    view_.Update();
    Changed();
  }

protected:
  // The press that follows a double click belongs to the polygon it finished.
  bool IgnoresPress(const TPointer& p) const override {
    return !lasso_ && (p.shift & ui::ssDouble) != 0;
  }

  void Start(const TPointer& p) override {
    if (PolygonInProgress() && !lasso_) {
      MoveRubberBand(p);
      AddPoint(Outline().back().x, Outline().back().y);
    } else {
      if (!p.Shift()) {
        view_.Deselect();
      } else if (!Outline().empty()) {
        Outline().push_back({kPolygonSeparator, kPolygonSeparator});
      }
      AddPoint(PictureX(p.x), PictureY(p.y));
      if (!lasso_) AddPoint(PictureX(p.x), PictureY(p.y));
      PolygonInProgress() = true;
      Lasso() = lasso_;
    }
    Changing();
    Redraw();
  }

  void Extend(const TPointer& p) override {
    if (!PolygonInProgress()) return;
    AutoScroll(p);
    if (!lasso_) MoveRubberBand(p);
    AddPoint(PictureX(p.x), PictureY(p.y));
    Changing();
    Redraw();
  }

  void Finish(const TPointer& p) override {
    if (lasso_) {
      if (ClickAtPress(p)) {
        view_.Deselect();
      } else if (PolygonInProgress()) {
        if (!p.Shift()) Mask().Clear();
        view_.CommitSelection();
      }
      EndGestures();
      Changed();
    }
    view_.Update();
  }

  bool HoverGesture(const TPointer& p) override {
    if (lasso_ || !PolygonInProgress() || Outline().empty()) return false;
    MoveRubberBand(p);
    Redraw();
    Changing();
    return true;
  }

private:
  // The rubber band's end to the pointer, with Alt snapped to the angles
  // around the last fixed vertex.
  void MoveRubberBand(const TPointer& p) {
    std::vector<TIEMaskPoint>& o = Outline();
    int x = p.x;
    int y = p.y;
    if (p.Alt() && o.size() >= 2 && o[o.size() - 2].x != kPolygonSeparator) {
      const TIEMaskPoint& anchor = o[o.size() - 2];
      AngleSnap(view_.BitmapToClientX(anchor.x), view_.BitmapToClientY(anchor.y), x, y);
    }
    o.pop_back();
    AddPoint(PictureX(x), PictureY(y));
  }

  const bool lasso_;
};

}  // namespace

std::unique_ptr<TSelectGesture> MakePolygonGesture(VEzazaZeDare& view, bool lasso) {
  return std::make_unique<PolygonTool>(view, lasso);
}

}  // namespace snaphook
