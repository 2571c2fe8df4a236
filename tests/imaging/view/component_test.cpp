// The view as a component: loading state, Assign, the I/O component and
// the change handlers.
#include <gtest/gtest.h>

#include "imaging/io/RavadIvIO.h"
#include "tests/imaging/view/view_fixture.h"

namespace snaphook {
namespace {

using testing::ViewInHost;

TEST(ViewComponentTest, ResizesWhileLoadingGiveAnEmptyPictureOfTheControlSize) {
  ui::THeadlessWindowHost host(40, 30);
  VEzazaZeDare view;
  view.SetLoading(true);
  view.SetBackground(toolkit::clRed);
  view.SetHost(&host);
  // The resize comes after SetHost. The picture follows the new 64 x 48 size and is filled with
  // the background, as its last pixel shows.
  host.SetSize(64, 48);
  EXPECT_EQ(view.Bitmap().Width(), 64);
  EXPECT_EQ(view.Bitmap().Height(), 48);
  EXPECT_EQ(view.Bitmap().ValueToColor(view.Bitmap().PixelValue(63, 47)), toolkit::clRed);
  EXPECT_EQ(view.ZoomedWidth(), 0);  // no geometry while loading
  // Ending the loading state brings the zoomed geometry back.
  view.SetLoading(false);
  EXPECT_EQ(view.ZoomedWidth(), 64);
}

TEST(ViewComponentTest, AssignCopiesViewsAndConvertsOtherBitmapFormats) {
  ViewInHost source(50, 50, 20, 10);
  source.view.AlphaMask()->SetPixel(1, 1, 7);
  source.view.SetBackground(toolkit::clBlue);
  source.view.SetDpi(300, 150);
  VEzazaZeDare copy;
  int changes = 0;
  copy.OnImageChange = [&](toolkit::TObject*) { ++changes; };
  copy.Assign(&source.view);
  EXPECT_EQ(copy.Bitmap().Width(), 20);
  // Pixel data is copied: this is byte 15 of row 3, the first byte of pixel 5 at 3 bytes per
  // pixel.
  EXPECT_EQ(copy.Bitmap().ScanLine(3)[3 * 5], 5);
  ASSERT_TRUE(copy.HasAlphaMask());
  EXPECT_EQ(copy.AlphaMask()->GetPixel(1, 1), 7);
  EXPECT_EQ(copy.Background(), toolkit::clBlue);
  EXPECT_EQ(copy.DpiX(), 300);
  // One Assign fires OnImageChange exactly once.
  EXPECT_EQ(changes, 1);

  gdi::TBitmap gray;
  gray.SetPixelFormat(gdi::pf8bit);  // a gray ramp palette
  gray.SetSize(3, 1);
  gray.SetPixelValue(2, 0, 200);
  // A palette bitmap is converted to 24 bits. Pixel 2 starts at byte 6, and its gray value 200
  // shows in channels 0 and 2.
  copy.Assign(gray);
  EXPECT_EQ(copy.Bitmap().PixelFormat(), gdi::pf24bit);
  const uint8_t* p = copy.Bitmap().ScanLine(0) + 6;
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[2], 200);

  // The cast selects the view overload of Assign.
  copy.Assign(static_cast<const VEzazaZeDare*>(nullptr));  // clears with the background
  EXPECT_EQ(copy.Bitmap().ValueToColor(copy.Bitmap().PixelValue(0, 0)), toolkit::clBlue);
  EXPECT_FALSE(copy.HasAlphaMask());
}

TEST(ViewComponentTest, TheIOComponentIsCreatedOnceAttachedAndGetsTheProgressHandler) {
  VEzazaZeDare view;
  int calls = 0;
  view.SetOnProgress([&](toolkit::TObject*, int) { ++calls; });
  VUdezaZeDE& io = view.IOComponent();
  // The component is created on first use, and later calls return the same one.
  EXPECT_EQ(&view.IOComponent(), &io);
  EXPECT_EQ(io.AttachedRavadIv(), &view);
  ASSERT_TRUE(static_cast<bool>(io.OnProgress));
  io.OnProgress(nullptr, 10);
  // Clearing the view's handler also clears the component's handler.
  view.SetOnProgress(nullptr);
  EXPECT_FALSE(static_cast<bool>(io.OnProgress));
  EXPECT_EQ(calls, 1);
}

TEST(ViewComponentTest, AViewOutlivingItsWindowCarriesOnWithoutIt) {
  VEzazaZeDare view;
  {
    ui::THeadlessWindowHost host(300, 200);
    testing::FillPattern(view.Bitmap(), 400, 300);
    view.SetHost(&host);
    EXPECT_EQ(view.ImageAreaWidth(), 300);
  }
  // Destroying the host detaches it. The area then falls back to 50, and zoom and paint still have
  // to run.
  EXPECT_EQ(view.Host(), nullptr);
  EXPECT_EQ(view.ImageAreaWidth(), 50);
  view.SetZoom(200);
  view.Paint();
}

TEST(ViewComponentTest, ChangeHandlersHearAboutTheViewGoingAway) {
  int destroyed = 0;
  {
    VEzazaZeDare view;
    view.AddBitmapChangeHandler(
        [&](void*, TIEView*, TIEBitmapChange change) { destroyed += change == iebcViewDestroyed; },
        nullptr);
    // The I/O component exists here, and the view's destruction must still be reported exactly
    // once.
    view.IOComponent();
  }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace snaphook
