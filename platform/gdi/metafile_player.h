#pragma once
// The device context that metafile records play into (internal to the
// metafile player): the mapping from logical units to the canvas, the
// object table, the selected pen and brush, the clip region, the path
// bracket and the saved states, and the drawing operations both record
// formats share. Every bound a hostile file could exploit lives here: the
// object table is as large as the header says and no larger, SaveDC is
// capped, paths and regions are capped, and every drawing operation is
// charged to a pixel-work budget proportional to the canvas.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/gdi/canvas.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/packed_dib.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::gdi {

// WMF function numbers the size probe needs.
inline constexpr uint16_t kWmfEof = 0x0000;
inline constexpr uint16_t kWmfSetWindowExt = 0x020C;

// `count` points of a record, as 16-bit (WMF and the EMF "16" records) or
// 32-bit pairs; the count is cut to what the record holds.
std::vector<TPointF> ReadPoints(toolkit::StickyReader& in, size_t count, bool short_points);

// Path points and clip rectangles one playback may hold.
inline constexpr size_t kMaxPathPoints = size_t{1} << 20;
inline constexpr size_t kMaxClipRects = 4096;

TMetafilePlayResult PlayWmf(std::span<const uint8_t> bytes, const TMetafile::Frame& frame, TCanvas& canvas,
                            const TRect& rect);
TMetafilePlayResult PlayEmf(std::span<const uint8_t> bytes, const TMetafile::Frame& frame, TCanvas& canvas,
                            const TRect& rect);

// A 2-D affine transform: x' = M11 x + M21 y + Dx, y' = M12 x + M22 y + Dy.
struct Affine {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  TPointF Apply(TPointF p) const { return {M11 * p.X + M21 * p.Y + Dx, M12 * p.X + M22 * p.Y + Dy}; }
  // this after `first`
  Affine After(const Affine& first) const;
  bool IsFinite() const;
};

struct PenObject {
  int Style = 0;  // PS_ style (low bits)
  double Width = 0;  // logical units; 0 is one pixel whatever the mapping
  toolkit::TColor Color = toolkit::clBlack;
};

struct BrushObject {
  int Style = 0;  // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, patterns 3, 5, 6
  toolkit::TColor Color = toolkit::clWhite;
  int Hatch = 0;
  std::shared_ptr<const TBrushPattern> Pattern;
};

struct PaletteObject {
  std::vector<toolkit::TColor> Colors;
};

// The tile of a pattern brush made from a DIB.
std::shared_ptr<const TBrushPattern> PatternOf(const TDib24& dib);

// Fonts, regions and anything else the player creates but does not use.
struct OtherObject {};

using GdiObject = std::variant<std::monostate, PenObject, BrushObject, PaletteObject, OtherObject>;

// Clip regions as unions of device rectangles; nullopt clips nothing.
using Region = std::optional<std::vector<TRect>>;

enum class RegionMode : uint8_t { kAnd = 1, kOr = 2, kXor = 3, kDiff = 4, kCopy = 5 };

class MetafileDevice {
public:
  MetafileDevice(TCanvas& canvas, uint32_t handles);

  // --- State ----------------------------------------------------------------
  struct State {
    int MapMode = 1;  // MM_TEXT
    TPointF WindowOrg{0, 0}, WindowExt{1, 1}, ViewportOrg{0, 0}, ViewportExt{1, 1};
    Affine World;
    PenObject Pen{0, 0, toolkit::clBlack};
    BrushObject Brush{0, toolkit::clWhite, 0, nullptr};
    std::vector<toolkit::TColor> Palette;
    int BkMode = 2;  // OPAQUE
    toolkit::TColor BkColor = toolkit::clWhite;
    int Rop2 = kRop2CopyPen;
    int FillMode = 1;  // ALTERNATE
    bool Clockwise = false;
    TPointF Position{0, 0};  // logical
    Region Clip;
  };
  State& Dc() { return dc_; }

  // The mapping of the record format: `fixed_scale` gives device pixels per
  // logical unit of the fixed map modes (x, y), `playback` maps device
  // pixels onto the canvas.
  void SetPlayback(const Affine& playback, TPointF fixed_scale);
  // WMF: the window maps straight onto the destination rectangle.
  void SetWindowOntoRect(const TRect& rect) { wmf_rect_ = rect; }
  void MappingChanged();

  TPointF ToDevice(TPointF logical) const { return transform_.Apply(logical); }
  TPointF ToDevice(double x, double y) const { return ToDevice(TPointF{x, y}); }
  // Device pixels per logical unit (for pen widths).
  double LinearScale() const;
  bool Flipped() const;

  bool SaveDc();
  void RestoreDc(int relative_or_absolute);

  // --- Objects ----------------------------------------------------------------
  size_t TableSize() const { return objects_.size(); }
  // WMF: the lowest free slot; false when the table is full.
  bool CreateInFreeSlot(GdiObject object);
  // EMF: a given slot (0 is the metafile itself and never valid).
  void CreateAt(uint32_t index, GdiObject object);
  void Select(uint32_t index);
  void SelectStock(uint32_t stock);
  void Delete(uint32_t index);
  void SelectPalette(uint32_t index);
  toolkit::TColor ResolveColor(uint32_t colorref) const;

  // --- Drawing ----------------------------------------------------------------
  // Figures in logical coordinates; closed ones are filled and outlined,
  // open ones outlined. Inside a path bracket they join the path instead.
  void DrawPolygon(std::span<const TPointF> points);
  void DrawPolyPolygon(const std::vector<std::vector<TPointF>>& polygons);
  void DrawPolyline(std::span<const TPointF> points);
  // Polyline from the current position (PolylineTo) and Bézier forms.
  void DrawPolylineTo(std::span<const TPointF> points);
  void DrawBezier(std::span<const TPointF> points, bool from_current);
  void MoveTo(TPointF p);
  void LineTo(TPointF p);
  void DrawRectangle(double l, double t, double r, double b);
  void DrawRoundRect(double l, double t, double r, double b, double w, double h);
  void DrawEllipse(double l, double t, double r, double b);
  enum class ArcKind : uint8_t { kArc, kChord, kPie };
  void DrawArc(ArcKind kind, double l, double t, double r, double b, TPointF start, TPointF end);
  void SetPixel(TPointF p, toolkit::TColor color);
  // The background rectangle of a text record (opaque option).
  void FillOpaqueRect(double l, double t, double r, double b);
  // Pattern blits (no source) and DIB blits; dst in logical units,
  // src in the DIB's pixels.
  void PatBlt(double x, double y, double w, double h, uint32_t rop);
  void DibBlt(double x, double y, double w, double h, int xs, int ys, int ws, int hs, const TDib24& dib,
              uint32_t rop);

  // --- Paths (EMF) ------------------------------------------------------------------
  void BeginPath();
  void EndPath() { in_path_ = false; }
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath(RegionMode mode);

  // --- Clip ------------------------------------------------------------------------
  void IntersectClipRect(double l, double t, double r, double b);
  void ExcludeClipRect(double l, double t, double r, double b);
  void OffsetClip(double dx, double dy);
  // Device rectangles (EMF region data is in reference-device pixels).
  void CombineClip(std::vector<TRect> rects, RegionMode mode, bool device_units);
  void ResetClip();

  // --- Bounds -----------------------------------------------------------------------
  // False once playback must stop: the work budget or a structural cap.
  bool WithinBounds() const { return !over_budget_; }
  void Charge(int64_t work);
  uint64_t MaxDibPixels() const { return max_dib_pixels_; }
  TCanvas& Canvas() { return canvas_; }

private:
  struct PathFigure {
    TFigure Points;
    bool Closed = false;
  };

  void Emit(TFigure figure, bool closed);
  void FillAndStroke(const TFigureList& figures, bool fill, bool stroke, const std::vector<bool>* closed);
  int64_t EstimateWork(const TFigureList& figures, bool stroke) const;
  void ApplyPenAndBrush();
  void ApplyClip();
  TRect DeviceRect(double l, double t, double r, double b) const;
  std::vector<TRect> ClipBase() const;
  void SetClip(std::vector<TRect> rects);
  std::vector<TPointF> EllipsePoints(double l, double t, double r, double b, double from, double sweep) const;

  TCanvas& canvas_;
  std::vector<GdiObject> objects_;
  State dc_;
  std::vector<State> saved_;
  Affine playback_;
  TPointF fixed_scale_{1, 1};
  std::optional<TRect> wmf_rect_;
  Affine transform_;
  std::vector<PathFigure> path_;
  size_t path_points_ = 0;
  bool in_path_ = false;
  bool figure_open_ = false;
  int64_t work_ = 0;
  int64_t budget_ = 0;
  uint64_t max_dib_pixels_ = 0;
  bool over_budget_ = false;
};

}  // namespace snaphook::gdi
