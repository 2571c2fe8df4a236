// What the view renders into its back buffer, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "imaging/view/view_background.h"
#include "tests/imaging/view/view_fixture.h"

namespace snaphook {
namespace {

using testing::ViewInHost;

// Reads the three bytes at p in memory order, so a pixel compares as a tuple; the colour set as
// RGB(1, 2, 3) reads back as (3, 2, 1).
std::tuple<int, int, int> Bgr(const uint8_t* p) { return {p[0], p[1], p[2]}; }
// A gray has three equal bytes, so byte order does not matter here.
std::tuple<int, int, int> Gray(int g) { return {g, g, g}; }

// Two buffers match when their sizes agree and the first 3 × Width bytes of each row agree, so any
// bytes after those in a row are never compared.
bool SameBuffers(const gdi::TBitmap& a, const gdi::TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), 3 * static_cast<size_t>(a.Width())) != 0)
      return false;
  }
  return true;
}

// At 100 % a 120 × 90 area over a 300 × 200 picture, scrolled to (37, 11), must show picture row
// 11 + y starting at its byte 3 × 37.
TEST(ViewPaintTest, AtFullSizeRowsAreStraightCopiesFromTheSourceRectangle) {
  ViewInHost v(120, 90, 300, 200);
  v.view.SetViewOrigin(37, 11);
  // Flush is what makes the view paint, so SourceRect and the back buffer are read only after it.
  v.Flush();
  EXPECT_EQ(v.view.SourceRect().x, 37);
  EXPECT_EQ(v.view.SourceRect().y, 11);
  for (int y = 0; y < 90; ++y) {
    ASSERT_EQ(std::memcmp(v.view.BackBuffer().ScanLine(y), v.view.Bitmap().ScanLine(11 + y) + 3 * 37,
                          3 * 120),
              0)
        << y;
  }
  // What was presented is what was rendered.
  EXPECT_TRUE(SameBuffers(v.host.Screen(), v.view.BackBuffer()));
}

// A 10 × 8 picture at 300 % covers 30 × 24 of the 50 × 40 area, and everything right of column 29
// and below row 23 is background.
TEST(ViewPaintTest, EnlargedPixelsRepeatAndBackgroundFillsTheRest) {
  ViewInHost v(50, 40, 10, 8);
  v.view.SetBackground(toolkit::RGB(1, 2, 3));
  v.view.SetZoom(300);  // 30 x 24, origin stays 0
  v.Flush();
  // 14-bit fixed-point steps: Trunc(10 / 30 * 16384) = 5461 per column, so
  // the first source column covers four target columns.
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 30; ++x) {
      uint8_t want[3];
      // Maps the target pixel back with the same fixed-point step. x = 3 gives 16383 >> 14 = 0, x
      // = 4 gives 21844 >> 14 = 1, and x = 29 gives 158369 >> 14 = 9, the last source column. Rows
      // use the same step because 8 / 24 equals 10 / 30.
      testing::PatternPixel((5461 * x) >> 14, (5461 * y) >> 14, want);
      ASSERT_EQ(Bgr(v.Pixel(x, y)), Bgr(want)) << x << "," << y;
    }
  }
  // Bytes (3, 2, 1) are the background RGB(1, 2, 3) in memory order, seen just past the picture's
  // last column and last row.
  EXPECT_EQ(Bgr(v.Pixel(30, 0)), std::make_tuple(3, 2, 1));
  EXPECT_EQ(Bgr(v.Pixel(0, 24)), std::make_tuple(3, 2, 1));
}

// The expected bytes fit value × alpha / 256 over black: 100 × 128 / 256 = 50, 255 × 255 / 256
// truncates to 254, and alpha 0 leaves the black background.
TEST(ViewPaintTest, AlphaBlendsOverTheBackground) {
  ViewInHost v(10, 4, 4, 1);
  gdi::TBitmap& b = v.view.Bitmap();
  const uint8_t pixels[12] = {50, 100, 200, 50, 100, 200, 255, 255, 255, 9, 9, 9};
  std::memcpy(b.ScanLine(0), pixels, 12);
  v.view.SetBackground(toolkit::clBlack);
  TIEMask* alpha = v.view.AlphaMask();
  for (int x : {0, 1}) alpha->SetPixel(x, 0, 128);
  alpha->SetPixel(2, 0, 255);
  alpha->SetPixel(3, 0, 0);
  alpha->Full = false;
  v.view.SetEnableAlphaChannel(true);
  v.Flush();
  EXPECT_EQ(Bgr(v.Pixel(0, 0)), std::make_tuple(25, 50, 100));
  EXPECT_EQ(Bgr(v.Pixel(1, 0)), std::make_tuple(25, 50, 100));
  EXPECT_EQ(Bgr(v.Pixel(2, 0)), std::make_tuple(254, 254, 254));
  EXPECT_EQ(Bgr(v.Pixel(3, 0)), std::make_tuple(0, 0, 0));

  // A mask of another size suppresses the picture.
  alpha->Allocate(3, 1, 8);
  v.view.Update();
  v.Flush();
  EXPECT_EQ(Bgr(v.Pixel(0, 0)), std::make_tuple(0, 0, 0));
}

// 0xA0 is 1010 0000, read from the high bit. Pixels 0 and 2 are set and come out white, and pixels
// 1 and 3 are clear and come out black.
TEST(ViewPaintTest, OneBitPicturesAreBlackAndWhiteAndBlendThroughAlpha) {
  ViewInHost v(8, 2, 1, 1);
  gdi::TBitmap& b = v.view.Bitmap();
  b.SetPixelFormat(gdi::pf1bit);
  b.SetSize(4, 1);
  b.ScanLine(0)[0] = 0xA0;  // 1 0 1 0
  v.view.SetBackground(toolkit::clBlack);
  v.view.Update();
  v.Flush();
  EXPECT_EQ(Bgr(v.Pixel(0, 0)), Gray(255));
  EXPECT_EQ(Bgr(v.Pixel(1, 0)), Gray(0));
  EXPECT_EQ(Bgr(v.Pixel(2, 0)), Gray(255));
  TIEMask* alpha = v.view.AlphaMask();
  alpha->SetPixel(0, 0, 128);
  alpha->Full = false;
  v.view.SetEnableAlphaChannel(true);
  v.Flush();
  // The same value × alpha × 1024 >> 18 blend applies: 255 × 128 × 1024 = 33423360, which shifted
  // right by 18 is 127.
  EXPECT_EQ(Bgr(v.Pixel(0, 0)), Gray((255 * 128 * 1024) >> 18));
  EXPECT_EQ(Bgr(v.Pixel(2, 0)), Gray((255 * 255 * 1024) >> 18));  // 254
}

// The picture is empty, so the whole area is background made of 16-pixel squares, white where the
// square indices sum to an even number. For example, (16, 0) is black and (16, 16) is white.
TEST(ViewPaintTest, ChessboardSquaresAlternateFromTheInverseColour) {
  ViewInHost v(40, 20, 0, 0);
  v.view.SetBackground(toolkit::clBlack);
  v.view.SetBackgroundStyle(iebsChessboard);
  v.Flush();
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool white = ((x / 16) + (y / 16)) % 2 == 0;
      ASSERT_EQ(Bgr(v.Pixel(x, y)), Gray(white ? 255 : 0)) << x << "," << y;
    }
  }
}

// Centring 100 × 50 in 130 × 80 puts the picture at (130 − 100) / 2 = 15 and (80 − 50) / 2 = 15. r
// is the first column to its right and b the first row below it.
TEST(ViewPaintTest, CropShadowAndCroppedEdgeSurroundThePicture) {
  ViewInHost v(130, 80, 100, 50);
  v.view.SetCenter(true);  // the picture at (15, 15)-(115, 65)
  v.view.SetBackgroundStyle(iebsCropShadow);
  v.Flush();
  ASSERT_EQ(v.view.OffsetX(), 15);
  const int r = 115;
  const int b = 65;
  // Down the right side the shadow starts 6 pixels in: (r, 20) is still the 240 gray, and (r, 21)
  // is already shadow.
  EXPECT_EQ(Bgr(v.Pixel(r, 15 + 5)), Gray(240));
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Bgr(v.Pixel(r + k, 15 + 6)), Gray(CropShadowGray(k))) << k;
    EXPECT_EQ(Bgr(v.Pixel(15 + 6, b + k)), Gray(CropShadowGray(k))) << k;
  }
  // Pins the six shadow grays, darkest next to the picture, so a change to the table shows here
  // and not only in the pixels.
  const int grays[6] = {93, 110, 130, 154, 182, 215};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(CropShadowGray(k), grays[k]);
  EXPECT_EQ(Bgr(v.Pixel(r + 5, b + 5)), Gray(215));
  EXPECT_EQ(Bgr(v.Pixel(r + 6, 40)), Gray(240));

  // The cropped style puts two columns on the left (160, then 105 next to the picture) and on the
  // right (227 next to it, then 255). Farther out, at x = 5, lies the 240 gray.
  v.view.SetBackgroundStyle(iebsCropped);
  v.Flush();
  EXPECT_EQ(Bgr(v.Pixel(15 - 2, 30)), Gray(160));
  EXPECT_EQ(Bgr(v.Pixel(15 - 1, 30)), Gray(105));
  EXPECT_EQ(Bgr(v.Pixel(r + 1, 30)), Gray(255));
  EXPECT_EQ(Bgr(v.Pixel(r, 30)), Gray(227));
  EXPECT_EQ(Bgr(v.Pixel(5, 30)), Gray(240));
}

TEST(ViewPaintTest, HatchAndDiagonalStylesDrawOverTheArea) {
  ViewInHost v(24, 16, 0, 0);
  v.view.SetBackground(toolkit::clWhite);
  v.Flush();
  v.view.SetBackground(toolkit::clBlack);
  v.view.SetBackgroundStyle(iebsCross);
  v.Flush();
  // The gaps keep the white of the last paint; the cross hatch draws column 4
  // and row 3 of each 8 x 8 cell.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      // For example, (4, 0) and (0, 3) are on lines, and (5, 2) is not.
      const bool line = x % 8 == 4 || y % 8 == 3;
      ASSERT_EQ(Bgr(v.Pixel(x, y)), Gray(line ? 0 : 255)) << x << "," << y;
    }
  }
  // Unlike the cross, this style repaints the gaps: (5, 0), white after the cross, turns black.
  // Pixels on the two corner-to-corner lines come out white.
  v.view.SetBackgroundStyle(iebsDiagonals);
  v.Flush();
  EXPECT_EQ(Bgr(v.Pixel(0, 0)), Gray(255));
  EXPECT_EQ(Bgr(v.Pixel(3, 2)), Gray(255));  // on (0,0)-(24,16)
  EXPECT_EQ(Bgr(v.Pixel(23, 1)), Gray(255));  // on (24,0)-(0,16)
  EXPECT_EQ(Bgr(v.Pixel(5, 0)), Gray(0));
}

// Every pixel of the picture area is one of the source pixels.
bool Unfiltered(const ViewInHost& v) {
  // Only the overlap of the drawn picture and the back buffer is scanned, since either may be the
  // smaller.
  const int h = std::min(v.view.DrawHeight(), v.view.BackBuffer().Height());
  const int w = std::min(v.view.DrawWidth(), v.view.BackBuffer().Width());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = v.Pixel(x, y);
      uint8_t want[3];
      // The pattern holds the source column in blue and the row in green, so p's own blue and
      // green rebuild the source pixel. A matching red inside the bitmap means p was copied, while
      // a pixel mixed from neighbours will generally fail.
      testing::PatternPixel(p[0], p[1], want);
      if (p[2] != want[2] || p[0] >= v.view.Bitmap().Width() || p[1] >= v.view.Bitmap().Height())
        return false;
    }
  }
  return true;
}

TEST(ViewPaintTest, DelayedFilterDrawsUnfilteredUntilTheCountdownEnds) {
  auto make = [](bool delay) {
    auto v = std::make_unique<ViewInHost>(100, 80, 64, 48);
    v->view.DelayZoomFilter = delay;
    v->view.SetZoomFilter(rfLanczos3);
    v->view.SetZoom(150);
    v->Flush();
    return v;
  };
  // Without a delay the change from 150 to 162 filters at once: FilterDelay stays 0 and the pixels
  // are not plain copies.
  auto reference = make(false);
  reference->view.SetZoom(162);
  reference->Flush();
  EXPECT_EQ(reference->view.FilterDelay(), 0);
  EXPECT_FALSE(Unfiltered(*reference));

  auto v = make(true);
  // From exactly 100 % the filter was not delayed.
  EXPECT_FALSE(Unfiltered(*v));
  while (v->host.FireTimer()) v->Flush();
  ASSERT_TRUE(v->view.WindowMouseWheel(0, -120, 0, 0));  // one notch backward: + 8 %
  // 150 × 1.08 = 162.
  EXPECT_DOUBLE_EQ(v->view.Zoom(), 162);
  EXPECT_GT(v->view.FilterDelay(), 0);
  EXPECT_TRUE(Unfiltered(*v));
  EXPECT_TRUE(v->host.TimerEnabled());
  EXPECT_EQ(v->host.TimerInterval(), 210);
  // At most four ticks are allowed, each firing the timer and painting while the countdown runs.
  for (int tick = 0; tick < 4 && v->view.FilterDelay() > 0; ++tick) {
    v->host.FireTimer();
    v->Flush();
  }
  EXPECT_EQ(v->view.FilterDelay(), 0);
  v->Flush();
  // When the countdown ends, the delayed view's pixels equal those of the reference that filtered
  // at once.
  EXPECT_TRUE(SameBuffers(v->view.BackBuffer(), reference->view.BackBuffer()));
  // Nothing left to do: the timer stops.
  v->host.FireTimer();
  v->host.FireTimer();
  EXPECT_FALSE(v->host.TimerEnabled());
}

// At 1e7 % one source pixel is larger than the 64 × 48 area, so both corners must show the same
// pixel.
TEST(ViewPaintTest, AbsurdZoomsStayCheapAndNonFiniteOnesAreIgnored) {
  ViewInHost v(64, 48, 30, 20);
  v.view.SetZoomFilter(rfLanczos3);
  v.view.SetZoom(1e7);
  v.view.SetViewOrigin(1000000, 1000000);
  while (v.host.FireTimer()) v.Flush();
  v.Flush();
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 1e7);
  // One source pixel fills the whole area.
  const uint8_t* first = v.Pixel(0, 0);
  EXPECT_EQ(Bgr(v.Pixel(63, 47)), Bgr(first));
  // NaN and both infinities leave the zoom at 1e7.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) v.view.SetZoom(bad);
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 1e7);
}

// The same centred 175 % view, painted with and without DoubleBuffer, must leave equal back
// buffers.
TEST(ViewPaintTest, DoubleBufferOffPaintsTheSame) {
  ViewInHost a(60, 40, 30, 30);
  ViewInHost b(60, 40, 30, 30);
  b.view.DoubleBuffer = false;
  for (ViewInHost* v : {&a, &b}) {
    v->view.SetCenter(true);
    v->view.SetZoom(175);
    v->Flush();
  }
  EXPECT_TRUE(SameBuffers(a.view.BackBuffer(), b.view.BackBuffer()));
}

TEST(ViewPaintTest, ASelectionIsDrawnOverThePresentedPictureOnly) {
  ViewInHost v(40, 30, 40, 30);
  // With iesbBitmap the rectangle is given in picture pixels.
  v.view.SelectionBase = iesbBitmap;
  v.view.SetSelectionOptions(iesoAnimated);
  v.view.SelectRect(5, 5, 20, 15, 0);
  ASSERT_TRUE(v.view.Selected());
  v.view.Update();
  v.Flush();
  // The back buffer keeps the picture; the screen shows the outline.
  uint8_t want[3];
  testing::PatternPixel(5, 5, want);
  EXPECT_EQ(Bgr(v.Pixel(5, 5)), Bgr(want));
  // The screen and the back buffer differ only while a selection is shown; after Deselect they are
  // equal again.
  EXPECT_FALSE(SameBuffers(v.host.Screen(), v.view.BackBuffer()));
  EXPECT_TRUE(v.host.TimerEnabled());
  v.view.Deselect();
  v.Flush();
  EXPECT_TRUE(SameBuffers(v.host.Screen(), v.view.BackBuffer()));
}

}  // namespace
}  // namespace snaphook
