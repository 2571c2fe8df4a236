// Hatch brushes, stepped lines, rectangles, the sunken edge, clip exclusion
// and the DIB drawing engine, checked pixel by pixel.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/canvas.h"
#include "platform/gdi/drawdib.h"
#include "tests/platform/gdi/canvas_picture.h"

namespace snaphook::gdi {
namespace {

TBitmap& White24(TBitmap& bitmap, int w, int h) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(w, h);  // new pixels are white
  return bitmap;
}

struct HatchCase {
  TBrushStyle style;
  uint8_t rows[8];
};

// The patterns as the platform defines them: row bytes, top row first, MSB leftmost.
const HatchCase kHatches[] = {
    {bsHorizontal, {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}},
    {bsVertical, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}},
    {bsFDiagonal, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}},
    {bsBDiagonal, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}},
    {bsCross, {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08}},
    {bsDiagCross, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}},
};

TEST(HatchBrushTest, TransparentFillsDrawThePatternAnchoredAtTheBitmapCorner) {
  for (const HatchCase& hatch : kHatches) {
    SCOPED_TRACE(static_cast<int>(hatch.style));
    TBitmap bitmap;
    TCanvas& canvas = White24(bitmap, 21, 19).Canvas();
    canvas.Brush.Style = hatch.style;
    canvas.Brush.Color = toolkit::clBlack;
    canvas.BackgroundMode = bkTransparent;
    // The area starts at (3, 2), off the pattern's 8-pixel grid, so a pattern anchored at the
    // area's corner instead of the bitmap's would be shifted and fail the check below.
    const TRect area{3, 2, 20, 18};
    canvas.FillRect(area);
    for (int y = 0; y < 19; ++y) {
      for (int x = 0; x < 21; ++x) {
        // The expected bit comes from the absolute pixel position, not from the offset inside the
        // area: at x = 10, y = 11 it is bit 7 - 2 = 5 of row 3, the third bit from the left.
        const bool set = ((hatch.rows[y % 8] >> (7 - x % 8)) & 1) != 0;
        // FillRect's area is right- and bottom-exclusive, as Contains must be for this to pass, so
        // column 20 and row 18 stay white.
        const toolkit::TColor want =
            area.Contains(x, y) && set ? toolkit::clBlack : toolkit::clWhite;
        ASSERT_EQ(canvas.Pixel(x, y), want) << x << "," << y;
      }
    }
  }
}

TEST(HatchBrushTest, OpaqueModePaintsTheGapsInTheBackgroundColour) {
  TBitmap bitmap;
  TCanvas& canvas = White24(bitmap, 8, 4).Canvas();
  canvas.Brush.Style = bsHorizontal;
  canvas.Brush.Color = toolkit::clBlack;
  // BackgroundMode is never set here, so the test relies on a new canvas being opaque; the hatch's
  // gaps then take BackgroundColor.
  canvas.BackgroundColor = toolkit::clRed;
  canvas.FillRect({0, 2, 8, 4});
  // Row 3, counted from the bitmap's top, is the horizontal hatch's line row and row 2 is a gap;
  // row 1 lies outside the filled area and keeps its white.
  EXPECT_EQ(canvas.Pixel(0, 3), toolkit::clBlack);
  EXPECT_EQ(canvas.Pixel(5, 2), toolkit::clRed);
  EXPECT_EQ(canvas.Pixel(5, 1), toolkit::clWhite);
}

TEST(LineDDATest, VisitsTheFirstPointButNotTheLast) {
  struct Case {
    int x1, y1, x2, y2;
    std::vector<std::pair<int, int>> points;
  };
  // The first case shows that a zero-length line visits nothing, and the others show that the end
  // point is never visited. In 0,0 -> 4,2 y grows by half a pixel per step, so 0.5 at x = 1 and
  // 1.5 at x = 3 round up to 1 and 2, away from the start.
  const Case cases[] = {
      {0, 0, 0, 0, {}},
      {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
      {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}}},
      {0, 0, 0, -3, {{0, 0}, {0, -1}, {0, -2}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},  // halves round away from the start
      {0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> seen;
    // The callback runs once per visited point in drawing order, so comparing vectors also checks
    // the direction of travel.
    LineDDA(c.x1, c.y1, c.x2, c.y2, [&](int x, int y) { seen.emplace_back(x, y); });
    EXPECT_EQ(seen, c.points) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
}

TEST(CanvasLineTest, LineToLeavesTheEndPointAndXorJoinsDoNotCancel) {
  TBitmap bitmap;
  TCanvas& canvas = White24(bitmap, 5, 3).Canvas();
  canvas.MoveTo(0, 1);
  // LineTo leaves x = 4 unpainted but moves the pen there, so a following LineTo starts from it.
  canvas.LineTo(4, 1);
  EXPECT_EQ(Picture(canvas), ".....\n####.\n.....\n");
  EXPECT_EQ(canvas.PenX(), 4);
  // A closed XOR path inverts every corner exactly once.
  canvas.Pen.Color = toolkit::clWhite;
  // With a white pen in this mode each painted pixel is inverted. Every LineTo skips its end
  // point, so each corner is painted only by the segment that starts there; painted twice, it
  // would flip back. In the picture, (0,1) and (2,1) were black from the first line and turn
  // white, while (1,1) stays black.
  canvas.Pen.Mode = cmSrcInvert;
  canvas.MoveTo(0, 0);
  canvas.LineTo(2, 0);
  canvas.LineTo(2, 2);
  canvas.LineTo(0, 2);
  canvas.LineTo(0, 0);
  EXPECT_EQ(Picture(canvas), "###..\n.#.#.\n###..\n");
}

TEST(CanvasRectangleTest, PenBorderAndBrushInsideWithExclusiveEnds) {
  TBitmap bitmap;
  TCanvas& canvas = White24(bitmap, 6, 5).Canvas();
  canvas.Brush.Color = toolkit::clRed;
  // Right and bottom are exclusive: the outline covers columns 1 to 4 and rows 0 to 3 in the pen
  // colour, and the brush fills the 2 x 2 inside.
  canvas.Rectangle(1, 0, 5, 4);
  std::string text = Picture(canvas);
  EXPECT_EQ(text, ".####.\n.#??#.\n.#??#.\n.####.\n......\n");
  EXPECT_EQ(canvas.Pixel(2, 1), toolkit::clRed);
}

TEST(SunkenEdgeTest, OuterAndInnerRingsInThePlatformColours) {
  TBitmap bitmap;
  TCanvas& canvas = White24(bitmap, 6, 6).Canvas();
  // Two rings result. The outer one is shadow along the top and left and highlight along the
  // bottom and right; the inner one is dark on the top and left and light on the bottom and right.
  // The 2 x 2 middle keeps its white.
  DrawSunkenEdge(canvas, {0, 0, 6, 6});
  const toolkit::TColor shadow = toolkit::RGB(160, 160, 160);
  const toolkit::TColor highlight = toolkit::RGB(255, 255, 255);
  const toolkit::TColor dark = toolkit::RGB(105, 105, 105);
  const toolkit::TColor light = toolkit::RGB(227, 227, 227);
  EXPECT_EQ(canvas.Pixel(2, 0), shadow);
  EXPECT_EQ(canvas.Pixel(0, 3), shadow);
  EXPECT_EQ(canvas.Pixel(2, 5), highlight);
  EXPECT_EQ(canvas.Pixel(5, 3), highlight);
  EXPECT_EQ(canvas.Pixel(2, 1), dark);
  EXPECT_EQ(canvas.Pixel(1, 3), dark);
  EXPECT_EQ(canvas.Pixel(2, 4), light);
  EXPECT_EQ(canvas.Pixel(4, 2), light);
  EXPECT_EQ(canvas.Pixel(2, 2), toolkit::clWhite);
  EXPECT_EQ(canvas.Pixel(3, 3), toolkit::clWhite);
}

TEST(ClipTest, ExcludedRectanglesStayUntouchedUntilTheClipIsRestored) {
  TBitmap bitmap;
  TCanvas& canvas = White24(bitmap, 5, 3).Canvas();
  canvas.Brush.Color = toolkit::clBlack;
  // The clip is saved before the exclusion so that RestoreClip can bring back the whole canvas;
  // the second fill proves the excluded cells are drawable again.
  const TClipState saved = canvas.SaveClip();
  // Excludes columns 1 to 3 of row 1, since the right and bottom edges are exclusive.
  canvas.ExcludeClipRect({1, 1, 4, 2});
  canvas.FillRect({0, 0, 5, 3});
  EXPECT_EQ(Picture(canvas), "#####\n#...#\n#####\n");
  canvas.RestoreClip(saved);
  canvas.FillRect({0, 0, 5, 3});
  EXPECT_EQ(Picture(canvas), "#####\n#####\n#####\n");
}

TEST(DrawDibTest, StretchesATopCountedSourceRectangleOfABottomUpBlock) {
  // 3 x 2 source, 24 bits, bottom-up: stored row 0 = bottom row.
  // Top row: red, green, blue; bottom row: black, white, black.
  const uint8_t bits[2 * 12] = {0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0,
                                0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};
  // Each stored row is padded to a multiple of four bytes, so three 3-byte pixels take 12 bytes.
  // Each pixel is stored blue, green, red.
  TDibHeader header;
  header.biWidth = 3;
  header.biHeight = 2;
  TBitmap bitmap;
  TCanvas& canvas = White24(bitmap, 4, 2).Canvas();
  TDrawDib engine;
  // Drawing before Open returns false.
  EXPECT_FALSE(engine.Draw(canvas, 0, 0, 4, 2, header, bits, 1, 0, 2, 1));
  engine.Open();
  // Source (1, 0, 2 x 1) = green, blue; doubled horizontally and vertically.
  ASSERT_TRUE(engine.Draw(canvas, 0, 0, 4, 2, header, bits, 1, 0, 2, 1));
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(canvas.Pixel(0, y), toolkit::clLime);
    EXPECT_EQ(canvas.Pixel(1, y), toolkit::clLime);
    EXPECT_EQ(canvas.Pixel(2, y), toolkit::clBlue);
    EXPECT_EQ(canvas.Pixel(3, y), toolkit::clBlue);
  }
  // The bottom row, 1:1.
  ASSERT_TRUE(engine.Draw(canvas, 0, 0, 3, 1, header, bits, 0, 1, 3, 1));
  EXPECT_EQ(Picture(canvas).substr(0, 5), "#.#?\n");
}

TEST(DrawDibTest, AHugeStretchOnlyVisitsTheVisiblePixels) {
  // The bytes are blue, green, red and padding, which is why the expected colour below is RGB(30,
  // 20, 10).
  const uint8_t bits[4] = {10, 20, 30, 0};  // one pixel
  TDibHeader header;
  header.biWidth = 1;
  header.biHeight = 1;
  TBitmap bitmap;
  TCanvas& canvas = White24(bitmap, 3, 2).Canvas();
  TDrawDib engine;
  engine.Open();
  // 2e9 x 2e9 destination pixels: finishes at once because only 3 x 2 are drawn.
  ASSERT_TRUE(engine.Draw(canvas, -1000000000, -1000000000, 2000000000, 2000000000, header, bits,
                          0, 0, 1, 1));
  // The destination spans -1e9 to 1e9 on both axes, which still fits an int, so every canvas pixel
  // shows the one source pixel; (2, 1) is checked.
  EXPECT_EQ(canvas.Pixel(2, 1), toolkit::RGB(30, 20, 10));
}

}  // namespace
}  // namespace snaphook::gdi
