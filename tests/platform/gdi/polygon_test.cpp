// Polygon fills, pens and region clips of the canvas, on pictures small
// enough to spell out.

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "tests/platform/gdi/canvas_picture.h"

namespace snaphook::gdi {
namespace {

// Fills white explicitly, then sets brush and pen to black, so the pictures show drawn pixels as
// black on white.
TCanvas& WhiteCanvas(TBitmap& bitmap, int width, int height) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = toolkit::clWhite;
  canvas.FillRect({0, 0, width, height});
  canvas.Brush.Color = toolkit::clBlack;
  canvas.Pen.Color = toolkit::clBlack;
  return canvas;
}

// Two nested squares drawn the same way round: a hole under the alternate
// rule, filled under the winding rule.
TEST(PolygonFillTest, FillModesDecideNestedFigures) {
  // Both squares run clockwise on screen. Seen from a pixel in the inner square, two edges lie to
  // its left: an even count makes a hole under alternate, while both edges run the same way,
  // giving winding 2, which is filled. Column 6 and row 6 stay white because edges at 6 are
  // exclusive.
  const TFigureList nested{{{0, 0}, {6, 0}, {6, 6}, {0, 6}}, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}};
  TBitmap a, w;
  WhiteCanvas(a, 7, 7).FillFigures(nested, fmAlternate);
  WhiteCanvas(w, 7, 7).FillFigures(nested, fmWinding);
  EXPECT_EQ(Picture(a.Canvas()),
            "######.\n"
            "######.\n"
            "##..##.\n"
            "##..##.\n"
            "######.\n"
            "######.\n"
            ".......\n");
  EXPECT_EQ(Picture(w.Canvas()),
            "######.\n"
            "######.\n"
            "######.\n"
            "######.\n"
            "######.\n"
            "######.\n"
            ".......\n");
}

TEST(PolygonFillTest, PixelCentresDecideSlantedEdges) {
  TBitmap b;
  // A pixel is filled when its centre is inside, that is when (x + 0.5) + (y + 0.5) < 4. Row 0
  // therefore gets 3 pixels, row 1 gets 2, row 2 gets 1 and row 3 none.
  WhiteCanvas(b, 5, 4).FillFigures({{{0, 0}, {4, 0}, {0, 4}}}, fmAlternate);
  EXPECT_EQ(Picture(b.Canvas()),
            "###..\n"
            "##...\n"
            "#....\n"
            ".....\n");
}

TEST(PenTest, WidePensCoverTheirWidthAndThinPensStepWithDashes) {
  TBitmap wide;
  TCanvas& canvas = WhiteCanvas(wide, 9, 7);
  canvas.Pen.Width = 3;
  // The 3-pixel pen centred on row 3 covers rows 2 to 4 and also reaches one pixel past each end,
  // so it covers columns 1 to 7.
  canvas.StrokeFigures({{{2, 3}, {6, 3}}}, false);
  EXPECT_EQ(Picture(canvas),
            ".........\n"
            ".........\n"
            ".#######.\n"
            ".#######.\n"
            ".#######.\n"
            ".........\n"
            ".........\n");

  TBitmap dotted;
  TCanvas& dots = WhiteCanvas(dotted, 12, 1);
  dots.Pen.Style = psDot;
  // A thin dotted pen alternates three pixels on and three off, starting at the line's start.
  dots.StrokeFigures({{{0, 0}, {12, 0}}}, false);
  EXPECT_EQ(Picture(dots), "###...###...\n");
}

TEST(ClipRegionTest, DrawingStaysInsideTheRegionUntilItIsLifted) {
  TBitmap b;
  TCanvas& canvas = WhiteCanvas(b, 6, 3);
  // The region is the union of the two rectangles, each right- and bottom-exclusive: columns 0 to
  // 1 of every row, and columns 4 to 5 of row 1.
  canvas.SetClipRegion({{0, 0, 2, 3}, {4, 1, 6, 2}});
  canvas.FillFigures({{{0, 0}, {6, 0}, {6, 3}, {0, 3}}}, fmWinding);
  EXPECT_EQ(Picture(canvas),
            "##....\n"
            "##..##\n"
            "##....\n");
  // After ClearClipRegion, a pixel outside the old region can be set again.
  canvas.ClearClipRegion();
  canvas.SetPixel(3, 0, toolkit::clBlack);
  EXPECT_EQ(canvas.Pixel(3, 0), toolkit::clBlack);
}

TEST(RasterOperationTest, TernaryAndBinaryCodesCombineBitwise) {
  // The argument order shows in the results: cmSrcCopy keeps the second value, cmPatCopy the
  // first, and cmDstInvert inverts the third.
  EXPECT_EQ(ApplyRop3(cmSrcCopy, 0x00, 0x5A, 0xFF), 0x5Au);
  EXPECT_EQ(ApplyRop3(cmSrcAnd, 0x00, 0x0F, 0x3C), 0x0Cu);
  EXPECT_EQ(ApplyRop3(cmSrcPaint, 0x00, 0x0F, 0x30), 0x3Fu);
  EXPECT_EQ(ApplyRop3(cmPatCopy, 0x77, 0x00, 0x11) & 0xFF, 0x77u);
  // Only the low byte is compared here, so bits above it do not matter.
  EXPECT_EQ(ApplyRop3(cmDstInvert, 0, 0, 0x0F) & 0xFF, 0xF0u);
  EXPECT_EQ(ApplyRop3(cmBlackness, 0x12, 0x34, 0x56), 0u);
  EXPECT_EQ(ApplyRop2(kRop2CopyPen, 0xAB, 0x00), 0xABu);
  // ApplyRop2 takes the pen value and then the destination: 0xF0 XOR 0x3C = 0xCC, no operation
  // returns the destination 0x3C, and NOT destination gives 0xC3 in the low byte.
  EXPECT_EQ(ApplyRop2(7, 0xF0, 0x3C), 0xCCu);   // XOR pen
  EXPECT_EQ(ApplyRop2(11, 0xF0, 0x3C), 0x3Cu);  // no operation
  EXPECT_EQ(ApplyRop2(6, 0xF0, 0x3C) & 0xFF, 0xC3u);  // NOT destination
}

}  // namespace
}  // namespace snaphook::gdi
