// What the selection tools share: grips, moving, auto-scroll, angle snap,
// hover cursors, and zooming to the selection.
#include "imaging/view/view_select.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "imaging/view/view_math.h"

namespace snaphook {

namespace {

constexpr int kGripHalfSize = 5;  // corner grips: an 11 x 11 square
constexpr int kSideReach = 3;     // side grips: closer than this to a side

// A grip's index after its box crossed the opposite side.
constexpr int kFlipHorizontal[8] = {1, 0, 3, 2, 5, 4, 6, 7};
constexpr int kFlipVertical[8] = {3, 2, 1, 0, 4, 5, 7, 6};

// Which sides of the box each grip drags: left, top, right, bottom.
constexpr bool kGripSides[8][4] = {
    {true, true, false, false}, {false, true, true, false}, {false, false, true, true},
    {true, false, false, true}, {true, false, false, false}, {false, false, true, false},
    {false, true, false, false}, {false, false, false, true}};

// The hover cursor of each grip.
constexpr int kGripCursors[8] = {ui::crMoveDiag2, ui::crMoveDiag1, ui::crMoveDiag2, ui::crMoveDiag1,
                                 ui::crMoveX,     ui::crMoveX,     ui::crMoveY,     ui::crMoveY};

bool IsHoverCursor(int cursor) {
  return cursor == ui::crMove || std::find(std::begin(kGripCursors), std::end(kGripCursors),
                                           cursor) != std::end(kGripCursors);
}

// Distance from (x, y) to the segment (x1, y1)-(x2, y2) that is parallel to an axis.
double SegmentDistance(int x, int y, int x1, int y1, int x2, int y2) {
  const int cx = std::clamp(x, std::min(x1, x2), std::max(x1, x2));
  const int cy = std::clamp(y, std::min(y1, y2), std::max(y1, y2));
  return std::hypot(x - cx, y - cy);
}

}  // namespace

std::unique_ptr<TSelectGesture> MakeSelectGesture(TIEMouseInteractItems tool, VEzazaZeDare& view) {
  switch (tool) {
    case miSelect: return MakeRectangleGesture(view, false);
    case miSelectZoom: return MakeRectangleGesture(view, true);
    case miSelectCircle: return MakeCircleGesture(view);
    case miSelectPolygon: return MakePolygonGesture(view, false);
    case miSelectLasso: return MakePolygonGesture(view, true);
    case miSelectMagicWand: return MakeWandGesture(view);
    default: return nullptr;
  }
}

void TSelectGesture::Press(const TPointer& p) {
  if (IgnoresPress(p)) return;
  const int grip = UsesGrips() ? GripAt(p.raw_x, p.raw_y) : -1;
  if (grip >= 0) {
    BeginGrip(grip);
  } else if (MovableAt(p.x, p.y) == 0) {
    view_.moving_ = true;
    move_anchor_x_ = PictureX(p.x);
    move_anchor_y_ = PictureY(p.y);
  } else {
    Start(p);
  }
}

void TSelectGesture::Drag(const TPointer& p) {
  if (view_.grip_ >= 0) {
    DragGrip(p);
  } else if (view_.moving_) {
    DragMove(p);
  } else {
    Extend(p);
  }
}

void TSelectGesture::Release(const TPointer& p) {
  if (view_.moving_) {
    view_.moving_ = false;
    Changed();
    view_.Update();
    return;
  }
  Finish(p);
}

void TSelectGesture::Hover(const TPointer& p) {
  if (HoverGesture(p)) return;
  const int grip = UsesGrips() ? GripAt(p.raw_x, p.raw_y) : -1;
  if (view_.OnMouseInResizingGrip) view_.OnMouseInResizingGrip(&view_, grip);
  SetHoverCursor(grip, p.x, p.y);
}

void TSelectGesture::SetHoverCursor(int grip, int x, int y) {
  int cursor = view_.cursor_;
  if (grip >= 0) {
    cursor = kGripCursors[grip];
  } else if (MovableAt(x, y) == 0) {
    cursor = ui::crMove;
  } else if (IsHoverCursor(cursor)) {
    cursor = view_.view_cursor_;
  }
  if (cursor == view_.cursor_) return;
  view_.cursor_ = cursor;
  if (view_.host_ != nullptr) view_.host_->SetCursor(cursor);
}

int TSelectGesture::GripAt(int x, int y) const {
  if (!view_.outline_shown_ || !view_.outline_sizeable_ || !view_.OutlineIsRectangle() ||
      view_.rect_gesture_) {
    return -1;
  }
  int cx[4];
  int cy[4];
  for (int k = 0; k < 4; ++k) {
    cx[k] = view_.BitmapToClientX(view_.outline_[k].x);
    cy[k] = view_.BitmapToClientY(view_.outline_[k].y);
    if (std::abs(x - cx[k]) <= kGripHalfSize && std::abs(y - cy[k]) <= kGripHalfSize) return k;
  }
  const int left = std::min(cx[0], cx[2]);
  const int right = std::max(cx[0], cx[2]);
  const int top = std::min(cy[0], cy[2]);
  const int bottom = std::max(cy[0], cy[2]);
  const double side[4] = {SegmentDistance(x, y, left, top, left, bottom),
                          SegmentDistance(x, y, right, top, right, bottom),
                          SegmentDistance(x, y, left, top, right, top),
                          SegmentDistance(x, y, left, bottom, right, bottom)};
  for (int k = 0; k < 4; ++k) {
    if (side[k] < kSideReach) return 4 + k;
  }
  return -1;
}

int TSelectGesture::MovableAt(int x, int y) const {
  if (view_.selection_mask_.IsEmpty() || view_.rect_gesture_ || view_.circle_gesture_ ||
      view_.polygon_in_progress_) {
    return -1;
  }
  if (!view_.selection_mask_.IsSelected(PictureX(x), PictureY(y))) return -1;
  return (view_.selection_options_ & iesoMoveable) != 0 ? 0 : -1;
}

void TSelectGesture::BeginGrip(int grip) {
  view_.grip_ = grip;
  const std::vector<TIEMaskPoint>& o = view_.outline_;
  box_[0] = std::min(o[0].x, o[2].x);
  box_[1] = std::min(o[0].y, o[2].y);
  box_[2] = std::max(o[0].x, o[2].x);
  box_[3] = std::max(o[0].y, o[2].y);
  press_aspect_ = static_cast<double>(box_[2] - box_[0]) / std::max(box_[3] - box_[1], 1);
}

// The dragged sides follow the pointer, the others stay; a side dragged
// across its opposite swaps with it and the grip turns into its mirror.
// Boxes stay at least one pixel wide and high, within the picture's corners.
void TSelectGesture::DragGrip(const TPointer& p) {
  AutoScroll(p);
  const int w = Picture().Width();
  const int h = Picture().Height();
  int& grip = view_.grip_;
  const int at[4] = {std::clamp(PictureX(p.x), 0, w), std::clamp(PictureY(p.y), 0, h),
                     std::clamp(PictureX(p.x), 0, w), std::clamp(PictureY(p.y), 0, h)};
  for (int side = 0; side < 4; ++side) {
    if (kGripSides[grip][side]) box_[side] = at[side];
  }
  if (box_[0] > box_[2]) {
    std::swap(box_[0], box_[2]);
    grip = kFlipHorizontal[grip];
  }
  if (box_[1] > box_[3]) {
    std::swap(box_[1], box_[3]);
    grip = kFlipVertical[grip];
  }
  if (p.Alt()) {
    // Keep the aspect of the box at the press: corners and the left and
    // right sides set the height, the top and bottom sides the width.
    const bool sets_height = grip < 6;
    const int side = sets_height ? (kGripSides[grip][1] ? 1 : 3) : (kGripSides[grip][0] ? 0 : 2);
    const int width = box_[2] - box_[0];
    const int height = box_[3] - box_[1];
    const int size = sets_height ? RoundInt(width / press_aspect_) : RoundInt(height * press_aspect_);
    const int limit = sets_height ? h : w;
    box_[side] = side < 2 ? std::clamp(box_[side + 2] - size, 0, limit)
                          : std::clamp(box_[side - 2] + size, 0, limit);
  }
  if (box_[2] == box_[0]) box_[2] < w ? ++box_[2] : --box_[0];
  if (box_[3] == box_[1]) box_[3] < h ? ++box_[3] : --box_[1];
  view_.outline_ = {{box_[0], box_[1]}, {box_[2], box_[1]}, {box_[2], box_[3]}, {box_[0], box_[3]}};
  Changing();
  Redraw();
}

// The mask moves by whole picture pixels so that the picture point under
// the press stays under the pointer (as far as the picture allows); the
// outline moves by what the mask really moved.
void TSelectGesture::DragMove(const TPointer& p) {
  AutoScroll(p);
  int dx = PictureX(p.x) - move_anchor_x_;
  int dy = PictureY(p.y) - move_anchor_y_;
  if (dx == 0 && dy == 0) return;
  Mask().Translate(dx, dy, (view_.selection_options_ & iesoCutBorders) != 0);
  if (dx == 0 && dy == 0) return;
  move_anchor_x_ += dx;
  move_anchor_y_ += dy;
  const int w = Picture().Width();
  const int h = Picture().Height();
  for (TIEMaskPoint& point : Outline()) {
    if (point.x == kPolygonSeparator) continue;
    point.x = std::clamp(point.x + dx, 0, w);
    point.y = std::clamp(point.y + dy, 0, h);
  }
  Changing();
  view_.buffer_stale_ = true;
  Redraw();
}

// One step per pointer move (never a loop until the pointer comes back):
// the origin moves by the pointer's distance beyond the shown picture, and
// the press, last and current points move with the picture by the change
// the origin really made.
void TSelectGesture::AutoScroll(const TPointer& p) {
  const auto beyond = [](int v, int first, int last) {
    return v < first ? v - first : v > last ? v - last : 0;
  };
  const int dx = beyond(p.raw_x, view_.offset_x_, view_.offset_x_ + view_.visible_width_ - 1);
  const int dy = beyond(p.raw_y, view_.offset_y_, view_.offset_y_ + view_.visible_height_ - 1);
  if (dx == 0 && dy == 0) return;
  const int old_x = view_.view_origin_x_;
  const int old_y = view_.view_origin_y_;
  view_.SetViewOrigin(old_x + dx, old_y + dy);
  const int moved_x = view_.view_origin_x_ - old_x;
  const int moved_y = view_.view_origin_y_ - old_y;
  if (moved_x == 0 && moved_y == 0) return;
  view_.press_x_ -= moved_x;
  view_.press_y_ -= moved_y;
  view_.ShiftDragAnchor(moved_x, moved_y);
}

void TSelectGesture::AngleSnap(int ax, int ay, int& x, int& y) {
  constexpr int kSlack = 30;
  const int adx = std::abs(ax - x);
  const int ady = std::abs(ay - y);
  if (ady > adx + kSlack) {
    x = ax;
  } else if (ady < adx - kSlack) {
    y = ay;
  } else if (adx < ady) {
    x += (x >= ax ? 1 : -1) * (ady - adx);
  } else {
    y += (y >= ay ? 1 : -1) * (adx - ady);
  }
}

void TSelectGesture::AddPoint(int px, int py) {
  Outline().push_back({std::clamp(px, 0, std::max(Picture().Width() - 1, 0)),
                       std::clamp(py, 0, std::max(Picture().Height() - 1, 0))});
  ShowOutline();
}

void TSelectGesture::EndGestures() {
  view_.rect_gesture_ = view_.circle_gesture_ = false;
  view_.grip_ = -1;
  view_.moving_ = false;
  if (view_.lasso_) view_.polygon_in_progress_ = view_.lasso_ = false;
}

void TSelectGesture::DropGestureOutline() {
  if (Outline().size() > view_.press_outline_count_) Outline().resize(view_.press_outline_count_);
}

void TSelectGesture::RectStep(int x1, int y1, int x2, int y2, int mode, bool square) {
  if (view_.RectOutlineStep(x1, y1, x2, y2, mode, square)) Redraw();
}

void TSelectGesture::Changing() {
  if (view_.OnSelectionChanging) view_.OnSelectionChanging(&view_);
}

void TSelectGesture::Changed() {
  if (view_.OnSelectionChange) view_.OnSelectionChange(&view_);
}

void TSelectGesture::Redraw() {
  if ((view_.selection_options_ & iesoFilled) != 0) view_.buffer_stale_ = true;
  view_.Paint();
}

// --- Zoom to the selection ---------------------------------------------

void VEzazaZeDare::ZoomToSelection() {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  const bool corner_outline = rect_gesture_ || grip_ >= 0;
  if ((corner_outline || circle_gesture_ || polygon_in_progress_) && !outline_.empty()) {
    left = top = std::numeric_limits<int>::max();
    right = bottom = std::numeric_limits<int>::min();
    for (const TIEMaskPoint& p : outline_) {
      if (p.x == kPolygonSeparator) continue;
      left = std::min(left, p.x);
      top = std::min(top, p.y);
      right = std::max(right, p.x);
      bottom = std::max(bottom, p.y);
    }
    // A rectangle's outline runs along pixel corners: its right and bottom
    // lie one past the last pixel.
    if (corner_outline) {
      --right;
      --bottom;
    }
  } else if (!selection_mask_.IsEmpty()) {
    left = selection_mask_.X1;
    top = selection_mask_.Y1;
    right = selection_mask_.X2;
    bottom = selection_mask_.Y2;
  }
  const int w = right - left + 1;
  const int h = bottom - top + 1;
  if (w < 2 || h < 2) return;
  BeginPaintLock();
  Deselect();
  SetZoom(std::min(ControlHeight() / (h / 100.0), ControlWidth() / (w / 100.0)));
  const double z = zoom_ / 100;
  SetViewOrigin(TruncInt(left * z) - (ImageAreaWidth() - TruncInt(w * z)) / 2,
                TruncInt(top * z) - (ImageAreaHeight() - TruncInt(h * z)) / 2);
  EndPaintLock();
}

}  // namespace snaphook
