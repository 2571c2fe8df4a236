// Mouse, wheel, scroll-bar and key handling: dragging with miScroll, click
// zoom with miZoom, wheel scrolling and zooming, and the Shift cursors. The
// selection tools hook in at the marked places of the press, move and
// release handlers.
#include <algorithm>
#include <array>

#include "imaging/view/RavadIvView.h"
#include "imaging/view/view_math.h"
#include "imaging/view/view_select.h"

namespace snaphook {

namespace {

// The first item of this list that a new MouseInteract adds decides which
// other items may stay with it.
struct InteractRule {
  // The item whose newly turning on selects this rule.
  TIEMouseInteractItems added;
  // The items allowed to remain once the rule applies.
  TIEMouseInteract keep;
};

constexpr TIEMouseInteract kAll = 0xFF;
// Rules are tried in order, and only the first item that is newly added applies. Going from
// {miZoom} to {miZoom, miScroll, miSelect} matches miScroll first, so miSelect is dropped.
constexpr InteractRule kInteractRules[] = {
    {miScroll, MouseInteractOf({miZoom, miScroll})},
    {miSelect, MouseInteractOf({miZoom, miSelect})},
    {miSelectPolygon, MouseInteractOf({miSelectPolygon})},
    {miSelectCircle, MouseInteractOf({miZoom, miSelectCircle})},
    {miSelectLasso, MouseInteractOf({miZoom, miSelectLasso})},
    {miSelectZoom, MouseInteractOf({miZoom, miSelectZoom})},
    {miZoom, static_cast<TIEMouseInteract>(kAll & ~MouseInteractOf({miSelectPolygon,
                                                                     miSelectMagicWand}))},
    {miSelectMagicWand, MouseInteractOf({miSelectMagicWand})},
};

constexpr std::array<double, 8> kZoomInSteps{2, 5, 10, 25, 33, 50, 75, 100};
constexpr std::array<double, 8> kZoomOutSteps{100, 75, 50, 33, 25, 10, 5, 2};

double ZoomInFrom(double zoom) {
  // At 100% and above, each step adds 100. Below that, the next larger table entry is used, so 40
  // becomes 50 and 0.5 becomes 2.
  if (zoom >= 100) return zoom + 100;
  for (double z : kZoomInSteps) {
    if (z > zoom) return z;
  }
  return zoom;
}

double ZoomOutFrom(double zoom) {
  // From 200% upward, each step removes 100, so 250 becomes 150. Below that, the next smaller
  // table entry is used, so 150 becomes 100 and 40 becomes 33.
  if (zoom >= 200) return zoom - 100;
  for (double z : kZoomOutSteps) {
    if (z < zoom) return z;
  }
  return 2;
}

// The selection tools, one per item; the interaction rules leave at most
// one of them in MouseInteract.
constexpr TIEMouseInteractItems kSelectionTools[] = {
    miSelect, miSelectZoom, miSelectCircle, miSelectPolygon, miSelectLasso, miSelectMagicWand};

// Cursor pairs of the Shift rule: (normal, with Shift held).
constexpr std::pair<int, int> kShiftCursors[] = {{ui::crCross3, ui::crCross3Plus},
                                                 {ui::crCross2, ui::crCross2Plus}};

}  // namespace

void VEzazaZeDare::SetMouseInteract(TIEMouseInteract value) {
  if (value == mouse_interact_) return;
  // An unfinished polygon is committed before its tool can be removed.
  if (polygon_in_progress_ && Has(mouse_interact_, miSelectPolygon)) FinishPolygon();
  for (const InteractRule& rule : kInteractRules) {
    if (Has(value, rule.added) && !Has(mouse_interact_, rule.added)) {
      value &= rule.keep;
      break;
    }
  }
  mouse_interact_ = value;
}

void VEzazaZeDare::FinishPolygon() {
  // Drops the last point, then any separators left at the end, before the outline is committed
  // into the cleared mask.
  if (!outline_.empty()) outline_.pop_back();
  while (!outline_.empty() && outline_.back().x == kPolygonSeparator) outline_.pop_back();
  selection_mask_.Clear();
  CommitSelection();
  polygon_in_progress_ = false;
  if (host_ != nullptr) host_->Invalidate();
}

// Picks the first selection tool in list order that is present in MouseInteract. The gesture
// object is rebuilt only when the tool changes, so its state lasts across events for the same
// tool. The rebuild replaces the object any earlier call returned.
TSelectGesture* VEzazaZeDare::ActiveGesture() {
  for (TIEMouseInteractItems tool : kSelectionTools) {
    if (!Has(mouse_interact_, tool)) continue;
    if (gesture_tool_ != tool) {
      gesture_ = MakeSelectGesture(tool, *this);
      gesture_tool_ = tool;
    }
    return gesture_.get();
  }
  return nullptr;
}

void VEzazaZeDare::ClampToPicture(int& x, int& y) const {
  // The std::max keeps the upper bound from dropping below the lower one when nothing is visible,
  // which std::clamp requires.
  x = std::clamp(x, offset_x_, std::max(offset_x_, offset_x_ + visible_width_));
  y = std::clamp(y, offset_y_, std::max(offset_y_, offset_y_ + visible_height_));
}

void VEzazaZeDare::WindowMouseDown(ui::TMouseButton button, ui::TShiftState shift, int x, int y) {
  if (host_ != nullptr && host_->CanFocus()) host_->SetFocus();
  // Buttons other than the left one are handled only for click zoom.
  if (button != ui::mbLeft && !Has(mouse_interact_, miZoom)) return;
  saved_zoom_filter_ = zoom_filter_;
  // Unfiltered while the button is down, except when dragging, which the
  // delayed filter already keeps fast.
  if (!Has(mouse_interact_, miScroll)) zoom_filter_ = rfNone;
  raw_press_x_ = x;
  raw_press_y_ = y;
  ClampToPicture(x, y);
  press_x_ = last_x_ = current_x_ = x;
  press_y_ = last_y_ = current_y_ = y;
  press_origin_x_ = view_origin_x_;
  press_origin_y_ = view_origin_y_;
  // The press state is recorded: the clamped point, the raw point, the origin and the outline
  // length. Moves and the release measure against these values.
  press_outline_count_ = outline_.size();
  dragging_ = true;
  saved_selection_base_ = SelectionBase;
  // Selection runs in client-area units while the button is down. The release restores the
  // previous base.
  SelectionBase = iesbClientArea;
  // Selection tools answer the left button only: other buttons are click
  // zoom, and every gesture must see its release.
  TSelectGesture* gesture = button == ui::mbLeft ? ActiveGesture() : nullptr;
  gesture_pressed_ = gesture != nullptr;
  if (gesture != nullptr) gesture->Press({x, y, raw_press_x_, raw_press_y_, shift});
  if (button == ui::mbLeft && Has(mouse_interact_, miScroll) && host_ != nullptr) {
    saved_screen_cursor_ = host_->ScreenCursor();
    host_->SetScreenCursor(ui::crHand);
  }
  // Capturing the mouse makes moves and the release arrive even when the pointer leaves the
  // window.
  if (host_ != nullptr) host_->SetCapture();
}

void VEzazaZeDare::WindowMouseMove(ui::TShiftState shift, int x, int y) {
  int cx = x;
  int cy = y;
  ClampToPicture(cx, cy);
  const TPointer pointer{cx, cy, x, y, shift};
  last_shift_ = shift;
  if (host_ != nullptr && host_->HasCapture() && dragging_) {
    if (Has(mouse_interact_, miScroll)) {
      // Scrolls relative to the press: dragging 30 pixels right sets the origin 30 below its value
      // at the press.
      SetViewOrigin(press_origin_x_ + press_x_ - x, press_origin_y_ + press_y_ - y);
    }
    // Only a gesture that saw the press receives drags.
    if (gesture_pressed_ && ActiveGesture() != nullptr) ActiveGesture()->Drag(pointer);
  } else if (TSelectGesture* gesture = ActiveGesture(); gesture != nullptr) {
    gesture->Hover(pointer);
  }
  // Fires on every move over a selected picture pixel, not only on entry.
  if (selection_exists_ && OnMouseInSel &&
      selection_mask_.IsSelected(ClientToBitmapX(cx), ClientToBitmapY(cy))) {
    OnMouseInSel(this);
  }
  last_x_ = current_x_ = cx;
  last_y_ = current_y_ = cy;
}

void VEzazaZeDare::WindowMouseUp(ui::TMouseButton button, ui::TShiftState shift, int x, int y) {
  if (host_ != nullptr) host_->ReleaseCapture();
  // Capture is always released, but a release that had no matching press is ignored from here on.
  if (!dragging_) return;
  dragging_ = false;
  const bool restore_cursor = Has(mouse_interact_, miScroll) && host_ != nullptr;
  // Clicks compare the press point as the message gave it, so a click beside
  // a small centred picture zooms too.
  const bool click = x == raw_press_x_ && y == raw_press_y_;
  const bool gesture = gesture_pressed_ && button == ui::mbLeft;
  gesture_pressed_ = false;
  // A click zooms only when no selection move or grip drag is active. Left zooms in and right
  // zooms out; any other button leaves the zoom unchanged.
  if (Has(mouse_interact_, miZoom) && click && !moving_ && grip_ < 0) {
    double zoom = zoom_;
    if (button == ui::mbLeft) {
      if (restore_cursor) host_->SetScreenCursor(saved_screen_cursor_);
      zoom = ZoomInFrom(zoom_);
      if (OnZoomIn) OnZoomIn(this, zoom);
    } else if (button == ui::mbRight) {
      zoom = ZoomOutFrom(zoom_);
      if (OnZoomOut) OnZoomOut(this, zoom);
    }
    // A click zoom ends whatever the click began.
    rect_gesture_ = circle_gesture_ = false;
    if (lasso_) polygon_in_progress_ = lasso_ = false;
    if (zoom != zoom_) ZoomAtPoint(x, y, zoom);
  } else if (button == ui::mbLeft && Has(mouse_interact_, miScroll)) {
    // Makes one last scroll to the release point, so the final position matches the pointer.
    SetViewOrigin(press_origin_x_ + press_x_ - x, press_origin_y_ + press_y_ - y);
    if (restore_cursor) host_->SetScreenCursor(saved_screen_cursor_);
  } else if (gesture && ActiveGesture() != nullptr) {
    int cx = x;
    int cy = y;
    ClampToPicture(cx, cy);
    ActiveGesture()->Release({cx, cy, x, y, shift});
  }
  // Restores the filter and selection base that the press swapped out.
  zoom_filter_ = saved_zoom_filter_;
  SelectionBase = saved_selection_base_;
  // Click-by-click polygons outlive the release; every other gesture ends.
  if (button == ui::mbLeft) {
    rect_gesture_ = circle_gesture_ = moving_ = false;
    grip_ = -1;
  }
}

// While the button is held with the pointer beyond the picture, each overlay
// timer tick drags once more at the pointer, which scrolls one more step.
void VEzazaZeDare::AutoScrollTick() {
  // Acts only while a pressed gesture still holds the capture.
  if (!dragging_ || !gesture_pressed_ || host_ == nullptr || !host_->HasCapture()) return;
  int x = 0;
  int y = 0;
  host_->PointerPosition(x, y);
  int cx = x;
  int cy = y;
  ClampToPicture(cx, cy);
  // Uses the raw pointer, because the clamped one never lies beyond the picture.
  const bool beyond = x < offset_x_ || y < offset_y_ || x >= offset_x_ + visible_width_ ||
                      y >= offset_y_ + visible_height_;
  if (beyond && ActiveGesture() != nullptr) ActiveGesture()->Drag({cx, cy, x, y, last_shift_});
}

void VEzazaZeDare::WindowDoubleClick(ui::TShiftState shift, int, int) {
  if (TSelectGesture* gesture = ActiveGesture(); gesture != nullptr) gesture->DoubleClick(shift);
}

bool VEzazaZeDare::WindowMouseWheel(ui::TShiftState, int delta, int x, int y) {
  const TIEMouseWheelParams& w = wheel_params_;
  // Returns false only for the default action, leaving the wheel to the host.
  if (w.WheelAction == TIEMouseWheelParams::kWheelDefault) return false;
  // Wheel forward, with a positive delta, scrolls up or zooms out unless the direction is
  // reversed.
  int d = delta > 0 ? -1 : 1;
  if (w.ReverseDirection) d = -d;
  if (w.WheelAction == TIEMouseWheelParams::kWheelScroll) {
    // An absolute step counts in whole hundreds of zoom, so at zoom 250 it is 2 · StepValue. A
    // relative step is StepValue percent of the area height, at least 1.
    const int step = w.StepKind == TIEMouseWheelParams::kStepAbsolute
                         ? std::max(TruncInt(zoom_ / 100), 1) * w.StepValue * d
                         : std::max(RoundInt(ImageAreaHeight() * w.StepValue / 100.0), 1) * d;
    SetViewOriginY(view_origin_y_ + step);
    return true;
  }
  if (w.WheelAction != TIEMouseWheelParams::kWheelZoom) return true;
  // An absolute step adds StepValue percent. A relative step adds StepValue percent of the current
  // zoom, at least 1, so zoom 200 with StepValue 10 changes by 20. SetZoom ignores results of zero
  // or less.
  const double zoom = w.StepKind == TIEMouseWheelParams::kStepAbsolute
                          ? zoom_ + static_cast<double>(w.StepValue) * d
                          : zoom_ + std::max(RoundInt(w.StepValue * zoom_ / 100), 1) * d;
  if (w.ZoomAtPointer && host_ != nullptr) {
    // The wheel position arrives in screen coordinates.
    host_->ScreenToClient(x, y);
    ZoomAtPoint(x, y, zoom);
  } else {
    SetZoom(zoom);
  }
  return true;
}

void VEzazaZeDare::ScrollTo(ui::TScrollBarKind bar, int origin) {
  if (bar == ui::sbHorizontal) {
    SetViewOriginX(origin);
  } else {
    SetViewOriginY(origin);
  }
}

void VEzazaZeDare::WindowScroll(ui::TScrollBarKind bar, ui::TScrollCode code, uint16_t position) {
  const bool horizontal = bar == ui::sbHorizontal;
  const TIEScrollBarParams& p = horizontal ? hscroll_params_ : vscroll_params_;
  const int origin = horizontal ? view_origin_x_ : view_origin_y_;
  const double ratio = horizontal ? scroll_ratio_x_ : scroll_ratio_y_;
  const int area = horizontal ? ImageAreaWidth() : ImageAreaHeight();
  // A value of −1 in the parameters means the default: one zoom unit per line and the whole area
  // per page.
  const int zoom_units = std::max(TruncInt(zoom_ / 100), 1);
  const int line = zoom_units * (p.LineAmount == -1 ? 1 : p.LineAmount);
  const int page = p.PageAmount == -1 ? area : zoom_units * p.PageAmount;
  int max_x = 0;
  int max_y = 0;
  switch (code) {
    case ui::scLineUp: ScrollTo(bar, origin - line); break;
    case ui::scLineDown: ScrollTo(bar, origin + line); break;
    case ui::scPageUp: ScrollTo(bar, origin - page); break;
    case ui::scPageDown: ScrollTo(bar, origin + page); break;
    case ui::scThumbTrack:
      // Tracking messages scroll only when thumb tracking is on; otherwise they wait for the final
      // position.
      if (!p.ThumbTracking) break;
      [[fallthrough]];
    // Multiplies by the ratio, the inverse of MoveScrollThumb, to turn bar units back into pixels.
    case ui::scThumbPosition: ScrollTo(bar, TruncInt(position * ratio)); break;
    case ui::scTop: ScrollTo(bar, 0); break;
    case ui::scBottom:
      GetMaxViewOrigin(max_x, max_y);
      ScrollTo(bar, horizontal ? max_x : max_y);
      break;
    case ui::scEndScroll: break;
  }
}

// Swaps only between the listed cursor pairs. Shift leaves any other cursor unchanged.
void VEzazaZeDare::ShiftCursorRule(int key, bool down) {
  if (key != ui::kVkShift) return;
  for (const auto& [normal, shifted] : kShiftCursors) {
    const int from = down ? normal : shifted;
    const int to = down ? shifted : normal;
    if (cursor_ == from) {
      cursor_ = to;
      if (host_ != nullptr) host_->SetCursor(cursor_);
      return;
    }
  }
}

void VEzazaZeDare::WindowKeyDown(int key, ui::TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
  ShiftCursorRule(key, true);
}

void VEzazaZeDare::WindowKeyUp(int key, ui::TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
  ShiftCursorRule(key, false);
}

// Page up, page down, end, home and the arrows stay with the view.
bool VEzazaZeDare::WindowWantsKey(int key) {
  if (key < ui::kVkPrior || key > ui::kVkDown) return false;
  WindowKeyUp(key, 0);
  return true;
}

}  // namespace snaphook
