/*
 * Implements picture ownership, the property setters, rectangle and point selection and the
 * simpler window callbacks of the image view. Most setters store a field and call Update, and
 * picture changes also call ImageChange. Selection is kept in two forms: outline_, picture-space
 * points with separator points between sub-polygons, and selection_mask_, which CommitSelection
 * fills from the outline. Calls that change the selection mark the back buffer stale before the
 * next Paint.
 */
#include "imaging/view/RavadIvView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/io/RavadIvIO.h"
#include "imaging/view/view_math.h"
#include "imaging/view/view_select.h"

namespace snaphook {

VEzazaZeDare::VEzazaZeDare(toolkit::TComponent* owner) : TIEView(owner) {
  bitmap_.SetPixelFormat(gdi::pf24bit);
  back_.SetPixelFormat(gdi::pf24bit);
  screen_.SetPixelFormat(gdi::pf24bit);
  draw_dib_.Open();
  selection_mask_.Allocate(0, 0, 1);
}

// destroying_ is set first. The I/O component is then released before the DrawDib closes, and the
// host gets the same detach as in SetHost (timer off, client cleared).
VEzazaZeDare::~VEzazaZeDare() {
  destroying_ = true;
  io_.reset();
  draw_dib_.Close();
  if (host_ != nullptr) {
    host_->SetTimer(false, kOverlayInterval);
    host_->SetClient(nullptr);
  }
}

// The old host is detached before the new one receives this view as client and the current cursor.
// Update then recomputes the geometry, also when host is null.
void VEzazaZeDare::SetHost(ui::TWindowHost* host) {
  if (host_ != nullptr) {
    host_->SetTimer(false, kOverlayInterval);
    host_->SetClient(nullptr);
  }
  host_ = host;
  if (host_ != nullptr) {
    host_->SetClient(this);
    host_->SetCursor(cursor_);
  }
  Update();
}

// --- Picture -----------------------------------------------------------

TIEMask* VEzazaZeDare::AlphaMask() {
  // Created lazily at the picture's current size with every value set to 255.
  if (!alpha_) {
    alpha_ = std::make_unique<TIEMask>();
    alpha_->Allocate(bitmap_.Width(), bitmap_.Height(), 8);
    alpha_->Fill(255);
  }
  return alpha_.get();
}

void VEzazaZeDare::SetAlphaMask(TIEMask* mask) {
  // Passing the mask already held returns early, because reset would otherwise delete the very
  // mask being kept. Any other pointer, null included, replaces the old mask and deletes it.
  if (mask == alpha_.get()) return;
  alpha_.reset(mask);
}

void VEzazaZeDare::RemoveAlphaMask() { alpha_.reset(); }

void VEzazaZeDare::ClearImage() {
  gdi::TCanvas& canvas = bitmap_.Canvas();
  // The clip is reset so that the fill covers the whole picture whatever clip an earlier draw left
  // behind.
  canvas.ResetClip();
  canvas.Brush.Style = gdi::bsSolid;
  canvas.Brush.Color = Background();
  canvas.FillRect({0, 0, bitmap_.Width(), bitmap_.Height()});
  RemoveAlphaMask();
  Update();
}

// Null clears instead of copying, and self-assignment returns before bitmap_.Assign could read
// from itself. The alpha mask is deep-copied because each view owns its own. The background goes
// through TIEView::SetBackground to skip this class's override, so Update and ImageChange run only
// once, at the end.
void VEzazaZeDare::Assign(const VEzazaZeDare* source) {
  if (source == nullptr) {
    ClearImage();
    return;
  }
  if (source == this) return;
  bitmap_.Assign(source->bitmap_);
  if (source->alpha_) {
    auto copy = std::make_unique<TIEMask>();
    copy->Assign(source->alpha_.get());
    alpha_ = std::move(copy);
  } else {
    alpha_.reset();
  }
  TIEView::SetBackground(source->Background());
  SetDpi(source->DpiX(), source->DpiY());
  Update();
  ImageChange();
}

// Formats other than 24 and 1 bits are drawn into a 24-bit picture.
void VEzazaZeDare::Assign(const gdi::TBitmap& source) {
  if (source.PixelFormat() == gdi::pf24bit || source.PixelFormat() == gdi::pf1bit) {
    bitmap_.Assign(source);
  } else {
    // Pixels are converted one by one through the source's colour lookup. Each is stored blue,
    // green, red, so pixel x = 2 fills bytes 6, 7 and 8 of its row.
    bitmap_.SetPixelFormat(gdi::pf24bit);
    bitmap_.SetSize(source.Width(), source.Height());
    for (int y = 0; y < source.Height(); ++y) {
      uint8_t* row = bitmap_.ScanLine(y);
      for (int x = 0; x < source.Width(); ++x) {
        const int32_t rgb = toolkit::ColorToRGB(source.ValueToColor(source.PixelValue(x, y)));
        row[3 * x] = toolkit::GetBValue(rgb);
        row[3 * x + 1] = toolkit::GetGValue(rgb);
        row[3 * x + 2] = toolkit::GetRValue(rgb);
      }
    }
  }
  Update();
  ImageChange();
}

VUdezaZeDE& VEzazaZeDare::IOComponent() {
  // Created without an owner on first use and given the current progress handler. SetOnProgress
  // keeps the two in step afterwards.
  if (!io_) {
    io_ = std::make_unique<VUdezaZeDE>(nullptr);
    io_->SetAttachedRavadIv(this);
    io_->OnProgress = on_progress_;
  }
  return *io_;
}

void VEzazaZeDare::SetOnProgress(TIEProgressEvent handler) {
  on_progress_ = std::move(handler);
  if (io_) io_->OnProgress = on_progress_;
}

// --- Properties --------------------------------------------------------

void VEzazaZeDare::SetBackground(toolkit::TColor color) {
  TIEView::SetBackground(color);
  Update();
  ImageChange();
}

void VEzazaZeDare::SetScrollBars(TScrollStyle style) {
  scroll_bars_ = style;
  if (host_ != nullptr) {
    // Only bars the style excludes are hidden. For example, ssVertical hides the horizontal bar
    // and leaves the vertical one as it is.
    if (style != ssHorizontal && style != ssBoth) host_->ShowScrollBar(ui::sbHorizontal, false);
    if (style != ssVertical && style != ssBoth) host_->ShowScrollBar(ui::sbVertical, false);
  }
  Update();
}

void VEzazaZeDare::SetCenter(bool center) {
  if (center == center_) return;
  center_ = center;
  Update();
}

void VEzazaZeDare::SetAutoFit(bool value) {
  auto_fit_ = value;
  Update();
}

void VEzazaZeDare::SetAutoShrink(bool value) {
  auto_shrink_ = value;
  Update();
}

void VEzazaZeDare::SetAutoStretch(bool value) {
  auto_stretch_ = value;
  Update();
}

void VEzazaZeDare::SetBackgroundStyle(TIEBackgroundStyle style) {
  background_style_ = style;
  if (host_ != nullptr) host_->Invalidate();
  Update();
}

void VEzazaZeDare::SetZoomFilter(TResampleFilter filter) {
  // Records every requested filter, even when zoom_filter_ already matches.
  saved_zoom_filter_ = filter;
  if (filter == zoom_filter_) return;
  zoom_filter_ = filter;
  Update();
}

void VEzazaZeDare::SetEnableAlphaChannel(bool value) {
  enable_alpha_ = value;
  Update();
}

void VEzazaZeDare::SetCursor(int cursor_id) {
  // view_cursor_ keeps the chosen cursor so that Deselect can restore it.
  cursor_ = view_cursor_ = cursor_id;
  if (host_ != nullptr) host_->SetCursor(cursor_id);
}

void VEzazaZeDare::SetSelectionOptions(TIESelectionOptions options) {
  selection_options_ = options;
  outline_animated_ = (options & iesoAnimated) != 0;
  outline_sizeable_ = (options & iesoSizeable) != 0;
  Update();
}

// --- Selection ---------------------------------------------------------

void VEzazaZeDare::SelectRect(int x1, int y1, int x2, int y2, int mode) {
  if (!RectOutlineStep(x1, y1, x2, y2, mode, false)) return;
  CommitSelection();
  buffer_stale_ = true;
  Paint();
}

// The outline's corners are pixel corners: both ends are clamped to the
// picture's pixels and the far end then moves one past its pixel, so a
// rectangle dragged to the right or bottom edge keeps the last column and
// row. A square follows the vertical direction of the drag.
bool VEzazaZeDare::RectOutlineStep(int x1, int y1, int x2, int y2, int mode, bool square) {
  if (x1 == x2 || y1 == y2) return false;
  if (SelectionBase == iesbClientArea) {
    x1 = ClientToBitmapX(x1);
    y1 = ClientToBitmapY(y1);
    x2 = ClientToBitmapX(x2);
    y2 = ClientToBitmapY(y2);
  }
  selection_exists_ = true;
  // Mode 1 appends the new rectangle after a separator point when an outline exists. Any other
  // mode starts a new outline, and mode 0 also clears the mask so the old selection is dropped
  // rather than combined.
  if (mode == 1 && !outline_.empty()) {
    outline_.push_back({kPolygonSeparator, kPolygonSeparator});
  } else {
    outline_.clear();
  }
  if (mode == 0) selection_mask_.Clear();
  // Example: x1 = 10, y1 = 50, x2 = 30, y2 = 20 is an upward drag, so y2 becomes 50 - 20 = 30.
  if (square) y2 = y1 + (y2 >= y1 ? 1 : -1) * std::abs(x2 - x1);
  // On a 0 x 0 picture, the max with 0 keeps the clamp range valid, since std::clamp needs low <=
  // high.
  const int right = std::max(bitmap_.Width() - 1, 0);
  const int bottom = std::max(bitmap_.Height() - 1, 0);
  x1 = std::clamp(x1, 0, right);
  x2 = std::clamp(x2, 0, right);
  y1 = std::clamp(y1, 0, bottom);
  y2 = std::clamp(y2, 0, bottom);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Example: on a picture 100 wide, x1 = -5 and x2 = 200 clamp to 0 and 99. x2 then becomes 100,
  // so columns 0 to 99 are covered.
  ++x2;
  ++y2;
  outline_.insert(outline_.end(), {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
  outline_shown_ = true;
  return true;
}

void VEzazaZeDare::AddSelectionPoint(int x, int y) {
  if (SelectionBase == iesbClientArea) {
    x = ClientToBitmapX(x);
    y = ClientToBitmapY(y);
  }
  outline_.push_back({std::clamp(x, 0, std::max(bitmap_.Width() - 1, 0)),
                      std::clamp(y, 0, std::max(bitmap_.Height() - 1, 0))});
  selection_exists_ = true;
  outline_shown_ = true;
  // From the third point on, the mask is cleared and refilled from the whole outline, so the
  // polygon so far is selected after each point. With fewer points only the outline is shown.
  if (outline_.size() > 2) {
    selection_mask_.Clear();
    CommitSelection();
  }
  buffer_stale_ = true;
  Paint();
}

void VEzazaZeDare::CommitSelection() {
  // The outline is filled into the mask with value 1. If the mask then holds nothing, the
  // selection state is reset as though nothing had been selected.
  if (!outline_.empty()) {
    selection_mask_.FillPolygons(1, outline_.data(), static_cast<int32_t>(outline_.size()));
  }
  if (selection_mask_.IsEmpty()) {
    selection_exists_ = false;
    outline_.clear();
    outline_shown_ = false;
  }
}

void VEzazaZeDare::Deselect() {
  outline_shown_ = false;
  outline_.clear();
  selection_mask_.Clear();
  // Every gesture flag and the grip are cleared along with the outline and mask, so a deselect
  // during a drag leaves no tool half-active.
  polygon_in_progress_ = lasso_ = rect_gesture_ = circle_gesture_ = moving_ = false;
  grip_ = -1;
  selection_exists_ = false;
  cursor_ = view_cursor_;
  if (host_ != nullptr) {
    host_->SetCursor(cursor_);
    host_->Invalidate();
  }
  buffer_stale_ = true;
}

void VEzazaZeDare::ShiftDragAnchor(int dx, int dy) {
  last_x_ -= dx;
  last_y_ -= dy;
  current_x_ -= dx;
  current_y_ -= dy;
}

// --- Window messages ---------------------------------------------------

void VEzazaZeDare::SetLoading(bool loading) {
  loading_ = loading;
  // Ending a load runs Update to catch up on the geometry skipped while loading.
  if (!loading) Update();
}

void VEzazaZeDare::WindowResized() {
  if (loading_) {
    bitmap_.SetSize(ControlWidth(), ControlHeight());
    ClearImage();
    return;
  }
  Update();
}

void VEzazaZeDare::WindowPaint(const gdi::TRect& rect) {
  // paint_rect_ holds the damaged area only for the duration of this Paint. Paint calls from other
  // paths see it empty.
  paint_rect_ = rect;
  Paint();
  paint_rect_ = {};
}

void VEzazaZeDare::WindowFocusChanged(bool) {
  if (host_ != nullptr) host_->Invalidate();
}

void VEzazaZeDare::WindowMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void VEzazaZeDare::WindowMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

}  // namespace snaphook
