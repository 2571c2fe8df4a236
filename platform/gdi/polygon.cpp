// Polygon filling and pen stroking on the canvas: scan conversion of any
// number of figures under either fill rule, single-pixel pen lines with the
// platform's dash patterns, and wide pens drawn as filled outlines. Like
// the platform, nothing is anti-aliased.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "platform/gdi/canvas.h"

namespace snaphook::gdi {

namespace {

// Coordinates far outside any bitmap are pulled in to where integer
// conversions stay exact; what they bound is outside the clip anyway.
constexpr double kCoordinateLimit = 1 << 28;

double Tame(double v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

bool Finite(const TPointF& p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// An edge that crosses the centres of rows first_row .. end_row - 1.
struct Edge {
  double x0, y0, slope;  // x at y is x0 + (y - y0) * slope
  int first_row, end_row;
  int direction;
};

// The first row whose centre (y + 0.5) is at or below `y`.
int RowAtOrBelow(double y) { return static_cast<int>(std::ceil(y - 0.5)); }

void AddFigureEdges(const TFigure& figure, std::vector<Edge>& edges) {
  const size_t n = figure.size();
  for (size_t i = 0; i < n; ++i) {
    TPointF a = figure[i];
    TPointF b = figure[(i + 1) % n];
    a = {Tame(a.X), Tame(a.Y)};
    b = {Tame(b.X), Tame(b.Y)};
    int direction = 1;
    if (b.Y < a.Y) {
      std::swap(a, b);
      direction = -1;
    }
    const int first = RowAtOrBelow(a.Y);
    const int end = RowAtOrBelow(b.Y);
    if (first >= end) continue;  // horizontal, or between two row centres
    edges.push_back({a.X, a.Y, (b.X - a.X) / (b.Y - a.Y), first, end, direction});
  }
}

struct Crossing {
  double x;
  int direction;
};

// The dash patterns of the platform's cosmetic pens, in pixels on, off, ...
std::span<const int> DashPattern(TPenStyle style) {
  static constexpr std::array<int, 2> kDash{18, 6};
  static constexpr std::array<int, 2> kDot{3, 3};
  static constexpr std::array<int, 4> kDashDot{9, 6, 3, 6};
  static constexpr std::array<int, 6> kDashDotDot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case psDash: return kDash;
    case psDot: return kDot;
    case psDashDot: return kDashDot;
    case psDashDotDot: return kDashDotDot;
    default: return {};
  }
}

// Walks a dash pattern pixel by pixel, continuing across the segments of
// one figure as the platform does.
class DashWalker {
public:
  explicit DashWalker(std::span<const int> pattern) : pattern_(pattern) {}
  bool Next() {
    if (pattern_.empty()) return true;
    const bool on = index_ % 2 == 0;
    if (++step_ >= pattern_[index_]) {
      step_ = 0;
      index_ = (index_ + 1) % pattern_.size();
    }
    return on;
  }

private:
  std::span<const int> pattern_;
  size_t index_ = 0;
  int step_ = 0;
};

int64_t RoundCoordinate(double v) { return std::llround(Tame(v)); }

// Cuts the segment a-b to `box` (Liang-Barsky) so that a line far longer
// than the bitmap is not stepped pixel by pixel. False when nothing of it
// is inside.
bool CutSegment(TPointF& a, TPointF& b, const TRect& box) {
  double t0 = 0, t1 = 1;
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.X - box.Left, box.Right - a.X, a.Y - box.Top, box.Bottom - a.Y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (t0 > t1) return false;
  const TPointF start = a;
  a = {start.X + t0 * dx, start.Y + t0 * dy};
  b = {start.X + t1 * dx, start.Y + t1 * dy};
  return true;
}

// A circle (polygon) and a segment outline with the same orientation, so
// that their union fills under the winding rule without holes.
void AddDisc(TFigureList& out, TPointF c, double radius) {
  const int n = std::clamp(static_cast<int>(std::ceil(radius * 3)), 8, 64);
  TFigure disc;
  disc.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double t = -2 * std::numbers::pi * i / n;
    disc.push_back({c.X + radius * std::cos(t), c.Y + radius * std::sin(t)});
  }
  out.push_back(std::move(disc));
}

void AddSegmentBody(TFigureList& out, TPointF a, TPointF b, double half) {
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double length = std::hypot(dx, dy);
  if (!(length > 0)) return;
  const double nx = -dy / length * half, ny = dx / length * half;
  out.push_back({{a.X + nx, a.Y + ny}, {b.X + nx, b.Y + ny}, {b.X - nx, b.Y - ny}, {a.X - nx, a.Y - ny}});
}

}  // namespace

void TCanvas::PaintSpan(const TRect& clip, int y, int x0, int x1, uint32_t color, bool brush) {
  if (y < clip.Top || y >= clip.Bottom) return;
  x0 = std::max(x0, clip.Left);
  x1 = std::min(x1, clip.Right);
  if (x0 >= x1) return;
  if (!has_region_) {
    PaintRun(y, x0, x1, color, brush);
    return;
  }
  // Only the parts of the span inside the region's runs on this row.
  const std::vector<std::pair<int, int>>& runs = RegionRuns(y);
  auto run = std::upper_bound(runs.begin(), runs.end(), x0,
                              [](int x, const std::pair<int, int>& r) { return x < r.second; });
  for (; run != runs.end() && run->first < x1; ++run) {
    PaintRun(y, std::max(x0, run->first), std::min(x1, run->second), color, brush);
  }
}

void TCanvas::PaintRun(int y, int x0, int x1, uint32_t color, bool brush) {
  const uint8_t* hatch = brush ? HatchPattern(Brush.Style) : nullptr;
  const TBrushPattern* pattern = brush && Brush.Style == bsPattern ? Brush.Pattern.get() : nullptr;
  if (pattern && (pattern->Width <= 0 || pattern->Height <= 0)) pattern = nullptr;
  // The common case, a solid colour copied onto a 24-bit bitmap with no
  // exclusions to consult, writes the row's bytes directly.
  if (hatch == nullptr && pattern == nullptr && Rop2 == kRop2CopyPen && excluded_.empty() &&
      bitmap_.PixelFormat() == pf24bit) {
    uint8_t* p = bitmap_.ScanLine(y) + static_cast<size_t>(x0) * 3;
    const uint8_t b = color & 0xFF, g = (color >> 8) & 0xFF, r = (color >> 16) & 0xFF;
    for (int x = x0; x < x1; ++x, p += 3) p[0] = b, p[1] = g, p[2] = r;
    return;
  }
  const bool opaque_gaps = BackgroundMode == bkOpaque;
  const uint32_t gap = bitmap_.ColorToValue(BackgroundColor);
  uint8_t* row24 = bitmap_.PixelFormat() == pf24bit ? bitmap_.ScanLine(y) : nullptr;
  for (int x = x0; x < x1; ++x) {
    if (!excluded_.empty() &&
        std::any_of(excluded_.begin(), excluded_.end(), [&](const TRect& r) { return r.Contains(x, y); }))
      continue;
    uint32_t value = color;
    if (hatch != nullptr && ((hatch[y & 7] >> (7 - (x & 7))) & 1) == 0) {
      if (!opaque_gaps) continue;
      value = gap;
    } else if (pattern != nullptr) {
      const size_t px = static_cast<size_t>(x % pattern->Width + (x < 0 ? pattern->Width : 0)) % pattern->Width;
      const size_t py = static_cast<size_t>(y % pattern->Height + (y < 0 ? pattern->Height : 0)) % pattern->Height;
      value = bitmap_.ColorToValue(pattern->Colors[py * pattern->Width + px]);
    }
    if (Rop2 != kRop2CopyPen) value = ApplyRop2(Rop2, value, bitmap_.PixelValue(x, y)) & 0xFFFFFF;
    if (row24 != nullptr) {
      uint8_t* p = row24 + static_cast<size_t>(x) * 3;
      p[0] = value & 0xFF, p[1] = (value >> 8) & 0xFF, p[2] = (value >> 16) & 0xFF;
    } else {
      bitmap_.SetPixelValue(x, y, value);
    }
  }
}

int64_t ScanFigures(const TFigureList& figures, TFillMode mode, const TRect& bounds, const TSpanProc& span) {
  std::vector<Edge> edges;
  for (const TFigure& figure : figures) {
    if (!std::all_of(figure.begin(), figure.end(), Finite)) return 0;
    if (figure.size() >= 2) AddFigureEdges(figure, edges);
  }
  if (edges.empty()) return 0;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.first_row < b.first_row; });
  int top = edges.front().first_row;
  int bottom = top;
  for (const Edge& e : edges) bottom = std::max(bottom, e.end_row);
  top = std::max(top, bounds.Top);
  bottom = std::min(bottom, bounds.Bottom);
  int64_t work = static_cast<int64_t>(edges.size());
  std::vector<const Edge*> active;
  std::vector<Crossing> crossings;
  size_t next = 0;
  for (int y = top; y < bottom; ++y) {
    for (; next < edges.size() && edges[next].first_row <= y; ++next) {
      if (edges[next].end_row > y) active.push_back(&edges[next]);
    }
    std::erase_if(active, [y](const Edge* e) { return e->end_row <= y; });
    crossings.clear();
    const double centre = y + 0.5;
    for (const Edge* e : active) crossings.push_back({e->x0 + (centre - e->y0) * e->slope, e->direction});
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    work += static_cast<int64_t>(crossings.size()) + 1;
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += mode == fmAlternate ? 1 : crossings[i].direction;
      const bool inside = mode == fmAlternate ? (winding & 1) != 0 : winding != 0;
      if (!inside) continue;
      const double left = std::clamp(crossings[i].x, bounds.Left - 1.0, bounds.Right + 1.0);
      const double right = std::clamp(crossings[i + 1].x, bounds.Left - 1.0, bounds.Right + 1.0);
      const int x0 = std::max(RowAtOrBelow(left), bounds.Left);
      const int x1 = std::min(RowAtOrBelow(right), bounds.Right);
      if (x0 >= x1) continue;
      work += x1 - x0;
      span(y, x0, x1);
    }
  }
  return work;
}

int64_t TCanvas::FillFigures(const TFigureList& figures, TFillMode mode) {
  if (Brush.Style == bsClear) return 0;
  const TRect clip = ClipRect();
  const uint32_t color = bitmap_.ColorToValue(Brush.Color);
  return ScanFigures(figures, mode, clip, [&](int y, int x0, int x1) { PaintSpan(clip, y, x0, x1, color, true); });
}

int64_t TCanvas::StrokeFigures(const TFigureList& figures, bool closed) {
  if (Pen.Style == psClear) return 0;
  for (const TFigure& figure : figures) {
    if (!std::all_of(figure.begin(), figure.end(), Finite)) return 0;
  }
  if (Pen.Width > 1) {
    // Thin lines step through pixels at integer coordinates; a wide line
    // is centred on the same pixels, so its outline runs through their
    // centres.
    const double half = Pen.Width / 2.0;
    TFigureList outline;
    for (TFigure figure : figures) {
      for (TPointF& p : figure) p = {p.X + 0.5, p.Y + 0.5};
      const size_t segments = closed ? figure.size() : figure.size() - (figure.empty() ? 0 : 1);
      for (size_t i = 0; i < segments; ++i) AddSegmentBody(outline, figure[i], figure[(i + 1) % figure.size()], half);
      for (const TPointF& p : figure) AddDisc(outline, p, half);
    }
    const TBrush saved = Brush;
    const TBackgroundMode saved_mode = BackgroundMode;
    Brush = TBrush{Pen.Color, bsSolid, nullptr};
    const int64_t work = FillFigures(outline, fmWinding);
    Brush = saved;
    BackgroundMode = saved_mode;
    return work;
  }
  const TRect clip = ClipRect();
  // Wide enough that the cut never moves a visible pixel of the stepping.
  const TRect box{clip.Left - 2, clip.Top - 2, clip.Right + 2, clip.Bottom + 2};
  const uint32_t color = bitmap_.ColorToValue(Pen.Color);
  int64_t work = 0;
  for (const TFigure& figure : figures) {
    DashWalker dashes(DashPattern(Pen.Style));
    const size_t n = figure.size();
    const size_t segments = closed ? n : (n ? n - 1 : 0);
    for (size_t i = 0; i < segments; ++i) {
      TPointF a = figure[i];
      TPointF b = figure[(i + 1) % n];
      const double extent = std::max(std::abs(b.X - a.X), std::abs(b.Y - a.Y));
      if (extent > 4 * (clip.Width() + clip.Height()) + 16 && !CutSegment(a, b, box)) continue;
      const int64_t x1 = RoundCoordinate(a.X), y1 = RoundCoordinate(a.Y);
      const int64_t x2 = RoundCoordinate(b.X), y2 = RoundCoordinate(b.Y);
      work += std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1;
      LineDDA(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2),
              [&](int px, int py) {
                if (dashes.Next()) PaintSpan(clip, py, px, px + 1, color, false);
              });
    }
  }
  return work;
}

}  // namespace snaphook::gdi
