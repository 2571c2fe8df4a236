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
#include <memory>
#include <utility>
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
  bsPattern,  // the brush's Pattern, tiled from the bitmap's (0, 0)
};

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };

// Raster operations with the platform's codes.
// Any of the platform's 256 ternary raster operations (pattern, source,
// destination) may be given; the named ones are those callers use.
enum TCopyMode : uint32_t {
  cmSrcCopy = 0x00CC0020,    // destination = source
  cmSrcInvert = 0x00660046,  // destination = destination XOR source
  cmSrcAnd = 0x008800C6,
  cmSrcPaint = 0x00EE0086,
  cmNotSrcCopy = 0x00330008,
  cmPatCopy = 0x00F00021,
  cmPatInvert = 0x005A0049,
  cmDstInvert = 0x00550009,
  cmBlackness = 0x00000042,
  cmWhiteness = 0x00FF0062,
};

// The ternary raster operation `rop` applied bitwise to pattern, source and
// destination values: bit (p << 2 | s << 1 | d) of the code's third byte
// is the result, as on the platform.
uint32_t ApplyRop3(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t destination);
// The binary raster operation (1 = black ... 13 = copy pen ... 16 = white)
// of pen and destination values.
uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t destination);
inline constexpr int kRop2CopyPen = 13;

// A pattern brush's pixels, rows from the top, as TColor values.
struct TBrushPattern {
  int Width = 0;
  int Height = 0;
  std::vector<toolkit::TColor> Colors;
};

// Polygon filling rule: alternate (even-odd) or winding (non-zero).
enum TFillMode : uint8_t { fmAlternate = 1, fmWinding = 2 };

struct TPointF {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TPointF&, const TPointF&) = default;
};
// Figures of device points; a filled figure is closed implicitly.
using TFigure = std::vector<TPointF>;
using TFigureList = std::vector<TFigure>;

struct TPen {
  toolkit::TColor Color = toolkit::clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
  TCopyMode Mode = cmSrcCopy;
};

struct TBrush {
  toolkit::TColor Color = toolkit::clWhite;
  TBrushStyle Style = bsSolid;
  std::shared_ptr<const TBrushPattern> Pattern;  // for bsPattern
};

// What the clear bits of a hatch brush show: the canvas's background colour
// (opaque) or whatever was there (transparent), as on the platform.
enum TBackgroundMode : uint8_t { bkOpaque, bkTransparent };

// The clip as a rectangle minus excluded rectangles, optionally narrowed
// further to a region (a union of rectangles); saved and restored whole.
struct TClipState {
  bool HasClip = false;
  TRect Clip{};
  std::vector<TRect> Excluded;
  bool HasRegion = false;
  std::vector<TRect> Region;
};

// Called for every run of pixels x0..x1-1 of row y that a fill covers.
using TSpanProc = std::function<void(int y, int x0, int x1)>;

// Scan conversion of figures within `bounds` (pixel centres, the fill
// mode's rule): calls `span` for each covered run, top to bottom. Returns
// the edges and pixels examined, a measure of the work done.
int64_t ScanFigures(const TFigureList& figures, TFillMode mode, const TRect& bounds, const TSpanProc& span);

// Called for every pixel a stepped line visits.
using TLinePixelProc = std::function<void(int x, int y)>;

// A device-independent source block for StretchDIBits: bottom-up rows padded
// to 4 bytes (top-down when Height < 0, as the platform allows).
struct TDibSource {
  const uint8_t* Bits = nullptr;
  int Width = 0;
  int Height = 0;
  int BitCount = 1;  // 1 or 24 (other depths: unpack them with dib_unpack.h)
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
  // Limits drawing to the union of `rects` (within the clip rectangle);
  // an empty list hides everything. ClearClipRegion lifts the limit.
  void SetClipRegion(std::vector<TRect> rects);
  void ClearClipRegion();
  TClipState SaveClip() const { return {has_clip_, clip_, excluded_, has_region_, region_}; }
  void RestoreClip(const TClipState& state);

  // The binary raster operation of pen lines and polygon fills (polygon.cpp).
  int Rop2 = kRop2CopyPen;

  // Fills the figures with the brush (hatch gaps follow BackgroundMode):
  // a pixel is inside when its centre is, by the fill mode's rule, so
  // integer vertices give the platform's right and bottom exclusion. No
  // anti-aliasing. Returns the pixel rows times edges it examined, a
  // measure of the work done.
  int64_t FillFigures(const TFigureList& figures, TFillMode mode);
  // Strokes the figures with the pen: width 1 (or less) steps single pixels
  // with the pen style's dashes, wider pens are filled outlines with round
  // joins and ends. Closed figures are stroked back to their first point.
  int64_t StrokeFigures(const TFigureList& figures, bool closed);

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
  // Paints pixels x0..x1-1 of row y with `color` through the clip, the
  // brush's hatch or pattern when `brush`, and Rop2; PaintRun does the
  // painting of a run already inside the clip rectangle and the region.
  void PaintSpan(const TRect& clip, int y, int x0, int x1, uint32_t color, bool brush);
  void PaintRun(int y, int x0, int x1, uint32_t color, bool brush);
  // The region's rectangles on row y as sorted, disjoint runs [first,
  // second); kept for the last row asked, since drawing goes row by row.
  const std::vector<std::pair<int, int>>& RegionRuns(int y) const;
  void StretchRowDirect(const TRect& clip, int xDst, int yDst, int wDst, int xSrc, int wSrc,
                        int source_width, const uint8_t* row);
  // The one place where pixels are written: clip (ClipRect(), computed once
  // per operation by the caller), then the raster operation.
  void PlotValue(const TRect& clip, int x, int y, uint32_t value, TCopyMode mode);

  TBitmap& bitmap_;
  bool has_clip_ = false;
  TRect clip_{};
  std::vector<TRect> excluded_;
  bool has_region_ = false;
  std::vector<TRect> region_;
  mutable int region_row_ = 0;
  mutable bool region_row_valid_ = false;
  mutable std::vector<std::pair<int, int>> region_runs_;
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
