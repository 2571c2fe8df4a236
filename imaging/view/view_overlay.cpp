// The overlay over the presented picture: selection outlines with their
// marching-ants phase, the resize grips, and the countdowns of the delayed
// zoom filter that run on each overlay step.
#include <algorithm>
#include <cstring>

#include "imaging/view/RavadIvView.h"
#include "imaging/view/view_math.h"

namespace snaphook {

namespace {

// Grips are squares of 2 × 5 = 10 pixels centred on their points.
constexpr int kGripHalfSize = 5;

bool IsSeparator(const TIEMaskPoint& p) { return p.x == kPolygonSeparator; }

}  // namespace

bool VEzazaZeDare::InteractionInProgress() const {
  return dragging_ || rect_gesture_ || circle_gesture_ || polygon_in_progress_;
}

// True for exactly four points whose edges alternate horizontal and vertical, starting with a
// horizontal edge from point 0 to point 1.
bool VEzazaZeDare::OutlineIsRectangle() const {
  if (outline_.size() != 4) return false;
  const TIEMaskPoint* p = outline_.data();
  return p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
}

void VEzazaZeDare::PresentScreen(const gdi::TRect& rect) {
  if (host_ == nullptr) return;
  // With no outline shown, the back buffer goes straight to the host for just the given rectangle.
  if (!outline_shown_) {
    host_->Present(back_, rect);
    return;
  }
  // Otherwise the whole back buffer is copied into screen_, which is resized to match whenever the
  // sizes differ. The overlay is drawn on the copy, so the back buffer stays free of it.
  if (screen_.Width() != back_.Width() || screen_.Height() != back_.Height()) {
    screen_.SetPixelFormat(gdi::pf24bit);
    screen_.SetSize(back_.Width(), back_.Height());
  }
  if (back_.Bits() != nullptr) {
    std::memcpy(screen_.Bits(), back_.Bits(),
                static_cast<size_t>(back_.RowStride()) * static_cast<size_t>(back_.Height()));
  }
  if (PaintLockCount() == 0) DrawOverlay(screen_.Canvas());
  host_->Present(screen_, {0, 0, screen_.Width(), screen_.Height()});
}

void VEzazaZeDare::DrawOverlay(gdi::TCanvas& canvas) {
  // During interaction, or with an empty mask, the outline polygons are drawn. Otherwise the mask
  // draws its own outline, but only once the overlay pause has run out.
  if (selection_mask_.IsEmpty() || InteractionInProgress()) {
    DrawOutlinePolygons(canvas, outline_phase_);
  } else if (overlay_pause_ == 0) {
    ComputeSourceRect();
    const TIESourceRect& s = source_rect_;
    selection_mask_.DrawOutline(canvas, offset_x_, offset_y_, toolkit::clBlack, toolkit::clWhite,
                                outline_phase_, s.x, s.y, s.w, s.h, draw_width_, draw_height_);
  }
  if ((selection_options_ & iesoSizeable) != 0 && OutlineIsRectangle() && !circle_gesture_) {
    DrawGrips(canvas);
  }
}

// Picture points to client positions the way the overlay always has: through
// the origin rounded to whole picture pixels.
void VEzazaZeDare::DrawOutlinePolygons(gdi::TCanvas& canvas, int phase) {
  // The picture-to-zoomed scale: 1000 pixels shown 500 wide gives 2. An empty zoomed width uses 1.
  const double s = zoomed_width_ < 1 ? 1.0 : static_cast<double>(bitmap_.Width()) / zoomed_width_;
  const double gx = RoundEven(-view_origin_x_ * s);
  const double gy = RoundEven(-view_origin_y_ * s);
  auto cx = [&](const TIEMaskPoint& p) { return RoundInt(zoom_factor_ * (gx + p.x)) + offset_x_; };
  auto cy = [&](const TIEMaskPoint& p) { return RoundInt(zoom_factor_ * (gy + p.y)) + offset_y_; };
  // Marching ants: the phase counts drawn pixels modulo 6, with 0–2 black and 3–5 white. It
  // carries on across segments so the pattern stays continuous.
  int p = phase;
  auto segment = [&](const TIEMaskPoint& a, const TIEMaskPoint& b) {
    gdi::LineDDA(cx(a), cy(a), cx(b), cy(b), [&](int x, int y) {
      canvas.PlotColor(x, y, p <= 2 ? toolkit::clBlack : toolkit::clWhite, gdi::cmSrcCopy);
      p = (p + 1) % 6;
    });
  };
  // The outline holds polygons split by separator points. Each polygon is closed from its last
  // point to its first, except the last one while a polygon is still in progress.
  size_t first = 0;
  for (size_t i = 0; i < outline_.size(); ++i) {
    if (IsSeparator(outline_[i])) {
      if (i > first) segment(outline_[i - 1], outline_[first]);
      first = i + 1;
      continue;
    }
    if (i + 1 < outline_.size() && !IsSeparator(outline_[i + 1])) segment(outline_[i], outline_[i + 1]);
  }
  if (!polygon_in_progress_ && first < outline_.size()) segment(outline_.back(), outline_[first]);
}

void VEzazaZeDare::DrawGrips(gdi::TCanvas& canvas) {
  canvas.Pen.Color = toolkit::clBlack;
  canvas.Pen.Style = gdi::psSolid;
  canvas.Pen.Mode = gdi::cmSrcCopy;
  canvas.Brush.Color = toolkit::clWhite;
  canvas.Brush.Style = gdi::bsSolid;
  int xs[8];
  int ys[8];
  for (int k = 0; k < 4; ++k) {
    xs[k] = BitmapToClientX(outline_[k].x);
    ys[k] = BitmapToClientY(outline_[k].y);
  }
  // The grips sit on the bounding box of the four outline points: its corners plus the midpoints
  // of its edges.
  const int left = *std::min_element(xs, xs + 4);
  const int right = *std::max_element(xs, xs + 4);
  const int top = *std::min_element(ys, ys + 4);
  const int bottom = *std::max_element(ys, ys + 4);
  const int mid_x = (left + right) / 2;
  const int mid_y = (top + bottom) / 2;
  const int extra_x[4] = {mid_x, mid_x, left, right};
  const int extra_y[4] = {top, bottom, mid_y, mid_y};
  for (int k = 0; k < 4; ++k) {
    xs[4 + k] = extra_x[k];
    ys[4 + k] = extra_y[k];
  }
  for (int k = 0; k < 8; ++k) {
    canvas.Rectangle(xs[k] - kGripHalfSize, ys[k] - kGripHalfSize, xs[k] + kGripHalfSize,
                     ys[k] + kGripHalfSize);
  }
}

void VEzazaZeDare::OverlayStep(bool from_timer) {
  if (host_ == nullptr) return;
  if (outline_shown_) {
    // Only timer ticks advance the phase, and never during an interaction.
    if (outline_animated_ && from_timer && !InteractionInProgress()) {
      outline_phase_ = (outline_phase_ + 1) % 6;
    }
    if (from_timer && PaintLockCount() == 0 && back_.Width() > 0) {
      PresentScreen({0, 0, back_.Width(), back_.Height()});
    }
  }
  // The timer runs only while something still has to happen.
  const bool animating = outline_shown_ && outline_animated_;
  // The timer is stopped once no countdown is left and nothing animates.
  host_->SetTimer(filter_delay_ > 0 || overlay_pause_ > 0 || animating, kOverlayInterval);
  if (overlay_pause_ > 0) --overlay_pause_;
  // ArmDelayedFilter sets the countdown to 2, so the second step calls Update, which marks the
  // whole view for repaint.
  if (filter_delay_ > 0 && --filter_delay_ == 0) Update();
}

void VEzazaZeDare::WindowTimer() {
  // The auto-scroll tick runs before the overlay step on every timer tick.
  AutoScrollTick();
  OverlayStep(true);
}

}  // namespace snaphook
