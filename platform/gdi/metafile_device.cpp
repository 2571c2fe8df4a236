// The device context of the metafile player: mapping, objects, state
// stack and drawing (metafile_player.h); the clip and path operations are
// in metafile_clip.cpp.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/gdi/metafile_player.h"

namespace snaphook::gdi {

std::vector<TPointF> ReadPoints(toolkit::StickyReader& in, size_t count, bool short_points) {
  // count first goes through in.Count with the size of one point (4 bytes for 16-bit pairs, 8 for
  // 32-bit), and the reserve uses that result rather than the record's raw number.
  count = in.Count(count, short_points ? 4 : 8, SIZE_MAX);
  std::vector<TPointF> points;
  points.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const double x = short_points ? in.I16LE() : in.I32LE();
    const double y = short_points ? in.I16LE() : in.I32LE();
    points.push_back({x, y});
  }
  return points;
}

namespace {

// Deeper SaveDC nesting than this is not drawing, it is a way to make the
// player hold thousands of copies of its state.
constexpr size_t kMaxSavedStates = 256;
// Pixel work allowed per canvas pixel, plus a fixed allowance for pictures
// that shrink large DIBs onto a small canvas.
constexpr int64_t kWorkPerPixel = 16;
constexpr int64_t kFixedWork = int64_t{8} << 20;
// Copied into max_dib_pixels_ by the constructor.
constexpr uint64_t kMaxDibPixels = uint64_t{64} << 20;

constexpr double kTwoPi = 2 * std::numbers::pi;

// Clamping to ±1e9 keeps huge and infinite values within what llround can return.
int64_t Round64(double v) { return std::llround(std::clamp(v, -1e9, 1e9)); }

}  // namespace

Affine Affine::After(const Affine& f) const {
  // The composition applies f first, then this, with x' = M11·x + M21·y + Dx and y' = M12·x +
  // M22·y + Dy.
  return {M11 * f.M11 + M21 * f.M12, M12 * f.M11 + M22 * f.M12, M11 * f.M21 + M21 * f.M22,
          M12 * f.M21 + M22 * f.M22, M11 * f.Dx + M21 * f.Dy + Dx, M12 * f.Dx + M22 * f.Dy + Dy};
}

bool Affine::IsFinite() const {
  // MappingChanged uses this to keep the last usable transform when a mapping overflows.
  return std::isfinite(M11) && std::isfinite(M12) && std::isfinite(M21) && std::isfinite(M22) && std::isfinite(Dx) &&
         std::isfinite(Dy);
}

MetafileDevice::MetafileDevice(TCanvas& canvas, uint32_t handles) : canvas_(canvas), objects_(handles) {
  const TRect whole = canvas.ClipRect();
  // A 100 × 50 canvas allows 16 · 5000 + 8388608 = 8468608 units of work.
  budget_ = kWorkPerPixel * int64_t{whole.Width()} * whole.Height() + kFixedWork;
  max_dib_pixels_ = kMaxDibPixels;
  // Any clip the caller left on the canvas is removed, then the canvas's own clip rectangle is set
  // again, so ClipBase starts from it.
  canvas_.ResetClip();
  canvas_.ClearClipRegion();
  if (!whole.IsEmpty()) canvas_.SetClipRect(whole);
}

void MetafileDevice::Charge(int64_t work) {
  // Negative work is ignored, and over_budget_ is never cleared once set.
  work_ += std::max<int64_t>(work, 0);
  if (work_ > budget_) over_budget_ = true;
}

// --- Mapping ---------------------------------------------------------------------

void MetafileDevice::SetPlayback(const Affine& playback, TPointF fixed_scale) {
  playback_ = playback;
  fixed_scale_ = fixed_scale;
  MappingChanged();
}

// Rebuilds transform_ as playback after mapping after world. Called whenever the window, viewport,
// map mode, world transform or playback changes.
void MetafileDevice::MappingChanged() {
  const State& s = dc_;
  double sx = 1, sy = 1;
  TPointF vp_org = s.ViewportOrg;
  if (wmf_rect_) {
    // Records scale the window onto the picture's rectangle; viewport
    // records have nothing to say to a picture played into a rectangle.
    if (s.WindowExt.X == 0 || s.WindowExt.Y == 0) return;
    // A placeable rectangle 200 pixels wide with a window extent of 1000 gives sx = 0.2.
    sx = wmf_rect_->Width() / s.WindowExt.X;
    sy = wmf_rect_->Height() / s.WindowExt.Y;
    vp_org = {double(wmf_rect_->Left), double(wmf_rect_->Top)};
  } else {
    // Device millimetres per logical unit of the fixed modes.
    static constexpr double kMmPerUnit[] = {0, 0, 0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
    if (s.MapMode >= 2 && s.MapMode <= 6) {
      sx = kMmPerUnit[s.MapMode] * fixed_scale_.X;
      sy = -kMmPerUnit[s.MapMode] * fixed_scale_.Y;
    } else if (s.MapMode == 7 || s.MapMode == 8) {
      if (s.WindowExt.X == 0 || s.WindowExt.Y == 0) return;
      sx = s.ViewportExt.X / s.WindowExt.X;
      sy = s.ViewportExt.Y / s.WindowExt.Y;
    }
  }
  if (s.MapMode == 7) {
    // Isotropic: one scale, the smaller, keeping each axis's direction.
    const double m = std::min(std::abs(sx), std::abs(sy));
    sx = std::copysign(m, sx);
    sy = std::copysign(m, sy);
  }
  // Maps the window origin onto vp_org.
  const Affine mapping{sx, 0, 0, sy, vp_org.X - s.WindowOrg.X * sx, vp_org.Y - s.WindowOrg.Y * sy};
  const Affine combined = playback_.After(mapping.After(s.World));
  if (combined.IsFinite()) transform_ = combined;
}

double MetafileDevice::LinearScale() const {
  // The square root of the absolute determinant, the geometric mean of the axis scales: scales of
  // 2 and 8 give 4. Used for pen widths and ellipse step counts.
  return std::sqrt(std::abs(transform_.M11 * transform_.M22 - transform_.M12 * transform_.M21));
}

// A negative determinant means exactly one axis is mirrored.
bool MetafileDevice::Flipped() const { return transform_.M11 * transform_.M22 - transform_.M12 * transform_.M21 < 0; }

bool MetafileDevice::SaveDc() {
  // Beyond 256 saved states the save is refused and false returned to the caller.
  if (saved_.size() >= kMaxSavedStates) return false;
  saved_.push_back(dc_);
  return true;
}

void MetafileDevice::RestoreDc(int which) {
  size_t target;  // the saved state to return to
  // A negative value counts back from the top: with 3 saved, -1 restores saved_[2] and leaves 2. A
  // positive value is absolute: 1 restores saved_[0] and empties the stack. Zero and out-of-range
  // values change nothing.
  if (which < 0) {
    const size_t levels = static_cast<size_t>(-int64_t{which});
    if (levels > saved_.size()) return;
    target = saved_.size() - levels;
  } else {
    if (which == 0 || static_cast<size_t>(which) > saved_.size()) return;
    target = static_cast<size_t>(which) - 1;
  }
  dc_ = std::move(saved_[target]);
  // The restored entry and every later save are discarded.
  saved_.resize(target);
  // The restored state may carry another mapping and clip, so both are reapplied.
  MappingChanged();
  ApplyClip();
}

// --- Objects ---------------------------------------------------------------------

bool MetafileDevice::CreateInFreeSlot(GdiObject object) {
  // Searches from slot 0 for the first empty slot and returns false when the table is full,
  // without creating the object.
  for (GdiObject& slot : objects_) {
    if (std::holds_alternative<std::monostate>(slot)) {
      slot = std::move(object);
      return true;
    }
  }
  return false;
}

void MetafileDevice::CreateAt(uint32_t index, GdiObject object) {
  // Index 0 and indices past the table are ignored.
  if (index == 0 || index >= objects_.size()) return;
  objects_[index] = std::move(object);
}

void MetafileDevice::Select(uint32_t index) {
  // The high bit marks a stock object, numbered by the low 31 bits.
  if (index & 0x80000000u) {
    SelectStock(index & 0x7FFFFFFFu);
    return;
  }
  if (index >= objects_.size()) return;
  const GdiObject& object = objects_[index];
  // Only pens and brushes are selected here; palettes go through SelectPalette, and other kinds
  // are ignored.
  if (const auto* pen = std::get_if<PenObject>(&object)) dc_.Pen = *pen;
  if (const auto* brush = std::get_if<BrushObject>(&object)) dc_.Brush = *brush;
}

void MetafileDevice::SelectStock(uint32_t stock) {
  using toolkit::RGB;
  // Stock numbers 0–5 set brushes (5 is style 1, drawn clear), 6–8 set pens (8 is style 5, drawn
  // clear), 15 clears the palette, 18 and 19 set a white brush and a black pen, and the rest
  // change nothing.
  switch (stock) {
    case 0: dc_.Brush = {0, toolkit::clWhite, 0, nullptr}; break;
    case 1: dc_.Brush = {0, RGB(192, 192, 192), 0, nullptr}; break;
    case 2: dc_.Brush = {0, RGB(128, 128, 128), 0, nullptr}; break;
    case 3: dc_.Brush = {0, RGB(64, 64, 64), 0, nullptr}; break;
    case 4: dc_.Brush = {0, toolkit::clBlack, 0, nullptr}; break;
    case 5: dc_.Brush = {1, toolkit::clWhite, 0, nullptr}; break;
    case 6: dc_.Pen = {0, 0, toolkit::clWhite}; break;
    case 7: dc_.Pen = {0, 0, toolkit::clBlack}; break;
    case 8: dc_.Pen = {5, 0, toolkit::clBlack}; break;
    case 15: dc_.Palette.clear(); break;
    case 18: dc_.Brush = {0, toolkit::clWhite, 0, nullptr}; break;
    case 19: dc_.Pen = {0, 0, toolkit::clBlack}; break;
    default: break;  // fonts
  }
}

void MetafileDevice::Delete(uint32_t index) {
  // What is selected stays selected: the state holds copies.
  if (index < objects_.size()) objects_[index] = std::monostate{};
}

void MetafileDevice::SelectPalette(uint32_t index) {
  // The same number as stock object 15 with the high bit set.
  if (index == 0x8000000Fu) {
    dc_.Palette.clear();
  } else if (index < objects_.size()) {
    if (const auto* palette = std::get_if<PaletteObject>(&objects_[index])) dc_.Palette = palette->Colors;
  }
}

toolkit::TColor MetafileDevice::ResolveColor(uint32_t colorref) const {
  // A high byte of 1 means a palette index in the low 16 bits, and an index past the palette gives
  // black. Any other colour keeps its low 24 bits.
  if ((colorref >> 24) == 1) {
    const uint32_t index = colorref & 0xFFFF;
    return index < dc_.Palette.size() ? dc_.Palette[index] : toolkit::clBlack;
  }
  return static_cast<toolkit::TColor>(colorref & 0xFFFFFF);
}

std::shared_ptr<const TBrushPattern> PatternOf(const TDib24& dib) {
  // Copies at most 256 × 256 colours from the top-left, row by row.
  auto pattern = std::make_shared<TBrushPattern>();
  // Brush patterns are small tiles; a larger bitmap tiles its corner.
  pattern->Width = std::min(dib.Width, 256);
  pattern->Height = std::min(dib.Height, 256);
  for (int y = 0; y < pattern->Height; ++y) {
    for (int x = 0; x < pattern->Width; ++x) pattern->Colors.push_back(dib.ColorAt(x, y));
  }
  return pattern;
}

// --- Drawing ---------------------------------------------------------------------

void MetafileDevice::ApplyPenAndBrush() {
  static constexpr TPenStyle kPenStyles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psSolid};
  // The low nibble picks the style; values 6 and above 6 draw solid.
  const int style = dc_.Pen.Style & 0x0F;
  canvas_.Pen.Style = style <= 6 ? kPenStyles[style] : psSolid;
  canvas_.Pen.Color = dc_.Pen.Color;
  canvas_.Pen.Mode = cmSrcCopy;
  const double width = dc_.Pen.Width * LinearScale();
  // Widths under 1.5 device pixels, non-finite widths and zero or negative record widths draw 1
  // pixel wide, and the rest are capped at 65536. A width of 3 at scale 0.4 gives 1.2, so 1.
  canvas_.Pen.Width = dc_.Pen.Width <= 0 || !(width >= 1.5) ? 1 : static_cast<int>(std::min(Round64(width), int64_t{1} << 16));
  // Dashes are drawn only on 1-pixel pens.
  if (canvas_.Pen.Width > 1 && canvas_.Pen.Style != psClear) canvas_.Pen.Style = psSolid;

  const BrushObject& b = dc_.Brush;
  canvas_.Brush.Color = b.Color;
  canvas_.Brush.Pattern = nullptr;
  switch (b.Style) {
    case 0: canvas_.Brush.Style = bsSolid; break;
    case 1: canvas_.Brush.Style = bsClear; break;
    // Hatches 0–5 map in order from bsHorizontal, and other hatches fill solid.
    case 2: canvas_.Brush.Style = b.Hatch >= 0 && b.Hatch <= 5 ? static_cast<TBrushStyle>(bsHorizontal + b.Hatch) : bsSolid; break;
    default:
      // Any style past 2 draws the pattern when one is set, otherwise solid colour.
      canvas_.Brush.Style = b.Pattern ? bsPattern : bsSolid;
      canvas_.Brush.Pattern = b.Pattern;
      break;
  }
  canvas_.BackgroundMode = dc_.BkMode == 1 ? bkTransparent : bkOpaque;
  canvas_.BackgroundColor = dc_.BkColor;
  // Raster codes outside 1–16 fall back to copy-pen.
  canvas_.Rop2 = dc_.Rop2 >= 1 && dc_.Rop2 <= 16 ? dc_.Rop2 : kRop2CopyPen;
}

// What a fill or a stroke will cost, known before it starts: rows crossed
// per edge, pixels stepped per segment (both within the canvas), so that
// one record cannot start minutes of work.
int64_t MetafileDevice::EstimateWork(const TFigureList& figures, bool stroke) const {
  // Each edge, including the closing one through the modulo, costs its rows crossed (capped at the
  // clip height + 2) plus 1. Strokes add its step count (capped at width + height + 4) times four
  // pen widths, plus one pen-width-squared disc per vertex for wide pens.
  const TRect clip = canvas_.ClipRect();
  const double rows = clip.Height() + 2.0, span = clip.Width() + clip.Height() + 4.0;
  const double pen = std::max(1, canvas_.Pen.Width) * 4.0;
  // A wide pen fills a disc at every vertex.
  const double disc = canvas_.Pen.Width > 1 ? double(canvas_.Pen.Width) * canvas_.Pen.Width : 0;
  double estimate = 0;
  for (const TFigure& f : figures) {
    if (stroke) estimate += disc * double(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      const TPointF& a = f[i];
      const TPointF& b = f[(i + 1) % f.size()];
      const double dy = std::abs(b.Y - a.Y), step = std::max(std::abs(b.X - a.X), dy);
      estimate += (std::isfinite(dy) ? std::min(dy, rows) : rows) + 1;
      if (stroke) estimate += (std::isfinite(step) ? std::min(step, span) : span) * pen;
    }
  }
  // Capped below the largest int64 before conversion.
  return static_cast<int64_t>(std::min(estimate, 9e18));
}

void MetafileDevice::FillAndStroke(const TFigureList& figures, bool fill, bool stroke,
                                   const std::vector<bool>* closed) {
  // The estimate is charged before drawing and refuses the draw when it breaks the budget. The
  // work the canvas reports afterwards is charged as well.
  if (over_budget_ || figures.empty()) return;
  ApplyPenAndBrush();
  const int64_t estimate = EstimateWork(figures, stroke);
  Charge(estimate);
  if (over_budget_) return;
  if (fill) Charge(canvas_.FillFigures(figures, dc_.FillMode == 2 ? fmWinding : fmAlternate));
  if (!stroke) return;
  for (size_t i = 0; i < figures.size(); ++i) {
    // Without flags, figures are stroked closed exactly when they were filled; each is stroked on
    // its own.
    const bool is_closed = closed ? (*closed)[i] : fill;
    Charge(canvas_.StrokeFigures({figures[i]}, is_closed));
  }
}

void MetafileDevice::Emit(TFigure figure, bool closed) {
  if (figure.empty()) return;
  // Inside a path the figure is only stored, and an open one can be continued by LineTo or
  // PolyBezierTo.
  if (in_path_) {
    path_points_ += figure.size();
    if (path_points_ > kMaxPathPoints) {
      over_budget_ = true;
      return;
    }
    path_.push_back({std::move(figure), closed});
    figure_open_ = !closed;
    return;
  }
  // Outside a path a closed figure is filled and stroked, an open one only stroked.
  FillAndStroke({std::move(figure)}, closed, true, nullptr);
}

void MetafileDevice::DrawPolygon(std::span<const TPointF> points) {
  TFigure figure;
  figure.reserve(points.size());
  for (const TPointF& p : points) figure.push_back(ToDevice(p));
  Emit(std::move(figure), true);
}

void MetafileDevice::DrawPolyPolygon(const std::vector<std::vector<TPointF>>& polygons) {
  TFigureList figures;
  for (const auto& polygon : polygons) {
    TFigure figure;
    for (const TPointF& p : polygon) figure.push_back(ToDevice(p));
    figures.push_back(std::move(figure));
  }
  // Inside a path each polygon becomes its own closed figure.
  if (in_path_) {
    for (TFigure& f : figures) Emit(std::move(f), true);
    return;
  }
  // One fill over every polygon, so the fill mode decides their overlaps.
  FillAndStroke(figures, true, true, nullptr);
}

void MetafileDevice::DrawPolyline(std::span<const TPointF> points) {
  TFigure figure;
  for (const TPointF& p : points) figure.push_back(ToDevice(p));
  Emit(std::move(figure), false);
}

void MetafileDevice::MoveTo(TPointF p) {
  dc_.Position = p;
  // Ends the open figure, so the next LineTo inside a path starts a new one at this position.
  figure_open_ = false;
}

void MetafileDevice::LineTo(TPointF p) { DrawPolylineTo(std::span<const TPointF>(&p, 1)); }

void MetafileDevice::DrawPolylineTo(std::span<const TPointF> points) {
  if (points.empty()) return;
  if (in_path_) {
    // Inside a path the line continues the open figure, or starts one at the current position.
    // Only the point limit is checked, so over the limit the points stay appended and playback
    // stops.
    if (!figure_open_) {
      path_.push_back({{ToDevice(dc_.Position)}, false});
      figure_open_ = true;
      ++path_points_;
    }
    for (const TPointF& p : points) path_.back().Points.push_back(ToDevice(p));
    path_points_ += points.size();
    if (path_points_ > kMaxPathPoints) over_budget_ = true;
  } else {
    TFigure figure{ToDevice(dc_.Position)};
    for (const TPointF& p : points) figure.push_back(ToDevice(p));
    FillAndStroke({std::move(figure)}, false, true, nullptr);
  }
  // The current position stays in logical units.
  dc_.Position = points.back();
}

void MetafileDevice::DrawBezier(std::span<const TPointF> points, bool from_current) {
  std::vector<TPointF> control;
  if (from_current) control.push_back(dc_.Position);
  control.insert(control.end(), points.begin(), points.end());
  // Needs four control points. Each further segment takes three more, and leftover points are
  // ignored.
  if (control.size() < 4) return;
  std::vector<TPointF> device;
  for (const TPointF& p : control) device.push_back(ToDevice(p));
  TFigure flat{device[0]};
  for (size_t i = 0; i + 3 < device.size(); i += 3) {
    const TPointF p0 = device[i], p1 = device[i + 1], p2 = device[i + 2], p3 = device[i + 3];
    const double length = std::hypot(p1.X - p0.X, p1.Y - p0.Y) + std::hypot(p2.X - p1.X, p2.Y - p1.Y) +
                          std::hypot(p3.X - p2.X, p3.Y - p2.Y);
    // Steps are a third of the control polygon's device length, within 1–256: a length of 30 gives
    // 10 steps.
    const int steps = std::isfinite(length) ? static_cast<int>(std::clamp(length / 3, 1.0, 256.0)) : 1;
    for (int k = 1; k <= steps; ++k) {
      const double t = double(k) / steps, u = 1 - t;
      flat.push_back({u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X,
                      u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y});
    }
  }
  // With 6 control points, used = 1 + 5 / 3 · 3 = 4, so the position moves to control[3].
  const size_t used = 1 + (control.size() - 1) / 3 * 3;
  if (from_current) dc_.Position = control[used - 1];
  if (in_path_ && from_current && figure_open_) {
    // Continuing the open figure skips the first flattened point, which repeats its end.
    path_.back().Points.insert(path_.back().Points.end(), flat.begin() + 1, flat.end());
    path_points_ += flat.size();
    if (path_points_ > kMaxPathPoints) over_budget_ = true;
    return;
  }
  Emit(std::move(flat), false);
}

TRect MetafileDevice::DeviceRect(double l, double t, double r, double b) const {
  // The box around all four mapped corners, rounded and clamped to ±2^28.
  const TPointF c[4] = {ToDevice(l, t), ToDevice(r, t), ToDevice(r, b), ToDevice(l, b)};
  double x0 = c[0].X, x1 = c[0].X, y0 = c[0].Y, y1 = c[0].Y;
  for (const TPointF& p : c) {
    x0 = std::min(x0, p.X), x1 = std::max(x1, p.X), y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
  }
  const auto clampi = [](double v) { return static_cast<int>(std::clamp<int64_t>(Round64(v), -(1 << 28), 1 << 28)); };
  return {clampi(x0), clampi(y0), clampi(x1), clampi(y1)};
}

void MetafileDevice::DrawRectangle(double l, double t, double r, double b) {
  const bool axis_aligned = transform_.M12 == 0 && transform_.M21 == 0;
  if (in_path_ || !axis_aligned) {
    DrawPolygon(std::vector<TPointF>{{l, t}, {r, t}, {r, b}, {l, b}});
    return;
  }
  // The platform's rectangle: right and bottom excluded, a thin pen on the
  // outermost ring inside.
  const TRect d = DeviceRect(l, t, r, b);
  if (d.IsEmpty()) return;
  const double L = d.Left, T = d.Top, R = d.Right, B = d.Bottom;
  const TFigure area{{L, T}, {R, T}, {R, B}, {L, B}};
  ApplyPenAndBrush();
  if (canvas_.Pen.Width > 1) {
    FillAndStroke({area}, true, true, nullptr);
    return;
  }
  FillAndStroke({area}, true, false, nullptr);
  const std::vector<bool> closed{true};
  FillAndStroke({{{L, T}, {R - 1, T}, {R - 1, B - 1}, {L, B - 1}}}, false, true, &closed);
}

std::vector<TPointF> MetafileDevice::EllipsePoints(double l, double t, double r, double b, double from,
                                                   double sweep) const {
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::abs(r - l) / 2, ry = std::abs(b - t) / 2;
  const double device_radius = (rx + ry) * LinearScale();
  // The step count per full turn follows the device size, within 16–2048.
  const double full = std::isfinite(device_radius) ? std::clamp(device_radius * 2, 16.0, 2048.0) : 16;
  // Whole steps, so that the same ellipse at scales a rounding error apart
  // is flattened the same way.
  const int steps = std::max(2, static_cast<int>(std::ceil(std::floor(full) * std::abs(sweep) / kTwoPi - 1e-9)));
  std::vector<TPointF> points;
  points.reserve(steps + 1);
  for (int i = 0; i <= steps; ++i) {
    const double a = from + sweep * i / steps;
    points.push_back(ToDevice(cx + rx * std::cos(a), cy + ry * std::sin(a)));
  }
  return points;
}

void MetafileDevice::DrawEllipse(double l, double t, double r, double b) {
  std::vector<TPointF> points = EllipsePoints(l, t, r, b, 0, kTwoPi);
  // The last point of a full turn repeats the first.
  points.pop_back();
  Emit(std::move(points), true);
}

void MetafileDevice::DrawRoundRect(double l, double t, double r, double b, double w, double h) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  // Corner radii are half of w and h, capped at half the rectangle's size.
  const double rx = std::min(std::abs(w) / 2, (r - l) / 2), ry = std::min(std::abs(h) / 2, (b - t) / 2);
  TFigure figure;
  const auto corner = [&](double cx, double cy, double from) {
    const auto arc = EllipsePoints(cx - rx, cy - ry, cx + rx, cy + ry, from, std::numbers::pi / 2);
    figure.insert(figure.end(), arc.begin(), arc.end());
  };
  // Quarter arcs run from the top-left corner round to the bottom-left in y-down logical
  // coordinates, joined by straight edges between them.
  corner(l + rx, t + ry, std::numbers::pi);
  corner(r - rx, t + ry, -std::numbers::pi / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, std::numbers::pi / 2);
  Emit(std::move(figure), true);
}

void MetafileDevice::DrawArc(ArcKind kind, double l, double t, double r, double b, TPointF start, TPointF end) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  if (!(rx > 0) || !(ry > 0)) return;
  // Scaling by the radii turns start and end into directions on the unit circle, so points off the
  // ellipse still pick their ray.
  const double a0 = std::atan2((start.Y - cy) / ry, (start.X - cx) / rx);
  const double a1 = std::atan2((end.Y - cy) / ry, (end.X - cx) / rx);
  // Counter-clockwise as seen on the device (y down) runs against the
  // angle unless the mapping mirrors one axis.
  const int direction = (!dc_.Clockwise) == Flipped() ? 1 : -1;
  double sweep = direction > 0 ? a1 - a0 : a0 - a1;
  while (sweep <= 1e-12) sweep += kTwoPi;
  std::vector<TPointF> points = EllipsePoints(l, t, r, b, a0, direction * sweep);
  if (kind == ArcKind::kArc) {
    Emit(std::move(points), false);
    return;
  }
  // A pie closes through the centre, while a chord closes straight from end to start.
  if (kind == ArcKind::kPie) points.push_back(ToDevice(cx, cy));
  Emit(std::move(points), true);
}

void MetafileDevice::SetPixel(TPointF p, toolkit::TColor color) {
  const TPointF d = ToDevice(p);
  if (!std::isfinite(d.X) || !std::isfinite(d.Y)) return;
  const int64_t x = Round64(d.X), y = Round64(d.Y);
  const TRect clip = canvas_.ClipRect();
  // Pixels outside the canvas clip rectangle are skipped and cost nothing.
  if (x < clip.Left || x >= clip.Right || y < clip.Top || y >= clip.Bottom) return;
  Charge(1);
  canvas_.SetPixel(static_cast<int>(x), static_cast<int>(y), color);
}

void MetafileDevice::FillOpaqueRect(double l, double t, double r, double b) {
  if (over_budget_) return;
  const TRect d = DeviceRect(l, t, r, b);
  if (d.IsEmpty()) return;
  // Sets the canvas brush and raster mode directly; the next ApplyPenAndBrush replaces them from
  // the state.
  canvas_.Brush = TBrush{dc_.BkColor, bsSolid, nullptr};
  canvas_.Rop2 = kRop2CopyPen;
  const double L = d.Left, T = d.Top, R = d.Right, B = d.Bottom;
  Charge(canvas_.FillFigures({{{L, T}, {R, T}, {R, B}, {L, B}}}, fmAlternate));
}

void MetafileDevice::PatBlt(double x, double y, double w, double h, uint32_t rop) {
  if (over_budget_) return;
  const TRect d = IntersectRect(DeviceRect(x, y, x + w, y + h), canvas_.ClipRect());
  if (d.IsEmpty()) return;
  ApplyPenAndBrush();
  // Charged by the visible area.
  Charge(int64_t{d.Width()} * d.Height());
  if (over_budget_) return;
  if (rop == cmPatCopy) {
    canvas_.Rop2 = kRop2CopyPen;
    const double L = d.Left, T = d.Top, R = d.Right, B = d.Bottom;
    canvas_.FillFigures({{{L, T}, {R, T}, {R, B}, {L, B}}}, fmAlternate);
    return;
  }
  // Other raster codes combine the brush colour with each visible pixel through PlotColor.
  for (int py = d.Top; py < d.Bottom; ++py) {
    for (int px = d.Left; px < d.Right; ++px) canvas_.PlotColor(px, py, canvas_.Brush.Color, static_cast<TCopyMode>(rop));
  }
}

void MetafileDevice::DibBlt(double x, double y, double w, double h, int xs, int ys, int ws, int hs,
                            const TDib24& dib, uint32_t rop) {
  if (over_budget_ || ws <= 0 || hs <= 0) return;
  const TRect d = DeviceRect(x, y, x + w, y + h);
  if (d.IsEmpty()) return;
  const TRect visible = IntersectRect(d, canvas_.ClipRect());
  // The visible area plus a sixteenth of the DIB's pixels is charged, so large bitmaps shrunk onto
  // few pixels still count. StretchDIBits gets the unclipped destination.
  Charge(int64_t{visible.Width()} * visible.Height() + int64_t{dib.Width} * dib.Height / 16);
  if (over_budget_) return;
  ApplyPenAndBrush();
  canvas_.StretchDIBits(d.Left, d.Top, d.Width(), d.Height(), xs, ys, ws, hs, dib.Source(),
                        static_cast<TCopyMode>(rop));
}

}  // namespace snaphook::gdi
