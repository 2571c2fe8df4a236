// Mouse, wheel, scroll-bar and key handling.
#include <gtest/gtest.h>

#include <vector>

#include "tests/imaging/view/view_fixture.h"

namespace snaphook {
namespace {

using testing::ViewInHost;

TEST(ViewInteractTest, NewItemsDecideWhatStaysInMouseInteract) {
  struct Case {
    TIEMouseInteract from, set, result;
  };
  // In every listed case the result keeps only the items of the new set that were not already on.
  // A set that adds nothing is kept as given.
  const Case cases[] = {
      {0, MouseInteractOf({miScroll}), MouseInteractOf({miScroll})},
      {MouseInteractOf({miScroll}), MouseInteractOf({miScroll, miSelect}),
       MouseInteractOf({miSelect})},
      {MouseInteractOf({miZoom, miScroll}), MouseInteractOf({miZoom, miScroll, miSelectPolygon}),
       MouseInteractOf({miSelectPolygon})},
      {0, MouseInteractOf({miZoom, miScroll}), MouseInteractOf({miZoom, miScroll})},
      {MouseInteractOf({miSelectPolygon}), MouseInteractOf({miSelectPolygon, miZoom}),
       MouseInteractOf({miZoom})},
      {MouseInteractOf({miZoom}), MouseInteractOf({miZoom, miSelectMagicWand}),
       MouseInteractOf({miSelectMagicWand})},
      {MouseInteractOf({miZoom, miSelect}), MouseInteractOf({miSelect}),
       MouseInteractOf({miSelect})},  // nothing new: kept as given
  };
  for (const Case& c : cases) {
    VEzazaZeDare view;
    view.SetMouseInteract(c.from);
    ASSERT_EQ(view.MouseInteract(), c.from);
    view.SetMouseInteract(c.set);
    EXPECT_EQ(view.MouseInteract(), c.result) << int(c.from) << " + " << int(c.set);
  }
}

TEST(ViewInteractTest, DraggingWithScrollMovesTheOriginUnderTheHandCursor) {
  ViewInHost v(300, 200, 1000, 500);
  v.view.SetMouseInteract(MouseInteractOf({miScroll}));
  // A press with miScroll shows the hand cursor, captures the mouse and takes focus.
  v.view.WindowMouseDown(ui::mbLeft, ui::ssLeft, 200, 100);
  EXPECT_EQ(v.host.ScreenCursor(), ui::crHand);
  EXPECT_TRUE(v.host.HasCapture());
  EXPECT_TRUE(v.host.Focused());
  // The origin follows the pointer's total offset from the press: 200 - 170 = 30, then 200 - 150 =
  // 50.
  v.view.WindowMouseMove(ui::ssLeft, 170, 100);
  EXPECT_EQ(v.view.ViewOriginX(), 30);
  v.view.WindowMouseMove(ui::ssLeft, 150, 100);
  EXPECT_EQ(v.view.ViewOriginX(), 50);
  EXPECT_EQ(v.view.ViewOriginY(), 0);
  // The release keeps the origin and restores the default cursor and capture.
  v.view.WindowMouseUp(ui::mbLeft, 0, 150, 100);
  EXPECT_EQ(v.view.ViewOriginX(), 50);
  EXPECT_EQ(v.host.ScreenCursor(), ui::kDefaultCursor);
  EXPECT_FALSE(v.host.HasCapture());
  // The picture followed: client (0, 0) shows picture pixel (50, 0).
  v.Flush();
  EXPECT_EQ(v.Pixel(0, 0)[0], 50);

  // Far beyond the end the origin stops at the maximum.
  v.view.WindowMouseDown(ui::mbLeft, ui::ssLeft, 290, 190);
  // The drag would reach (290 + 900, 190 + 500), which is clamped to the maximum (700, 300).
  v.view.WindowMouseMove(ui::ssLeft, -900, -500);
  v.view.WindowMouseUp(ui::mbLeft, 0, -900, -500);
  EXPECT_EQ(v.view.ViewOriginX(), 700);
  EXPECT_EQ(v.view.ViewOriginY(), 300);
}

TEST(ViewInteractTest, WheelZoomsByEightPercentAndScrollsWhenAsked) {
  ViewInHost v(300, 200, 1000, 500);
  // +120 zooms out to 100 x 0.92 = 92. -120 zooms in to 108.
  v.view.WindowMouseWheel(0, 120, 0, 0);
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 92);
  ViewInHost w(300, 200, 1000, 500);
  w.view.WindowMouseWheel(0, -120, 0, 0);
  EXPECT_DOUBLE_EQ(w.view.Zoom(), 108);
  w.view.MouseWheelParams().ReverseDirection = true;
  // Reversed, the same -120 step zooms out, from 108 to 99.
  w.view.WindowMouseWheel(0, -120, 0, 0);
  EXPECT_DOUBLE_EQ(w.view.Zoom(), 108 - 9);

  w.view.SetZoom(100);
  w.view.SetViewOrigin(0, 0);
  w.view.MouseWheelParams() = {};
  w.view.MouseWheelParams().WheelAction = TIEMouseWheelParams::kWheelScroll;
  // In scroll mode -120 moves the origin down 8 % of the 200-pixel client, which is 16.
  w.view.WindowMouseWheel(0, -120, 0, 0);
  EXPECT_EQ(w.view.ViewOriginY(), 16);  // 8 % of 200
  w.view.MouseWheelParams().WheelAction = TIEMouseWheelParams::kWheelDefault;
  // With the default action restored, the call returns false.
  EXPECT_FALSE(w.view.WindowMouseWheel(0, -120, 0, 0));
}

TEST(ViewInteractTest, ClickZoomStepsThroughTheZoomLadder) {
  struct Case {
    double from;
    ui::TMouseButton button;
    double to;
  };
  // A left click steps up the ladder and a right click steps down: 100 goes to 200, 150 to 100, 75
  // to 100. At 2 % a right click stays, so no view change is reported.
  const Case cases[] = {
      {40, ui::mbLeft, 50},   {100, ui::mbLeft, 200}, {150, ui::mbRight, 100},
      {60, ui::mbRight, 50},  {2, ui::mbRight, 2},    {1, ui::mbLeft, 2},
      {250, ui::mbRight, 150}, {75, ui::mbLeft, 100},
  };
  for (const Case& c : cases) {
    ViewInHost v(300, 200, 1000, 500);
    v.view.SetMouseInteract(MouseInteractOf({miZoom}));
    v.view.SetZoom(c.from);
    int events = 0;
    int zoom_changes = 0;
    v.view.OnZoomIn = [&](toolkit::TObject*, double&) { ++events; };
    v.view.OnZoomOut = [&](toolkit::TObject*, double&) { ++events; };
    v.view.OnViewChange = [&](toolkit::TObject*, int change) { zoom_changes += change == 1; };
    // Inside the picture even at 1 %: a press outside is clamped onto it and
    // the release no longer matches.
    v.view.WindowMouseDown(c.button, 0, 5, 3);
    v.view.WindowMouseUp(c.button, 0, 5, 3);
    EXPECT_DOUBLE_EQ(v.view.Zoom(), c.to) << c.from;
    // Each click fires exactly one zoom event, even when the zoom does not change.
    EXPECT_EQ(events, 1);
    EXPECT_EQ(zoom_changes > 0, c.to != c.from) << c.from;
  }
}

TEST(ViewInteractTest, ClickZoomKeepsThePointUnderThePointerCentredAndHonoursTheHandler) {
  ViewInHost v(300, 200, 1000, 500);
  v.view.SetMouseInteract(MouseInteractOf({miZoom, miScroll}));
  // The handler replaces the computed target zoom with 400.
  v.view.OnZoomIn = [](toolkit::TObject*, double& zoom) { zoom = 400; };
  v.view.WindowMouseDown(ui::mbLeft, 0, 200, 120);
  EXPECT_EQ(v.host.ScreenCursor(), ui::crHand);
  v.view.WindowMouseUp(ui::mbLeft, 0, 200, 120);
  EXPECT_EQ(v.host.ScreenCursor(), ui::kDefaultCursor);
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 400);
  // The clicked picture point (200, 120) goes to the client centre: 200 x 4 - 150 = 650 and 120 x
  // 4 - 100 = 380.
  EXPECT_EQ(v.view.ViewOriginX(), 200 * 4 - 150);
  EXPECT_EQ(v.view.ViewOriginY(), 120 * 4 - 100);
  // A release away from the press does not zoom; other buttons need miZoom.
  v.view.WindowMouseDown(ui::mbRight, 0, 10, 10);
  // A release 2 pixels from the press is not a click.
  v.view.WindowMouseUp(ui::mbRight, 0, 12, 10);
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 400);
  v.view.SetMouseInteract(MouseInteractOf({miScroll}));
  v.view.WindowMouseDown(ui::mbRight, 0, 10, 10);
  v.view.WindowMouseUp(ui::mbRight, 0, 10, 10);
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 400);
}

TEST(ViewInteractTest, AClickBesideACentredPictureZoomsToo) {
  ViewInHost v(300, 200, 100, 50);
  v.view.SetCenter(true);
  v.view.SetMouseInteract(MouseInteractOf({miZoom}));
  // The press is clamped onto the picture at (100, 75); the click is still one.
  v.view.WindowMouseDown(ui::mbLeft, ui::ssLeft, 20, 20);
  v.view.WindowMouseUp(ui::mbLeft, 0, 20, 20);
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 200);
}

TEST(ViewInteractTest, ChangingTheToolFinishesAClickPolygonWithItsClickedVertices) {
  ViewInHost v(300, 200, 200, 100);
  v.view.SetMouseInteract(MouseInteractOf({miSelectPolygon}));
  // The pointer moves before each press, so the rubber band's free end follows it.
  for (auto [x, y] : {std::pair{10, 10}, {60, 10}, {10, 60}}) {
    v.view.WindowMouseMove(0, x, y);
    v.view.WindowMouseDown(ui::mbLeft, ui::ssLeft, x, y);
    v.view.WindowMouseUp(ui::mbLeft, 0, x, y);
  }
  EXPECT_EQ(v.view.SelectionOutline().size(), 4u);  // the rubber band's end rides along
  // Switching tools closes the polygon with its 3 clicked vertices and fills it. The hypotenuse is
  // x + y = 70, so (11, 11) is inside and (50, 50) is outside.
  v.view.SetMouseInteract(MouseInteractOf({miSelect}));
  const std::vector<TIEMaskPoint>& o = v.view.SelectionOutline();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[2].x, 10);
  EXPECT_EQ(o[2].y, 60);
  EXPECT_TRUE(v.view.SelectionMask().IsSelected(11, 11));
  EXPECT_FALSE(v.view.SelectionMask().IsSelected(50, 50));
}

TEST(ViewInteractTest, ZoomToSelectionFillsTheViewWithTheMaskBoxAndIgnoresThinOnes) {
  ViewInHost v(300, 200, 1000, 500);
  // A selection one pixel wide is ignored by ZoomToSelection, and the selection is kept.
  for (int y = 50; y <= 80; ++y) v.view.SelectionMask().SetPixel(100, y, 1);  // one pixel wide
  v.view.ZoomToSelection();
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 100);
  EXPECT_FALSE(v.view.SelectionMask().IsEmpty());
  v.view.SelectionBase = iesbBitmap;
  v.view.SelectRect(100, 50, 199, 99, 0);  // 100 x 50 pixels
  // A 100 x 50 box gives min(300 / 100, 200 / 50) = 3, so 300 %. The origin is x 100 x 3 = 300 and
  // y 150 - (200 - 150) / 2 = 125, which centres the spare height.
  v.view.ZoomToSelection();
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 300);  // min(300 / 1, 200 / 0.5)
  EXPECT_EQ(v.view.ViewOriginX(), 300);
  EXPECT_EQ(v.view.ViewOriginY(), 150 - (200 - 150) / 2);
  // Zooming to a real selection clears it.
  EXPECT_FALSE(v.view.Selected());
}

TEST(ViewInteractTest, AGestureHeldBeyondThePictureScrollsOneStepPerTimerTick) {
  ViewInHost v(300, 200, 1000, 500);
  v.view.SetMouseInteract(MouseInteractOf({miSelect}));
  v.view.WindowMouseDown(ui::mbLeft, ui::ssLeft, 250, 100);
  // Moving past the client's right edge scrolls at once, and each timer tick adds another 21 while
  // the pointer stays outside.
  v.view.WindowMouseMove(ui::ssLeft, 320, 150);
  EXPECT_EQ(v.view.ViewOriginX(), 21);
  v.host.SetPointer(320, 150);
  ASSERT_TRUE(v.host.FireTimer());
  EXPECT_EQ(v.view.ViewOriginX(), 42);
  ASSERT_TRUE(v.host.FireTimer());
  EXPECT_EQ(v.view.ViewOriginX(), 63);
  // Back over the picture the ticks leave the origin alone.
  v.host.SetPointer(200, 150);
  v.host.FireTimer();
  EXPECT_EQ(v.view.ViewOriginX(), 63);
  v.view.WindowMouseUp(ui::mbLeft, 0, 320, 150);
  // The rectangle kept its press point (picture 250) while the view scrolled.
  EXPECT_EQ(v.view.SelectionMask().X1, 250);
  // The box grows from the press point 250 to 363 as the view scrolls under the gesture.
  EXPECT_EQ(v.view.SelectionMask().X2, 300 + 63);
  v.host.SetPointer(320, 150);
  // After the release the timer no longer scrolls.
  v.host.FireTimer();
  EXPECT_EQ(v.view.ViewOriginX(), 63);
}

TEST(ViewInteractTest, ScrollBarRequestsMoveTheOrigin) {
  ViewInHost v(300, 200, 1000, 500);
  v.view.SetScrollBars(ssBoth);
  v.view.SetZoom(350);
  v.view.SetViewOrigin(100, 100);
  const int max_x = [&] {
    int mx = 0, my = 0;
    v.view.GetMaxViewOrigin(mx, my);
    return mx;
  }();
  struct Step {
    ui::TScrollCode code;
    uint16_t position;
    int origin;
  };
  const double ratio = v.view.ScrollRatioX();
  // Line steps move 3 and page steps move one image area. Thumb positions are scaled by the ratio,
  // and scThumbPosition is clamped to the maximum. scTop and scBottom jump to the ends, and
  // scEndScroll leaves the origin where it is.
  const Step steps[] = {
      {ui::scLineDown, 0, 103},
      {ui::scLineUp, 0, 100},
      {ui::scPageDown, 0, 100 + v.view.ImageAreaWidth()},
      {ui::scPageUp, 0, 100},
      {ui::scThumbTrack, 40000, static_cast<int>(40000 * ratio)},
      {ui::scThumbPosition, 65000, std::min(static_cast<int>(65000 * ratio), max_x)},
      {ui::scTop, 0, 0},
      {ui::scBottom, 0, max_x},
      {ui::scEndScroll, 0, max_x},
  };
  for (const Step& s : steps) {
    v.view.WindowScroll(ui::sbHorizontal, s.code, s.position);
    EXPECT_EQ(v.view.ViewOriginX(), s.origin) << int(s.code);
  }
  EXPECT_EQ(v.view.ViewOriginY(), 100);
  v.view.VScrollBarParams().ThumbTracking = false;
  v.view.VScrollBarParams().LineAmount = 5;
  // With ThumbTracking off, thumb tracking is ignored.
  v.view.WindowScroll(ui::sbVertical, ui::scThumbTrack, 100);
  EXPECT_EQ(v.view.ViewOriginY(), 100);
  // After LineAmount is set to 5, one line down moves the origin from 100 to 115.
  v.view.WindowScroll(ui::sbVertical, ui::scLineDown, 0);
  EXPECT_EQ(v.view.ViewOriginY(), 115);
}

TEST(ViewInteractTest, ShiftSwapsTheCrossCursorsAndNavigationKeysStayWithTheView) {
  ViewInHost v(100, 100, 10, 10);
  EXPECT_EQ(v.host.Cursor(), ui::crCross3);
  // Shift switches the cross cursor to its Plus form, and releasing it switches back. This works
  // on the host's default cursor and on a cursor set on the view.
  v.view.WindowKeyDown(ui::kVkShift, ui::ssShift);
  EXPECT_EQ(v.host.Cursor(), ui::crCross3Plus);
  v.view.WindowKeyUp(ui::kVkShift, 0);
  EXPECT_EQ(v.host.Cursor(), ui::crCross3);
  v.view.SetCursor(ui::crCross2);
  v.view.WindowKeyDown(ui::kVkShift, ui::ssShift);
  EXPECT_EQ(v.view.Cursor(), ui::crCross2Plus);
  v.view.WindowKeyUp(ui::kVkShift, 0);
  EXPECT_EQ(v.view.Cursor(), ui::crCross2);

  std::vector<int> released;
  v.view.OnKeyUp = [&](toolkit::TObject*, int& key, ui::TShiftState) { released.push_back(key); };
  for (int key = 30; key <= 42; ++key) {
    // Only keys 33 to 40 are wanted, and those same keys reach OnKeyUp.
    EXPECT_EQ(v.view.WindowWantsKey(key), key >= 33 && key <= 40) << key;
  }
  EXPECT_EQ(released, (std::vector<int>{33, 34, 35, 36, 37, 38, 39, 40}));
}

}  // namespace
}  // namespace snaphook
