// The headless window host: client area, scroll-bar positions, paints and presents.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/headless_host.h"

namespace snaphook::ui {
namespace {

// Counts resize, paint and timer callbacks; all other events are ignored.
struct RecordingClient : TWindowClient {
  std::vector<gdi::TRect> paints;
  int resizes = 0;
  int ticks = 0;
  void WindowResized() override { ++resizes; }
  void WindowPaint(const gdi::TRect& rect) override { paints.push_back(rect); }
  void WindowMouseDown(TMouseButton, TShiftState, int, int) override {}
  void WindowMouseMove(TShiftState, int, int) override {}
  void WindowMouseUp(TMouseButton, TShiftState, int, int) override {}
  void WindowDoubleClick(TShiftState, int, int) override {}
  bool WindowMouseWheel(TShiftState, int, int, int) override { return false; }
  void WindowKeyDown(int, TShiftState) override {}
  void WindowKeyUp(int, TShiftState) override {}
  bool WindowWantsKey(int) override { return false; }
  void WindowScroll(TScrollBarKind, TScrollCode, uint16_t) override {}
  void WindowTimer() override { ++ticks; }
  void WindowFocusChanged(bool) override {}
  void WindowMouseEnter() override {}
  void WindowMouseLeave() override {}
};

TEST(HeadlessHostTest, ScrollBarsTakeTheirThicknessFromTheClientArea) {
  // 200 by 100 with 2 pixels taken from each side gives a 196 by 96 client area.
  THeadlessWindowHost host(200, 100, 2);
  EXPECT_EQ(host.ClientWidth(), 196);
  // Each visible bar takes 17 pixels from the client area.
  host.ShowScrollBar(sbVertical, true);
  host.ShowScrollBar(sbHorizontal, true);
  EXPECT_EQ(host.ClientWidth(), 196 - 17);
  EXPECT_EQ(host.ClientHeight(), 96 - 17);
  int x = 10;
  int y = 20;
  // Screen coordinates shift by the 2-pixel offset, so 10,20 becomes 8,18.
  host.ScreenToClient(x, y);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 18);
}

TEST(HeadlessHostTest, PositionsStayWithinTheRangeLessThePage) {
  THeadlessWindowHost host;
  host.SetScrollRange(sbHorizontal, 0, 65535, false);
  host.SetScrollPage(sbHorizontal, 19660, true);
  host.SetScrollPosition(sbHorizontal, 65535, false);
  // The highest position is 65535 - 19660 + 1 = 45876, so the request is clamped.
  EXPECT_EQ(host.ScrollPosition(sbHorizontal), 65535 - 19660 + 1);
  host.SetScrollPosition(sbHorizontal, -4, false);
  // Below the minimum, the position clamps to 0.
  EXPECT_EQ(host.ScrollPosition(sbHorizontal), 0);
}

TEST(HeadlessHostTest, PaintsRunOnRequestAndPresentsLandOnTheScreen) {
  RecordingClient client;  // outlives the host, which tells it when it goes
  THeadlessWindowHost host(4, 3);
  host.SetClient(&client);
  // Nothing is painted until part of the window is invalidated.
  host.ProcessPaint();
  EXPECT_TRUE(client.paints.empty());
  host.Invalidate();
  host.ProcessPaint();
  ASSERT_EQ(client.paints.size(), 1u);
  // A full invalidation paints the whole 4 by 3 client area.
  EXPECT_EQ(client.paints[0], (gdi::TRect{0, 0, 4, 3}));

  gdi::TBitmap buffer;
  buffer.SetPixelFormat(gdi::pf24bit);
  buffer.SetSize(4, 3);
  buffer.Canvas().Brush.Color = toolkit::clRed;
  buffer.Canvas().FillRect({0, 0, 4, 3});
  // Only the rectangle from 1,1 to 3,2 is copied, so 0,1 keeps the screen's white.
  host.Present(buffer, {1, 1, 3, 2});
  EXPECT_EQ(host.Screen().ValueToColor(host.Screen().PixelValue(1, 1)), toolkit::clRed);
  EXPECT_EQ(host.Screen().ValueToColor(host.Screen().PixelValue(0, 1)), toolkit::clWhite);

  // FireTimer returns false while the timer is off. Once it is enabled, one call fires a single
  // tick.
  EXPECT_FALSE(host.FireTimer());
  host.SetTimer(true, 210);
  EXPECT_TRUE(host.FireTimer());
  EXPECT_EQ(client.ticks, 1);
  // Changing the size notifies the client once.
  host.SetSize(10, 10);
  EXPECT_EQ(client.resizes, 1);
}

}  // namespace
}  // namespace snaphook::ui
