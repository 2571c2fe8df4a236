#include "platform/gdi/canvas.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/gdi/canvas_picture.h"

namespace snaphook::gdi {
namespace {

TEST(TCanvasTest, PixelsOutsideTheBitmapAreInvalidAndIgnored) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(2, 2);
  TCanvas& canvas = bitmap.Canvas();
  EXPECT_EQ(canvas.Pixel(2, 0), -1);
  canvas.SetPixel(-1, 0, toolkit::clBlack);
  canvas.SetPixel(1, 1, toolkit::clHighlight);
  EXPECT_EQ(canvas.Pixel(1, 1), toolkit::RGB(0, 120, 215));
  EXPECT_EQ(canvas.Pixel(0, 0), toolkit::clWhite);
}

TEST(TCanvasTest, FillRectUsesTheBrushWithinTheClipRect) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf8bit);
  bitmap.SetSize(5, 3);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = toolkit::clBlack;
  canvas.SetClipRect({0, 1, 4, 3});
  canvas.FillRect({-2, 0, 3, 9});
  EXPECT_EQ(Picture(canvas), ".....\n###..\n###..\n");
  canvas.ResetClip();
  canvas.Brush.Style = bsClear;
  canvas.FillRect({0, 0, 5, 3});
  EXPECT_EQ(Picture(canvas), ".....\n###..\n###..\n");
}

TEST(TCanvasTest, StretchDIBitsCopiesAndXorsOneBitSources) {
  // A 4 x 2 source, bottom-up: stored row 0 is the bottom row "1000",
  // stored row 1 the top row "0110".
  const uint8_t bits[8] = {0x80, 0, 0, 0, 0x60, 0, 0, 0};
  TDibSource source;
  source.Bits = bits;
  source.Width = 4;
  source.Height = 2;
  source.BitCount = 1;

  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(8, 4);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = toolkit::clBlack;
  canvas.FillRect({0, 0, 8, 4});
  canvas.StretchDIBits(0, 0, 8, 4, 0, 0, 4, 2, source, cmSrcCopy);
  EXPECT_EQ(Picture(canvas),
            "##....##\n"
            "##....##\n"
            "..######\n"
            "..######\n");

  // XOR with white inverts, with black leaves alone; ySrc counts from the bottom.
  canvas.StretchDIBits(0, 0, 4, 1, 0, 1, 4, 1, source, cmSrcInvert);
  EXPECT_EQ(Picture(canvas),
            "#.#...##\n"
            "##....##\n"
            "..######\n"
            "..######\n");
}

TEST(TCanvasTest, StretchDIBitsOfATopDownRgbSourceStaysInsideTheClip) {
  // 2 x 2, top-down (negative height): top row black, white; bottom row white, black.
  const uint8_t bits[16] = {0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0};
  TDibSource source;
  source.Bits = bits;
  source.Width = 2;
  source.Height = -2;
  source.BitCount = 24;

  TBitmap bitmap;
  bitmap.SetPixelFormat(pf8bit);
  bitmap.SetSize(4, 4);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = toolkit::clRed;  // the nearest gray of the ramp, neither black nor white
  canvas.FillRect({0, 0, 4, 4});
  canvas.SetClipRect({0, 0, 3, 4});
  canvas.StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, source, cmSrcCopy);
  EXPECT_EQ(Picture(canvas),
            "##.?\n"
            "##.?\n"
            "..#?\n"
            "..#?\n");
}

}  // namespace
}  // namespace snaphook::gdi
