#pragma once
// The view's background styles, drawn over (0, 0, W, H) of a canvas around
// the picture rectangle (L, T, R, B).

#include "imaging/view/RavadIvView.h"

namespace snaphook {

struct TPictureRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// Chessboard squares are `square` pixels wide and filled with `brush_style`.
void DrawBackground(gdi::TCanvas& canvas, TIEBackgroundStyle style, gdi::TBrushStyle brush_style,
                    int square, const TPictureRect& picture, int width, int height,
                    toolkit::TColor color);

// The gray of shadow line k (0 nearest the picture) of iebsCropShadow.
int CropShadowGray(int k);

}  // namespace snaphook
