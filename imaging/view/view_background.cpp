/*
 * Paints the view's background over the rectangle from (0, 0) to (width, height), around the
 * picture rectangle. DrawBackground chooses one drawing path by style: a solid fill, one of six
 * hatch brushes, a chessboard in the colour and its inverse, a solid fill crossed by two inverse
 * diagonals, or a button-face fill with a sunken edge or a six-line gray shadow around the
 * picture. The helpers change the canvas brush and pen and do not restore them. Only the
 * background mode is saved and then restored.
 */
#include "imaging/view/view_background.h"

#include <cmath>

namespace snaphook {

namespace {

// Flips every bit of each channel, so (0, 128, 255) becomes (255, 127, 0). Chessboard squares and
// diagonals use this so they contrast with the fill colour.
toolkit::TColor Inverse(toolkit::TColor color) {
  const toolkit::RGBTriple t = toolkit::ColorToTriple(color);
  return toolkit::RGB(static_cast<uint8_t>(~t.red), static_cast<uint8_t>(~t.green),
                      static_cast<uint8_t>(~t.blue));
}

void Fill(gdi::TCanvas& canvas, gdi::TBrushStyle style, toolkit::TColor color, int w, int h) {
  canvas.Brush.Style = style;
  canvas.Brush.Color = color;
  canvas.FillRect({0, 0, w, h});
}

// The pen style and mode are set on every call, so whatever pen state an earlier drawing left
// behind does not matter here.
void Line(gdi::TCanvas& canvas, int x1, int y1, int x2, int y2, toolkit::TColor color) {
  canvas.Pen.Color = color;
  canvas.Pen.Style = gdi::psSolid;
  canvas.Pen.Mode = gdi::cmSrcCopy;
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}

void Chessboard(gdi::TCanvas& canvas, gdi::TBrushStyle brush_style, int square, int w, int h,
                toolkit::TColor color) {
  // A square size of 0 would leave x and y stuck at 0, and the loops would never end.
  if (square < 1) return;
  const toolkit::TColor inverse = Inverse(color);
  canvas.Brush.Style = brush_style;
  // Rows and columns are counted from the top-left corner. The last row and column are still full
  // squares, so they can reach past w or h.
  for (int row = 0, y = 0; y < h; ++row, y += square) {
    for (int col = 0, x = 0; x < w; ++col, x += square) {
      // The square whose row plus column is even gets the inverse. With square 10, the cell at (0,
      // 0) gets the inverse and the cell at (10, 0) gets the colour.
      canvas.Brush.Color = (row + col) % 2 == 0 ? inverse : color;
      canvas.FillRect({x, y, x + square, y + square});
    }
  }
}

// Draws six one-pixel lines, k = 0 to 5. Each pair lies one pixel further right of and below the
// picture than the last. The vertical lines start 6 pixels below the top and the horizontal lines
// start 6 pixels right of the left edge, which offsets the shadow.
void CropShadow(gdi::TCanvas& canvas, const TPictureRect& p) {
  for (int k = 0; k < 6; ++k) {
    const toolkit::TColor gray = toolkit::RGB(CropShadowGray(k), CropShadowGray(k),
                                              CropShadowGray(k));
    Line(canvas, p.Right + k, p.Top + 6, p.Right + k, p.Bottom + k, gray);
    Line(canvas, p.Left + 6, p.Bottom + k, p.Right + 1 + k, p.Bottom + k, gray);
  }
}

// Indexed directly by the style value, so this lookup only works while each hatch style's value
// equals its position in this array.
constexpr gdi::TBrushStyle kHatchOf[] = {gdi::bsSolid,    gdi::bsHorizontal, gdi::bsVertical,
                                         gdi::bsFDiagonal, gdi::bsBDiagonal, gdi::bsCross,
                                         gdi::bsDiagCross};

}  // namespace

// Computes 255 · e^(k/6 − 1) and truncates it. For k = 0 this gives 93.8, so 93; for k = 5 it
// gives 215.8, so 215. The line nearest the picture is the darkest.
int CropShadowGray(int k) { return static_cast<int>(std::trunc(255 * std::exp(k / 6.0 - 1))); }

void DrawBackground(gdi::TCanvas& canvas, TIEBackgroundStyle style, gdi::TBrushStyle brush_style,
                    int square, const TPictureRect& picture, int width, int height,
                    toolkit::TColor color) {
  // The hatch path switches to a transparent background mode. The caller's mode comes back at the
  // end for every style.
  const gdi::TBackgroundMode saved_mode = canvas.BackgroundMode;
  switch (style) {
    case iebsSolid:
      Fill(canvas, gdi::bsSolid, color, width, height);
      break;
    case iebsHorizontal:
    case iebsVertical:
    case iebsFDiagonal:
    case iebsBDiagonal:
    case iebsCross:
    case iebsDiagCross:
      // The gaps between hatch lines keep what was there.
      canvas.BackgroundMode = gdi::bkTransparent;
      Fill(canvas, kHatchOf[style], color, width, height);
      break;
    case iebsChessboard:
      Chessboard(canvas, brush_style, square, width, height, color);
      break;
    case iebsDiagonals:
      Fill(canvas, gdi::bsSolid, color, width, height);
      Line(canvas, 0, 0, width, height, Inverse(color));
      Line(canvas, width, 0, 0, height, Inverse(color));
      break;
    case iebsCropped:
      // Both cropped styles first clear the whole area to the button face colour. Then they
      // decorate only a picture that is at least 2 pixels in each direction.
      Fill(canvas, gdi::bsSolid, toolkit::clBtnFace, width, height);
      if (picture.Right - picture.Left >= 2 && picture.Bottom - picture.Top >= 2) {
        // The edge is drawn just outside the picture, grown by the edge size on every side.
        gdi::DrawSunkenEdge(canvas, {picture.Left - gdi::kEdgeWidth, picture.Top - gdi::kEdgeHeight,
                                     picture.Right + gdi::kEdgeWidth,
                                     picture.Bottom + gdi::kEdgeHeight});
      }
      break;
    case iebsCropShadow:
      Fill(canvas, gdi::bsSolid, toolkit::clBtnFace, width, height);
      if (picture.Right - picture.Left >= 2 && picture.Bottom - picture.Top >= 2) {
        CropShadow(canvas, picture);
      }
      break;
  }
  canvas.BackgroundMode = saved_mode;
}

}  // namespace snaphook
