#pragma once
// The selection tools of the image view, one gesture object per tool. The
// view's input handlers call the active tool at three places: the press
// (after the pointer has been clamped and recorded), every move while the
// button holds the capture, and the release; hovering and the double click
// reach the tool as well.
//
// What all tools share lives in the base: the grip hit test and the resizing
// of a rectangular selection by its grips, moving a selection, one auto-scroll
// step per pointer move, the angle snap, and the hover cursors. The tools
// only start and grow their own outlines. Selection tools take the left
// button only, so every gesture ends with a release the view sees.

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/storage/iemask.h"
#include "imaging/view/RavadIvView.h"

namespace snaphook {

// A pointer position of a message: as clamped onto the shown picture, and
// as the message gave it.
struct TPointer {
  int x = 0;
  int y = 0;
  int raw_x = 0;
  int raw_y = 0;
  ui::TShiftState shift = 0;
  bool Shift() const { return (shift & ui::ssShift) != 0; }
  bool Alt() const { return (shift & ui::ssAlt) != 0; }
};

class TSelectGesture {
public:
  explicit TSelectGesture(VEzazaZeDare& view) : view_(view) {}
  virtual ~TSelectGesture() = default;
  TSelectGesture(const TSelectGesture&) = delete;
  TSelectGesture& operator=(const TSelectGesture&) = delete;

  // The three places of the input handlers, plus hover and double click.
  void Press(const TPointer& p);
  void Drag(const TPointer& p);
  void Release(const TPointer& p);
  void Hover(const TPointer& p);
  virtual void DoubleClick(ui::TShiftState) {}

  // The grip under a client point (0..3 corners, 4..7 left, right, top,
  // bottom sides) or -1.
  int GripAt(int x, int y) const;
  // 0 when a press at a client point would move the selection, else -1.
  int MovableAt(int x, int y) const;

protected:
  // A press the tool leaves alone altogether.
  virtual bool IgnoresPress(const TPointer&) const { return false; }
  // Whether a press may take a grip (rectangle and zoom tools).
  virtual bool UsesGrips() const { return false; }
  // A press that took neither a grip nor the selection.
  virtual void Start(const TPointer& p) = 0;
  // A move of the tool's own gesture.
  virtual void Extend(const TPointer& p) = 0;
  // A release that did not end a move.
  virtual void Finish(const TPointer& p) = 0;
  // Hover while the tool's own gesture runs without the button (the click
  // polygon's rubber band); true when it took the hover.
  virtual bool HoverGesture(const TPointer&) { return false; }

  // --- Shared steps ----------------------------------------------------
  // One auto-scroll step towards a pointer outside the shown picture.
  void AutoScroll(const TPointer& p);
  // (x, y) onto the vertical, horizontal or nearer diagonal through (ax, ay).
  static void AngleSnap(int ax, int ay, int& x, int& y);
  // Client to picture coordinates.
  int PictureX(int x) const { return view_.ClientToBitmapX(x); }
  int PictureY(int y) const { return view_.ClientToBitmapY(y); }
  // Appends a vertex clamped to the picture's pixels (0..width - 1).
  void AddPoint(int px, int py);
  // Ends every gesture after a release: the selection is committed or gone.
  void EndGestures();
  // The outline drops back to what it held at the press (Shift add).
  void DropGestureOutline();
  // The rectangle outline step between two client points, then a redraw.
  void RectStep(int x1, int y1, int x2, int y2, int mode, bool square);
  int Grip() const { return view_.grip_; }
  void Changing();
  void Changed();
  void Redraw();
  bool ClickAtPress(const TPointer& p) const {
    return p.raw_x == view_.raw_press_x_ && p.raw_y == view_.raw_press_y_;
  }

  // --- The view's selection state ---------------------------------------
  std::vector<TIEMaskPoint>& Outline() { return view_.outline_; }
  TIEMask& Mask() { return view_.selection_mask_; }
  const gdi::TBitmap& Picture() const { return view_.bitmap_; }
  bool& PolygonInProgress() { return view_.polygon_in_progress_; }
  bool& Lasso() { return view_.lasso_; }
  bool& RectGesture() { return view_.rect_gesture_; }
  bool& CircleGesture() { return view_.circle_gesture_; }
  void ShowOutline() {
    view_.outline_shown_ = true;
    view_.selection_exists_ = true;
  }
  int PressX() const { return view_.press_x_; }
  int PressY() const { return view_.press_y_; }
  double InverseZoom() const { return view_.inverse_zoom_; }

  VEzazaZeDare& view_;

private:
  void BeginGrip(int grip);
  void DragGrip(const TPointer& p);
  void DragMove(const TPointer& p);
  void SetHoverCursor(int grip, int x, int y);

  // The rectangle being resized, in picture corners (right and bottom
  // exclusive), and its aspect at the press.
  int box_[4] = {0, 0, 0, 0};
  double press_aspect_ = 1;
  // The picture point that the moving selection keeps under the pointer.
  int move_anchor_x_ = 0;
  int move_anchor_y_ = 0;
};

// The gesture object of a selection tool; null for items without one.
std::unique_ptr<TSelectGesture> MakeSelectGesture(TIEMouseInteractItems tool, VEzazaZeDare& view);
std::unique_ptr<TSelectGesture> MakeRectangleGesture(VEzazaZeDare& view, bool zoom_to_selection);
std::unique_ptr<TSelectGesture> MakeCircleGesture(VEzazaZeDare& view);
std::unique_ptr<TSelectGesture> MakePolygonGesture(VEzazaZeDare& view, bool lasso);
std::unique_ptr<TSelectGesture> MakeWandGesture(VEzazaZeDare& view);

}  // namespace snaphook
