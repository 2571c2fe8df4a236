// Zoom, view origin, centring, automatic zoom, scroll bars and the paint lock.
#include <gtest/gtest.h>

#include <vector>

#include "tests/imaging/view/view_fixture.h"

namespace snaphook {
namespace {

using testing::ViewInHost;

TEST(ViewGeometryTest, MaximumOriginUsesTheHalfPixelRuleAndTheBarPageFollows) {
  // 217 high: the horizontal bar takes 17 and leaves a 300 x 200 client.
  ViewInHost v(300, 200 + ui::THeadlessWindowHost::kScrollBarSize, 1000, 500);
  v.view.SetScrollBars(ssHorizontal);
  EXPECT_EQ(v.host.ClientWidth(), 300);
  EXPECT_EQ(v.host.ClientHeight(), 200);
  int max_x = 0;
  int max_y = 0;
  v.view.GetMaxViewOrigin(max_x, max_y);
  EXPECT_EQ(max_x, 700);  // Trunc(1000.5) - 300
  EXPECT_EQ(max_y, 300);
  const ui::TScrollBarState& bar = v.host.ScrollBar(ui::sbHorizontal);
  EXPECT_TRUE(bar.Visible);
  EXPECT_EQ(bar.Min, 0);
  EXPECT_EQ(bar.Max, 65535);
  // Page = client / picture x 65536, truncated: 300 / 1000 x 65536 = 19660.8, so 19660.
  EXPECT_EQ(bar.Page, 19660);
  EXPECT_DOUBLE_EQ(v.view.ScrollRatioX(), 1000.0 / 65536);
  EXPECT_FALSE(v.host.ScrollBar(ui::sbVertical).Visible);

  // Each axis is clamped to 0..max.
  v.view.SetViewOrigin(5000, -3);
  EXPECT_EQ(v.view.ViewOriginX(), 700);
  EXPECT_EQ(v.view.ViewOriginY(), 0);
  // Position = origin / ratio = 700 x 65.536 = 45875.2, so 45875.
  EXPECT_EQ(bar.Position, static_cast<int>(700 / (1000.0 / 65536)));

  // The half pixel is scaled with the picture: at 200 % it adds a whole one.
  v.view.SetZoom(200);
  ASSERT_EQ(v.host.ClientWidth(), 300);
  ASSERT_EQ(v.host.ClientHeight(), 200);
  v.view.GetMaxViewOrigin(max_x, max_y);
  EXPECT_EQ(max_x, 1701);  // Trunc(1000.5 x 2) - 300
  EXPECT_EQ(max_y, 801);
}

TEST(ViewGeometryTest, BothBarsShrinkTheClientAndHideWhenThePictureFits) {
  ViewInHost v(300, 200, 1000, 500);
  v.view.SetScrollBars(ssBoth);
  EXPECT_TRUE(v.host.ScrollBar(ui::sbHorizontal).Visible);
  EXPECT_TRUE(v.host.ScrollBar(ui::sbVertical).Visible);
  // Each visible bar takes 17 pixels from the image area.
  EXPECT_EQ(v.view.ImageAreaWidth(), 300 - 17);
  EXPECT_EQ(v.view.ImageAreaHeight(), 200 - 17);
  // At 20 % the picture is 200 x 100, which fits the 300 x 200 client, so both bars hide and the
  // area regains the full width.
  v.view.SetZoom(20);  // 200 x 100 fits
  EXPECT_FALSE(v.host.ScrollBar(ui::sbHorizontal).Visible);
  EXPECT_FALSE(v.host.ScrollBar(ui::sbVertical).Visible);
  EXPECT_EQ(v.view.ImageAreaWidth(), 300);
}

TEST(ViewGeometryTest, SetZoomKeepsThePictureAtTheCentre) {
  ViewInHost v(300, 200, 1000, 500);
  std::vector<int> changes;
  v.view.OnViewChange = [&](toolkit::TObject*, int change) { changes.push_back(change); };
  // Before the zoom, client centre (150, 100) shows picture point (150, 100). At 200 % that point
  // lies at (300, 200), and subtracting half the client gives origin (150, 100).
  v.view.SetZoom(200);
  EXPECT_EQ(v.view.ViewOriginX(), 150);
  EXPECT_EQ(v.view.ViewOriginY(), 100);
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 200);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), 1);
  // Picture point (150, 100) is at the client centre (150, 100).
  v.Flush();
  EXPECT_EQ(v.view.ClientToBitmapX(150), 150);
  EXPECT_EQ(v.view.ClientToBitmapY(100), 100);

  changes.clear();
  // Zero and negative zooms are ignored. Setting the current zoom again reports no change.
  for (double ignored : {0.0, -5.0, 200.0}) v.view.SetZoom(ignored);
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 200);
  EXPECT_TRUE(changes.empty());
}

TEST(ViewGeometryTest, CentringOffsetsHalveTheFreeSpace) {
  for (bool center : {false, true}) {
    ViewInHost v(301, 200, 100, 50);
    v.view.SetCenter(center);
    v.Flush();
    // (301 - 100) >> 1 = 100 and (200 - 50) >> 1 = 75. Without centring the picture sits at (0,
    // 0).
    const int ox = center ? (301 - 100) >> 1 : 0;
    const int oy = center ? (200 - 50) >> 1 : 0;
    EXPECT_EQ(v.view.OffsetX(), ox);
    EXPECT_EQ(v.view.OffsetY(), oy);
    // The picture's first pixel lands at the offset.
    const uint8_t* p = v.Pixel(ox, oy);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 77);
  }
}

TEST(ViewGeometryTest, AutomaticZoomFollowsItsFlags) {
  struct Case {
    bool fit, shrink, stretch;
    int width, height;
    double zoom;
  };
  // Shrink only makes pictures smaller: 600 x 400 gives min(300 / 600, 200 / 400) = 50 %. Stretch
  // only makes them larger: 100 x 50 gives min(3, 4) = 300 %. Fit does both. A 20000-pixel-wide
  // picture gives 300 / 20000 = 1.5 %, while 60000 would give 0.5 % and stops at 1.
  const Case cases[] = {
      {false, true, false, 100, 50, 100},  {false, true, false, 600, 400, 50},
      {false, false, true, 100, 50, 300},  {false, false, true, 600, 400, 100},
      {true, false, false, 100, 50, 300},  {true, false, false, 600, 400, 50},
      {true, false, false, 1, 1, 100},     {true, false, false, 20000, 10, 1.5},
      {true, false, false, 60000, 10, 1},  // never below 1
  };
  for (const Case& c : cases) {
    // Prints the flags and width so a failing case can be identified.
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.fit, c.shrink, c.stretch, c.width}));
    ViewInHost v(300, 200, c.width, c.height);
    v.view.SetAutoFit(c.fit);
    v.view.SetAutoShrink(c.shrink);
    v.view.SetAutoStretch(c.stretch);
    EXPECT_DOUBLE_EQ(v.view.Zoom(), c.zoom);
  }
}

TEST(ViewGeometryTest, ASmallerPictureLowersTheOriginIntoItsRange) {
  ViewInHost v(300, 200, 1000, 500);
  v.view.SetViewOrigin(700, 300);
  ASSERT_EQ(v.view.ViewOriginX(), 700);
  testing::FillPattern(v.view.Bitmap(), 400, 260);
  v.view.Update();
  // The maximum origin for 400 x 260 is (400 - 300, 260 - 200) = (100, 60), and the old origin
  // (700, 300) is lowered to it.
  EXPECT_EQ(v.view.ViewOriginX(), 100);
  EXPECT_EQ(v.view.ViewOriginY(), 60);
}

TEST(ViewGeometryTest, EndPaintLockNeverGoesBelowZeroAndStillUpdates) {
  ViewInHost v(300, 200, 100, 50);
  EXPECT_EQ(v.view.ZoomedWidth(), 100);
  testing::FillPattern(v.view.Bitmap(), 120, 50);
  // With no lock held, EndPaintLock still returns 0 and updates, so the new 120-pixel width shows.
  EXPECT_EQ(v.view.EndPaintLock(), 0);
  EXPECT_EQ(v.view.PaintLockCount(), 0);
  EXPECT_EQ(v.view.ZoomedWidth(), 120);
  // While locked nothing is rendered.
  v.view.BeginPaintLock();
  const int presented = v.host.PresentCount();
  v.view.SetViewOrigin(0, 0);
  v.view.Paint();
  EXPECT_EQ(v.host.PresentCount(), presented);
  // EndPaintLockQuiet releases the lock without the update that EndPaintLock makes.
  EXPECT_EQ(v.view.EndPaintLockQuiet(), 0);
}

TEST(ViewGeometryTest, ConversionsRoundTripAtIntegerZooms) {
  ViewInHost v(300, 200, 1000, 500);
  v.view.SetZoom(300);
  v.view.SetViewOrigin(90, 30);
  v.Flush();
  for (int x : {0, 3, 100, 299}) {
    const int bx = v.view.ClientToBitmapX(x);
    // Each picture pixel covers 3 client pixels, and origin 90 is picture column 30. So client x
    // maps to x / 3 + 30, and mapping back gives the left edge of that 3-pixel cell.
    EXPECT_EQ(bx, x / 3 + 30);
    EXPECT_LE(v.view.BitmapToClientX(bx), x);
    EXPECT_GT(v.view.BitmapToClientX(bx) + 3, x);
  }
}

TEST(ViewGeometryTest, WithoutAWindowTheAreaIs50AndNothingPaints) {
  VEzazaZeDare view;
  testing::FillPattern(view.Bitmap(), 80, 80);
  view.Update();
  // Without a host the image area is 50 pixels, and Paint leaves the back buffer empty.
  EXPECT_EQ(view.ImageAreaWidth(), 50);
  EXPECT_EQ(view.VisibleWidth(), 50);
  view.Paint();
  EXPECT_EQ(view.BackBuffer().Width(), 0);
  view.FitToClient();
  // The expected zoom is 105 / 80 x 100 = 131.25 for the 80-pixel picture.
  EXPECT_DOUBLE_EQ(view.Zoom(), 105.0 / 80 * 100);
}

}  // namespace
}  // namespace snaphook
