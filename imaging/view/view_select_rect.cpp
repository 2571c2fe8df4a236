// The rectangle tool, and zoom to selection, which drags the same rectangle
// and zooms onto it at the release.
#include "imaging/view/view_select.h"

namespace snaphook {

namespace {

class RectangleGesture : public TSelectGesture {
public:
  RectangleGesture(VEzazaZeDare& view, bool zoom) : TSelectGesture(view), zoom_(zoom) {}

protected:
  bool UsesGrips() const override { return true; }

  void Start(const TPointer&) override {
    RectGesture() = true;
    Changing();
  }

  // Shift adds this rectangle to the selection (replacing only what this
  // gesture drew before); Alt makes it a square.
  void Extend(const TPointer& p) override {
    if (!RectGesture()) return;
    AutoScroll(p);
    if (p.Shift()) DropGestureOutline();
    RectStep(PressX(), PressY(), p.x, p.y, p.Shift() ? 1 : 0, p.Alt());
    Changing();
  }

  void Finish(const TPointer& p) override {
    if (zoom_) {
      view_.ZoomToSelection();
      EndGestures();
      return;
    }
    const bool grip = Grip() >= 0;
    if (ClickAtPress(p) && !grip) {
      view_.Deselect();
    } else if (RectGesture() || grip) {
      if (!p.Shift()) Mask().Clear();
      view_.CommitSelection();
    }
    EndGestures();
    Changed();
    view_.Update();
  }

private:
  const bool zoom_;
};

}  // namespace

std::unique_ptr<TSelectGesture> MakeRectangleGesture(VEzazaZeDare& view, bool zoom_to_selection) {
  return std::make_unique<RectangleGesture>(view, zoom_to_selection);
}

}  // namespace snaphook
