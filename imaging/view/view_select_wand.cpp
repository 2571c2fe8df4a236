// The magic wand: a click selects the region of similar colour around the
// picture pixel under the pointer, as the outline traced around it (so the
// region's holes come with it); Shift adds it to the selection.
#include <algorithm>

#include "imaging/processing/colour_region.h"
#include "imaging/view/view_select.h"

namespace snaphook {

namespace {

constexpr int kWandTolerance = 15;

class WandTool : public TSelectGesture {
public:
  using TSelectGesture::TSelectGesture;

protected:
  void Start(const TPointer&) override {}
  void Extend(const TPointer&) override {}

  void Finish(const TPointer& p) override {
    const int hourglass_from = view_.Cursor();
    if (view_.Host() != nullptr) view_.Host()->SetCursor(ui::kHourglassCursor);
    Select(PictureX(p.raw_x), PictureY(p.raw_y), p.Shift());
    if (view_.Host() != nullptr) view_.Host()->SetCursor(hourglass_from);
    Changed();
    view_.Update();
  }

private:
  // A click beside the picture, or on a picture that is not 24-bit,
  // leaves the selection as it was.
  void Select(int x, int y, bool add) {
    std::vector<TIEMaskPoint> traced = TraceSimilarRegion(Picture(), x, y, kWandTolerance, false);
    if (traced.empty()) return;
    // Vertices are pixel corners: the right and bottom picture edges are
    // width and height.
    const int w = Picture().Width();
    const int h = Picture().Height();
    for (TIEMaskPoint& point : traced) {
      point.x = std::clamp(point.x, 0, w);
      point.y = std::clamp(point.y, 0, h);
    }
    std::vector<TIEMaskPoint>& o = Outline();
    if (add && !o.empty()) {
      o.push_back({kPolygonSeparator, kPolygonSeparator});
    } else {
      o.clear();
    }
    o.insert(o.end(), traced.begin(), traced.end());
    if (!add) Mask().Clear();
    ShowOutline();
    view_.CommitSelection();
  }
};

}  // namespace

std::unique_ptr<TSelectGesture> MakeWandGesture(VEzazaZeDare& view) {
  return std::make_unique<WandTool>(view);
}

}  // namespace snaphook
