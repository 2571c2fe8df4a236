#pragma once
// TCanvas: pixel-exact software drawing on a TBitmap.
//
// Every drawing operation funnels each pixel it touches through one place
// (PlotValue) that applies the clip and the raster operation, so further
// drawing tools (hatch brushes, stepped lines with a per-pixel callback,
// rectangles, 3-D edges, clip exclusions) slot in without touching the
// existing ones.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/toolkit/color.h"

namespace snaphook::gdi {

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;   // exclusive
  int Bottom = 0;  // exclusive
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

TRect IntersectRect(const TRect& a, const TRect& b);

// Brush styles; the hatch styles use the platform's 8 x 8 patterns.
enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross,
};

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };

// Raster operations with the platform's codes.
enum TCopyMode : uint32_t {
  cmSrcCopy = 0x00CC0020,    // destination = source
  cmSrcInvert = 0x00660046,  // destination = destination XOR source
};

struct TPen {
  toolkit::TColor Color = toolkit::clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
  TCopyMode Mode = cmSrcCopy;
};

struct TBrush {
  toolkit::TColor Color = toolkit::clWhite;
  TBrushStyle Style = bsSolid;
};

// What the clear bits of a hatch brush show: the canvas's background colour
// (opaque) or whatever was there (transparent), as on the platform.
enum TBackgroundMode : uint8_t { bkOpaque, bkTransparent };

// The clip as a rectangle minus excluded rectangles; saved and restored whole.
struct TClipState {
  bool HasClip = false;
  TRect Clip{};
  std::vector<TRect> Excluded;
};

// Called for every pixel a stepped line visits.
using TLinePixelProc = std::function<void(int x, int y)>;

// A device-independent source block for StretchDIBits: bottom-up rows padded
// to 4 bytes (top-down when Height < 0, as the platform allows).
struct TDibSource {
  const uint8_t* Bits = nullptr;
  int Width = 0;
  int Height = 0;
  int BitCount = 1;  // 1 or 24
  // Colours of index 0 and 1 for 1-bit sources.
  TPaletteEntry Colors[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
};

class TCanvas {
public:
  explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen Pen;
  TBrush Brush;
  TCopyMode CopyMode = cmSrcCopy;
  TBackgroundMode BackgroundMode = bkOpaque;
  toolkit::TColor BackgroundColor = toolkit::clWhite;

  TBitmap& Bitmap() { return bitmap_; }

  // The rectangle drawing is limited to: the bitmap, narrowed by SetClipRect.
  TRect ClipRect() const;
  void SetClipRect(const TRect& rect);
  // Removes every clip and exclusion.
  void ResetClip();
  // Takes `rect` out of the drawable area until the clip is reset or restored.
  void ExcludeClipRect(const TRect& rect);
  TClipState SaveClip() const { return {has_clip_, clip_, excluded_}; }
  void RestoreClip(const TClipState& state);

  // The colour at (x, y), or -1 (the platform's invalid colour) outside the bitmap.
  toolkit::TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, toolkit::TColor color);

  // Fills `rect` (right and bottom exclusive) with the brush; bsClear draws
  // nothing. Hatch brushes follow the platform's 8 x 8 patterns aligned to
  // the bitmap's top-left corner (hatch.cpp).
  void FillRect(const TRect& rect);

  // Pen lines (line.cpp). LineTo draws from the pen position up to, but not
  // including, (x, y) and moves the pen there: the platform's line rule.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  int PenX() const { return pen_x_; }
  int PenY() const { return pen_y_; }
  // Border in the pen, inside in the brush; right and bottom exclusive, as
  // on the platform.
  void Rectangle(int x1, int y1, int x2, int y2);

  // Nearest-neighbour stretch of the source rectangle (ySrc counted from the
  // bottom row of a bottom-up source, from the top of a top-down one, as the
  // platform does) onto the
  // destination rectangle with a raster operation. Returns the number of
  // source rows used (0 when nothing was drawn).
  int StretchDIBits(int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc,
                    int hSrc, const TDibSource& source, TCopyMode mode);

  // Writes `color` at (x, y) with a raster operation, through the clip.
  void PlotColor(int x, int y, toolkit::TColor color, TCopyMode mode);

private:
  bool Visible(const TRect& clip, int x, int y) const;
  void StretchRowDirect(const TRect& clip, int xDst, int yDst, int wDst, int xSrc, int wSrc,
                        int source_width, const uint8_t* row);
  // The one place where pixels are written: clip (ClipRect(), computed once
  // per operation by the caller), then the raster operation.
  void PlotValue(const TRect& clip, int x, int y, uint32_t value, TCopyMode mode);

  TBitmap& bitmap_;
  bool has_clip_ = false;
  TRect clip_{};
  std::vector<TRect> excluded_;
  int pen_x_ = 0;
  int pen_y_ = 0;
};

// Steps from (x1, y1) towards (x2, y2) one pixel at a time and calls `proc`
// for each pixel: the first point is visited, the last is not (the
// platform's line-stepping routine).
void LineDDA(int x1, int y1, int x2, int y2, const TLinePixelProc& proc);

// The 8 x 8 pattern of a hatch style (row 0 first, bit 7 the leftmost
// pixel); null for the solid and clear styles.
const uint8_t* HatchPattern(TBrushStyle style);

// The platform's sunken 3-D edge (sunken outer and inner border, all four
// sides) drawn inside `rect`; every ring is one pixel wide.
void DrawSunkenEdge(TCanvas& canvas, const TRect& rect);
inline constexpr int kEdgeWidth = 2;
inline constexpr int kEdgeHeight = 2;

}  // namespace snaphook::gdi
