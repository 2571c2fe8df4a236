// How the picture maps onto the client area: zoom, view origin, centring,
// automatic zoom, scroll bars and the coordinate conversions.
#include <algorithm>
#include <cmath>

#include "imaging/view/RavadIvView.h"
#include "imaging/view/view_math.h"

namespace snaphook {

// Without a host, these sizes fall back to fixed values: 105 for the control and 50 for the image
// area.
int VEzazaZeDare::ControlWidth() const { return host_ ? host_->Width() : 105; }
int VEzazaZeDare::ControlHeight() const { return host_ ? host_->Height() : 105; }
int VEzazaZeDare::ImageAreaWidth() const { return host_ ? host_->ClientWidth() : 50; }
int VEzazaZeDare::ImageAreaHeight() const { return host_ ? host_->ClientHeight() : 50; }

// True only when both sides are below 2 pixels, so a 1×100 picture does not count as empty.
bool VEzazaZeDare::IsEmpty() const { return bitmap_.Width() < 2 && bitmap_.Height() < 2; }

// The zoom is a percentage, and the factor and its inverse are both cached. Callers keep the zoom
// positive: SetZoom rejects values of zero or less, and AutoZoom raises its result to at least 1.
void VEzazaZeDare::ApplyZoom(double zoom) {
  zoom_ = zoom;
  zoom_factor_ = zoom / 100;
  inverse_zoom_ = 100 / zoom;
}

void VEzazaZeDare::GetMaxViewOrigin(int& max_x, int& max_y) const {
  // Adds half a pixel before scaling. A picture 1000 wide at 50% gives trunc(500.25) = 500, so an
  // area 400 wide allows a maximum origin of 100.
  const int w = TruncInt((bitmap_.Width() + 0.5) * zoom_factor_);
  const int h = TruncInt((bitmap_.Height() + 0.5) * zoom_factor_);
  max_x = max_y = 0;
  if (w < 1 || h < 1) return;
  max_x = w - ImageAreaWidth();
  max_y = h - ImageAreaHeight();
  // A limit that converts back to picture column or row 0 counts as no scrolling at all.
  if (max_x < 0 || ClientToBitmapX(max_x) == 0) max_x = 0;
  if (max_y < 0 || ClientToBitmapY(max_y) == 0) max_y = 0;
  // The control size decides this case, not the image area. A picture that fits inside the whole
  // control never scrolls, even when scroll bars narrow the client area.
  if (ControlWidth() >= w && ControlHeight() >= h) max_x = max_y = 0;
}

// Unless the zoom leaves 100 %, a filtered view stays filtered; otherwise
// the next paints draw unfiltered until the countdown ends.
void VEzazaZeDare::ArmDelayedFilter() {
  if (DelayZoomFilter && zoom_filter_ != rfNone && zoom_ != 100) filter_delay_ = 2;
  // DrawOverlay skips the mask outline while this pause is above zero, and OverlayStep counts it
  // down once per step.
  overlay_pause_ = 2;
}

void VEzazaZeDare::SetZoom(double zoom) {
  // Zero, negative, NaN, infinite or unchanged zooms return before anything is repainted.
  if (!(zoom > 0) || !std::isfinite(zoom) || zoom == zoom_) return;
  ArmDelayedFilter();
  BeginPaintLock();
  // Keeps the picture point at the centre of the image area fixed. The centre is converted to
  // picture units under the old zoom and put back at the centre under the new one. For example,
  // with centre 200, origin 0, and zoom going from 100 to 200, the new origin is 200 · 2 − 200 =
  // 200.
  const unsigned cx = static_cast<unsigned>(ImageAreaWidth()) / 2;
  const unsigned cy = static_cast<unsigned>(ImageAreaHeight()) / 2;
  const double px = RoundEven((cx + view_origin_x_ - offset_x_) * inverse_zoom_);
  const double py = RoundEven((cy + view_origin_y_ - offset_y_) * inverse_zoom_);
  ApplyZoom(zoom);
  int max_x = 0;
  int max_y = 0;
  GetMaxViewOrigin(max_x, max_y);
  view_origin_x_ = std::clamp(TruncInt(px * zoom / 100 - cx), 0, max_x);
  view_origin_y_ = std::clamp(TruncInt(py * zoom / 100 - cy), 0, max_y);
  // The layout is updated under a paint lock both before and after the paint. Change code 1 goes
  // with zoom changes; code 0 goes with moves of the origin.
  Update();
  EndPaintLockQuiet();
  Paint();
  BeginPaintLock();
  Update();
  EndPaintLockQuiet();
  NotifyViewChange(1);
}

// Acts only on bars the view manages. It divides by the ratio that UpdateScrollBar set, so the
// thumb lands on the same 0–65535 scale.
void VEzazaZeDare::MoveScrollThumb(ui::TScrollBarKind bar) {
  if (host_ == nullptr) return;
  const bool horizontal = bar == ui::sbHorizontal;
  const bool managed = horizontal ? (scroll_bars_ == ssHorizontal || scroll_bars_ == ssBoth)
                                  : (scroll_bars_ == ssVertical || scroll_bars_ == ssBoth);
  if (!managed) return;
  const double ratio = horizontal ? scroll_ratio_x_ : scroll_ratio_y_;
  const int origin = horizontal ? view_origin_x_ : view_origin_y_;
  host_->SetScrollPosition(bar, TruncInt(origin / ratio), true);
}

void VEzazaZeDare::SetViewOrigin(int x, int y) {
  // The first test skips a request that is already current. The second test catches a request that
  // clamps back onto the current origin. Only the axes that actually moved get their thumbs
  // updated.
  if (x == view_origin_x_ && y == view_origin_y_) return;
  int max_x = 0;
  int max_y = 0;
  GetMaxViewOrigin(max_x, max_y);
  x = std::clamp(x, 0, max_x);
  y = std::clamp(y, 0, max_y);
  if (x == view_origin_x_ && y == view_origin_y_) return;
  const bool moved_x = x != view_origin_x_;
  const bool moved_y = y != view_origin_y_;
  view_origin_x_ = x;
  view_origin_y_ = y;
  ArmDelayedFilter();
  buffer_stale_ = full_repaint_ = true;
  Paint();
  NotifyViewChange(0);
  if (moved_x) MoveScrollThumb(ui::sbHorizontal);
  if (moved_y) MoveScrollThumb(ui::sbVertical);
}

void VEzazaZeDare::SetViewOriginX(int x) {
  // Unlike SetViewOrigin, only the raw value is compared here. An out-of-range request that clamps
  // to the current origin still repaints and notifies.
  if (x == view_origin_x_) return;
  int max_x = 0;
  int max_y = 0;
  GetMaxViewOrigin(max_x, max_y);
  view_origin_x_ = std::clamp(x, 0, max_x);
  ArmDelayedFilter();
  buffer_stale_ = full_repaint_ = true;
  Paint();
  NotifyViewChange(0);
  MoveScrollThumb(ui::sbHorizontal);
}

void VEzazaZeDare::SetViewOriginY(int y) {
  if (y == view_origin_y_) return;
  int max_x = 0;
  int max_y = 0;
  GetMaxViewOrigin(max_x, max_y);
  view_origin_y_ = std::clamp(y, 0, max_y);
  ArmDelayedFilter();
  buffer_stale_ = full_repaint_ = true;
  Paint();
  NotifyViewChange(0);
  MoveScrollThumb(ui::sbVertical);
}

// Reads the picture point under (x, y) before zooming, then centres that point in the image area.
// For example, picture column 300 at zoom 200 in an area 400 wide gives origin 600 − 200 = 400.
// The outer lock brackets both steps.
void VEzazaZeDare::ZoomAtPoint(int x, int y, double zoom) {
  BeginPaintLock();
  const int px = ClientToBitmapX(x);
  const int py = ClientToBitmapY(y);
  SetZoom(zoom);
  SetViewOrigin(TruncInt(px * zoom_ / 100 - ImageAreaWidth() / 2),
                TruncInt(py * zoom_ / 100 - ImageAreaHeight() / 2));
  EndPaintLock();
}

// Gives the free space to keep on each side when fitting: the edge size for iebsCropped, 5 pixels
// for iebsCropShadow, and none for other styles.
void VEzazaZeDare::FitMargins(int& mx, int& my) const {
  mx = my = 0;
  if (background_style_ == iebsCropped) {
    mx = gdi::kEdgeWidth;
    my = gdi::kEdgeHeight;
  } else if (background_style_ == iebsCropShadow) {
    mx = my = 5;
  }
}

double VEzazaZeDare::ComputeFitZoom() const {
  int mx = 0;
  int my = 0;
  FitMargins(mx, my);
  // Takes the smaller zoom of the two axes. A 1600×600 picture in an 800×600 control gives
  // min(800/16, 600/6) = 50. A zero-sized side divides by zero and yields infinity for that axis.
  return std::min((ControlWidth() - 2.0 * mx) / (bitmap_.Width() / 100.0),
                  (ControlHeight() - 2.0 * my) / (bitmap_.Height() / 100.0));
}

void VEzazaZeDare::FitToClient() {
  if (bitmap_.Width() != 0 && bitmap_.Height() != 0) SetZoom(ComputeFitZoom());
}

int VEzazaZeDare::ClientToBitmapX(int x) const {
  // Removes the centring offset first, then truncates toward zero. BitmapToClient rounds instead,
  // so a round trip can differ by one pixel.
  return TruncInt((x - offset_x_) * inverse_zoom_ + source_rect_.x);
}

int VEzazaZeDare::ClientToBitmapY(int y) const {
  return TruncInt((y - offset_y_) * inverse_zoom_ + source_rect_.y);
}

int VEzazaZeDare::BitmapToClientX(int x) const {
  // The origin is first turned into whole picture pixels, rounded to even, so client positions
  // move in steps of whole picture pixels.
  return RoundInt((RoundEven(-view_origin_x_ * inverse_zoom_) + x) * zoom_factor_ + offset_x_);
}

int VEzazaZeDare::BitmapToClientY(int y) const {
  return RoundInt((RoundEven(-view_origin_y_ * inverse_zoom_) + y) * zoom_factor_ + offset_y_);
}

void VEzazaZeDare::NotifyViewChange(int change) {
  if (OnViewChange) OnViewChange(this, change);
}

// Which axis decides the fit, and whether the automatic-zoom flags allow
// fitting along it; a picture that cannot be measured stays at 100 %.
void VEzazaZeDare::AutoZoom() {
  const int bw = bitmap_.Width();
  const int bh = bitmap_.Height();
  double zoom = 100;
  if (!(bw < 2 && bh < 2)) {
    int mx = 0;
    int my = 0;
    FitMargins(mx, my);
    const int aw = ImageAreaWidth() - 2 * mx;
    const int ah = ImageAreaHeight() - 2 * my;
    if (aw > 0 && ah > 0) {
      // With a 1000×500 picture in a 500×500 area, 2 > 1, so width decides. The picture is larger
      // than the area, so the fit needs auto_shrink_ or auto_fit_.
      const bool width_dominates = static_cast<double>(bw) / aw > static_cast<double>(bh) / ah;
      const bool larger = width_dominates ? bw > aw : bh > ah;
      const bool allowed = larger ? (auto_shrink_ || auto_fit_) : (auto_stretch_ || auto_fit_);
      if (allowed) {
        zoom = ComputeFitZoom();
        if (!std::isfinite(zoom)) zoom = 100;
      }
    }
  }
  ApplyZoom(std::max(zoom, 1.0));
  NotifyViewChange(1);
}

// The bar range is always 0–65535, and the ratio converts pixels to bar units. With area 400 and
// maximum origin 600, the ratio is 1000/65536 and the page is 26214. An origin of 300 puts the
// thumb at 19660. A hidden bar keeps its old ratio.
void VEzazaZeDare::UpdateScrollBar(ui::TScrollBarKind bar, int area, int max_origin, int origin,
                                   double& ratio) {
  if (max_origin < 1) {
    host_->ShowScrollBar(bar, false);
    return;
  }
  ratio = (area + max_origin) / 65536.0;
  host_->SetScrollRange(bar, 0, 65535, false);
  host_->SetScrollPage(bar, TruncInt(area / ratio), true);
  host_->SetScrollPosition(bar, TruncInt(origin / ratio), false);
  host_->ShowScrollBar(bar, true);
}

// Returns true when showing or hiding a bar changed the image area.
bool VEzazaZeDare::UpdateScrollBars() {
  if (host_ == nullptr) return false;
  const int area_w = ImageAreaWidth();
  const int area_h = ImageAreaHeight();
  int max_x = 0;
  int max_y = 0;
  GetMaxViewOrigin(max_x, max_y);
  if (scroll_bars_ == ssHorizontal || scroll_bars_ == ssBoth) {
    UpdateScrollBar(ui::sbHorizontal, area_w, max_x, view_origin_x_, scroll_ratio_x_);
  }
  if (scroll_bars_ == ssVertical || scroll_bars_ == ssBoth) {
    UpdateScrollBar(ui::sbVertical, area_h, max_y, view_origin_y_, scroll_ratio_y_);
  }
  // Showing or hiding a bar changes the client size, which is measured again here.
  return area_w != ImageAreaWidth() || area_h != ImageAreaHeight();
}

void VEzazaZeDare::UpdatePass() {
  const int bw = bitmap_.Width();
  const int bh = bitmap_.Height();
  // Auto zoom runs first, so the maximum origin computed below already uses the new zoom.
  if ((auto_fit_ || auto_shrink_ || auto_stretch_) && bw != 0 && bh != 0) AutoZoom();
  // A new picture size drops the selection and reallocates the 1-bit mask. An alpha plane of a
  // different size is reallocated at 8 bits and filled with 255.
  if (bw != last_width_ || bh != last_height_) {
    last_width_ = bw;
    last_height_ = bh;
    if (selection_exists_) Deselect();
    selection_mask_.Allocate(bw, bh, 1);
    if (alpha_ && (alpha_->Width() != bw || alpha_->Height() != bh)) {
      alpha_->Allocate(bw, bh, 8);
      alpha_->Fill(255);
    }
  }
  int max_x = 0;
  int max_y = 0;
  GetMaxViewOrigin(max_x, max_y);
  bool lowered = false;
  // The origin is only lowered here, never raised. Listeners hear about it only when it actually
  // moved.
  if (view_origin_x_ > max_x) {
    view_origin_x_ = max_x;
    lowered = true;
  }
  if (view_origin_y_ > max_y) {
    view_origin_y_ = max_y;
    lowered = true;
  }
  if (lowered) NotifyViewChange(0);
}

void VEzazaZeDare::Update() {
  if (destroying_ || loading_) return;
  // A bar that appears can make the next pass hide it again; a few passes
  // settle every case without looping for ever.
  for (int pass = 0; pass < 4; ++pass) {
    UpdatePass();
    if (!UpdateScrollBars()) break;
  }
  // These sizes round, while GetMaxViewOrigin truncates after adding half a pixel, so the two can
  // differ by a pixel.
  zoomed_width_ = RoundInt(bitmap_.Width() * zoom_factor_);
  zoomed_height_ = RoundInt(bitmap_.Height() * zoom_factor_);
  offset_x_ = offset_y_ = 0;
  visible_width_ = std::min(zoomed_width_, ImageAreaWidth());
  visible_height_ = std::min(zoomed_height_, ImageAreaHeight());
  if (center_) {
    // Centres a picture smaller than the area. A zoomed width of 300 in an area of 500 gives
    // offset 100.
    if (visible_width_ < ImageAreaWidth()) offset_x_ = (ImageAreaWidth() - visible_width_) >> 1;
    if (visible_height_ < ImageAreaHeight())
      offset_y_ = (ImageAreaHeight() - visible_height_) >> 1;
  }
  // Marks the buffer stale and asks for a full repaint after every layout change.
  buffer_stale_ = full_repaint_ = true;
  if (host_ != nullptr) host_->Invalidate();
}

}  // namespace snaphook
