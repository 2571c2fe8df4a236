// The magic wand in a view against a model of what it must select: the
// 4-connected region of colours within 15 of the clicked pixel, with its
// holes filled, on seeded random pictures of a few colours.
#include <gtest/gtest.h>

#include <random>

#include "tests/imaging/processing/region_oracle.h"
#include "tests/imaging/view/view_fixture.h"

namespace snaphook {
namespace {

TEST(ViewWandTest, AClickSelectsTheRegionWithItsHolesOnRandomPictures) {
  std::mt19937 rng(615);
  int with_holes = 0;
  for (int round = 0; round < 200; ++round) {
    ui::THeadlessWindowHost host(100, 100);
    VEzazaZeDare view;
    testing::RandomPicture(view.Bitmap(), rng);
    view.SetHost(&host);
    host.ProcessPaint();
    view.SetMouseInteract(MouseInteractOf({miSelectMagicWand}));
    const int w = view.Bitmap().Width();
    const int h = view.Bitmap().Height();
    const int x = std::uniform_int_distribution<int>(0, w - 1)(rng);
    const int y = std::uniform_int_distribution<int>(0, h - 1)(rng);
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << w << "x" << h << " at " << x
                                      << "," << y);
    view.WindowMouseDown(ui::mbLeft, ui::ssLeft, x, y);
    view.WindowMouseUp(ui::mbLeft, 0, x, y);

    const testing::PixelSet region = testing::OracleRegion(view.Bitmap(), x, y, 15);
    const testing::PixelSet expected = testing::FillHoles(region, w, h);
    with_holes += expected != region;
    testing::PixelSet got(size_t(w) * h);
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) got[size_t(py) * w + px] = view.SelectionMask().IsSelected(px, py);
    ASSERT_EQ(got, expected);
    EXPECT_TRUE(view.Selected());
  }
  // The pictures must exercise the hole filling, or the model proves little.
  EXPECT_GT(with_holes, 10);
}

TEST(ViewWandTest, AClickBesideThePictureOrOnABilevelOneKeepsTheSelection) {
  testing::ViewInHost v(300, 200, 100, 50);
  v.view.SetMouseInteract(MouseInteractOf({miSelectMagicWand}));
  v.view.SelectionBase = iesbBitmap;
  v.view.SelectRect(10, 10, 20, 20, 0);
  v.view.SelectionBase = iesbClientArea;
  int changes = 0;
  v.view.OnSelectionChange = [&](toolkit::TObject*) { ++changes; };
  v.view.WindowMouseDown(ui::mbLeft, ui::ssLeft, 250, 150);
  v.view.WindowMouseUp(ui::mbLeft, 0, 250, 150);
  EXPECT_EQ(v.view.SelectionMask().X1, 10);
  EXPECT_EQ(v.view.SelectionMask().X2, 20);
  EXPECT_EQ(changes, 1);
  // The hourglass shows only while the wand works.
  EXPECT_EQ(v.host.Cursor(), ui::crCross3);

  v.view.Bitmap().SetPixelFormat(gdi::pf1bit);
  v.view.WindowMouseDown(ui::mbLeft, ui::ssLeft, 5, 5);
  v.view.WindowMouseUp(ui::mbLeft, 0, 5, 5);
  EXPECT_EQ(v.view.SelectionMask().X1, 10);
}

}  // namespace
}  // namespace snaphook
