// Clip regions and paths of the metafile player's device context.

#include <algorithm>
#include <cmath>

#include "platform/gdi/metafile_player.h"

namespace snaphook::gdi {

namespace {

// a minus b as up to four rectangles.
void Subtract(const TRect& a, const TRect& b, std::vector<TRect>& out) {
  // Subtract splits a minus b into pieces that never overlap: full-width bands above and below the
  // overlap, then left and right pieces only as tall as the overlap. For example, a = {0,0,10,10}
  // and b = {2,3,5,20} overlap in {2,3,5,10}. That gives a top band {0,0,10,3}, no bottom band, a
  // left piece {0,3,2,10} and a right piece {5,3,10,10}.
  const TRect overlap = IntersectRect(a, b);
  if (overlap.IsEmpty()) {
    out.push_back(a);
    return;
  }
  if (a.Top < overlap.Top) out.push_back({a.Left, a.Top, a.Right, overlap.Top});
  if (overlap.Bottom < a.Bottom) out.push_back({a.Left, overlap.Bottom, a.Right, a.Bottom});
  if (a.Left < overlap.Left) out.push_back({a.Left, overlap.Top, overlap.Left, overlap.Bottom});
  if (overlap.Right < a.Right) out.push_back({overlap.Right, overlap.Top, a.Right, overlap.Bottom});
}

// Each cut is applied to every piece left by the cuts before it. Once the pieces outnumber
// kMaxClipRects the loop stops and returns the oversized list, so the caller's SetClip flags the
// budget instead of the list growing further.
std::vector<TRect> SubtractAll(std::vector<TRect> from, const std::vector<TRect>& cut) {
  for (const TRect& c : cut) {
    std::vector<TRect> next;
    for (const TRect& r : from) Subtract(r, c, next);
    from = std::move(next);
    if (from.size() > kMaxClipRects) break;
  }
  return from;
}

}  // namespace

// When no clip has been recorded, the canvas's clip rectangle stands for the whole drawable area,
// so combining modes start from everything visible.
std::vector<TRect> MetafileDevice::ClipBase() const {
  if (dc_.Clip) return *dc_.Clip;
  return {canvas_.ClipRect()};
}

void MetafileDevice::SetClip(std::vector<TRect> rects) {
  // Dropping empty rectangles can leave an empty list. dc_.Clip is still set then, which differs
  // from ResetClip leaving it unset.
  std::erase_if(rects, [](const TRect& r) { return r.IsEmpty(); });
  // Over the limit, the current clip stays as it was, and the budget flag ends playback.
  if (rects.size() > kMaxClipRects) {
    over_budget_ = true;
    return;
  }
  dc_.Clip = std::move(rects);
  ApplyClip();
}

// Called after every change to dc_.Clip and after RestoreDc, so the canvas always mirrors the
// state's clip.
void MetafileDevice::ApplyClip() {
  if (dc_.Clip)
    canvas_.SetClipRegion(*dc_.Clip);
  else
    canvas_.ClearClipRegion();
}

void MetafileDevice::ResetClip() {
  dc_.Clip.reset();
  ApplyClip();
}

// DeviceRect takes the box around the four mapped corners, so under rotation the clip is the box
// enclosing the rotated rectangle.
void MetafileDevice::IntersectClipRect(double l, double t, double r, double b) {
  CombineClip({DeviceRect(l, t, r, b)}, RegionMode::kAnd, false);
}

void MetafileDevice::ExcludeClipRect(double l, double t, double r, double b) {
  CombineClip({DeviceRect(l, t, r, b)}, RegionMode::kDiff, false);
}

void MetafileDevice::OffsetClip(double dx, double dy) {
  if (!dc_.Clip) return;
  // The offset is in logical units, so it is mapped as the difference of two mapped points: the
  // translation cancels and only scale and rotation remain. With scale 2 and origin 100,
  // ToDevice(0,0) is 100 and ToDevice(5,0) is 110, giving ox = 10.
  const TPointF origin = ToDevice(0, 0), moved = ToDevice(dx, dy);
  const double ox = moved.X - origin.X, oy = moved.Y - origin.Y;
  // Offsets of 2^28 or more are ignored, and the negated comparison also rejects NaN.
  if (!(std::abs(ox) < 1 << 28) || !(std::abs(oy) < 1 << 28)) return;
  const int64_t ix = std::llround(ox), iy = std::llround(oy);
  // Kept within reach of any canvas, however often a file moves its clip.
  const auto moved_by = [](int v, int64_t by) {
    return static_cast<int>(std::clamp<int64_t>(v + by, -(int64_t{1} << 29), int64_t{1} << 29));
  };
  for (TRect& r : *dc_.Clip) r = {moved_by(r.Left, ix), moved_by(r.Top, iy), moved_by(r.Right, ix), moved_by(r.Bottom, iy)};
  ApplyClip();
}

void MetafileDevice::CombineClip(std::vector<TRect> rects, RegionMode mode, bool device_units) {
  if (rects.size() > kMaxClipRects) {
    over_budget_ = true;
    return;
  }
  // Region records given in reference-device pixels pass only through playback_, not through the
  // logical mapping and world transform.
  if (device_units) {
    // Reference-device pixels onto the canvas.
    for (TRect& r : rects) {
      const TPointF a = playback_.Apply({double(r.Left), double(r.Top)});
      const TPointF b = playback_.Apply({double(r.Right), double(r.Bottom)});
      const auto clampi = [](double v) { return static_cast<int>(std::clamp(std::round(v), -1e8, 1e8)); };
      // A mirroring playback transform can swap the corners, hence the min and max.
      r = {clampi(std::min(a.X, b.X)), clampi(std::min(a.Y, b.Y)), clampi(std::max(a.X, b.X)),
           clampi(std::max(a.Y, b.Y))};
    }
  }
  // Taken before the switch, though kCopy ignores it.
  std::vector<TRect> base = ClipBase();
  switch (mode) {
    case RegionMode::kCopy: SetClip(std::move(rects)); return;
    case RegionMode::kOr:
      // Union by concatenation: the rectangles may overlap.
      base.insert(base.end(), rects.begin(), rects.end());
      SetClip(std::move(base));
      return;
    case RegionMode::kDiff: SetClip(SubtractAll(std::move(base), rects)); return;
    // Exclusive or as (base minus rects) plus (rects minus base).
    case RegionMode::kXor: {
      std::vector<TRect> a = SubtractAll(base, rects);
      std::vector<TRect> b = SubtractAll(rects, base);
      a.insert(a.end(), b.begin(), b.end());
      SetClip(std::move(a));
      return;
    }
    case RegionMode::kAnd:
    default: {
      // The intersection can produce up to base.size() times rects.size() pieces, so that product
      // is bounded before any are made.
      if (base.size() * rects.size() > kMaxClipRects * 4) {
        over_budget_ = true;
        return;
      }
      std::vector<TRect> out;
      for (const TRect& a : base) {
        for (const TRect& b : rects) {
          const TRect r = IntersectRect(a, b);
          if (!r.IsEmpty()) out.push_back(r);
        }
      }
      SetClip(std::move(out));
      return;
    }
  }
}

// --- Paths -----------------------------------------------------------------------

void MetafileDevice::BeginPath() {
  // Starting a path discards any unfinished one.
  path_.clear();
  path_points_ = 0;
  in_path_ = true;
  figure_open_ = false;
}

void MetafileDevice::AbortPath() {
  path_.clear();
  path_points_ = 0;
  in_path_ = false;
  figure_open_ = false;
}

void MetafileDevice::CloseFigure() {
  // Only a figure still open is marked closed, so a second CloseFigure, or one after MoveTo,
  // changes nothing.
  if (in_path_ && figure_open_ && !path_.empty()) path_.back().Closed = true;
  figure_open_ = false;
}

void MetafileDevice::FillPath() {
  TFigureList figures;
  // Filling closes figures by itself, so the Closed flags are not passed. The points are moved
  // out, and AbortPath then empties path_ and leaves path mode.
  for (PathFigure& f : path_) figures.push_back(std::move(f.Points));
  FillAndStroke(figures, true, false, nullptr);
  AbortPath();
}

void MetafileDevice::StrokePath() {
  TFigureList figures;
  std::vector<bool> closed;
  for (PathFigure& f : path_) {
    figures.push_back(std::move(f.Points));
    closed.push_back(f.Closed);
  }
  // The Closed flags go along so that figures left open are stroked open.
  FillAndStroke(figures, false, true, &closed);
  AbortPath();
}

void MetafileDevice::StrokeAndFillPath() {
  TFigureList figures;
  for (PathFigure& f : path_) figures.push_back(std::move(f.Points));
  // Filling closes every figure, and so does the outline.
  FillAndStroke(figures, true, true, nullptr);
  AbortPath();
}

void MetafileDevice::SelectClipPath(RegionMode mode) {
  TFigureList figures;
  for (PathFigure& f : path_) figures.push_back(std::move(f.Points));
  AbortPath();
  // The path's pixels as rectangles: one per run, runs of equal extent on
  // consecutive rows merged (only the previous row's rectangles can grow).
  Charge(EstimateWork(figures, false));
  if (over_budget_) return;
  std::vector<TRect> rects;
  std::vector<size_t> previous, current;
  size_t cursor = 0;  // runs come left to right, so the match only moves right
  int current_row = 0;
  bool too_many = false;
  // Fill mode 2 selects winding. Each run (y, x0, x1) becomes a one-row rectangle ending at x1, or
  // extends the rectangle directly above it.
  Charge(ScanFigures(figures, dc_.FillMode == 2 ? fmWinding : fmAlternate, canvas_.ClipRect(),
                     [&](int y, int x0, int x1) {
                       if (too_many) return;
                       if (y != current_row) {
                         // Rows with no runs between them break the chain, so nothing merges
                         // across a gap.
                         previous = y == current_row + 1 ? std::move(current) : std::vector<size_t>{};
                         current.clear();
                         cursor = 0;
                         current_row = y;
                       }
                       while (cursor < previous.size() && rects[previous[cursor]].Left < x0) ++cursor;
                       if (cursor < previous.size()) {
                         TRect& r = rects[previous[cursor]];
                         if (r.Left == x0 && r.Right == x1) {
                           r.Bottom = y + 1;
                           current.push_back(previous[cursor++]);
                           return;
                         }
                       }
                       if (rects.size() >= kMaxClipRects) {
                         too_many = true;
                         return;
                       }
                       current.push_back(rects.size());
                       rects.push_back({x0, y, x1, y + 1});
                     }));
  if (too_many) {
    over_budget_ = true;
    return;
  }
  // The rectangles are already canvas pixels, hence device_units is false.
  CombineClip(std::move(rects), mode, false);
}

}  // namespace snaphook::gdi
