#pragma once
// VEzazaZeDare: the image view. It owns one picture (a bottom-up 24-bit or
// 1-bit TBitmap), maps it onto the client area of its window (zoom, view
// origin, centring, automatic zoom, scroll bars), renders it into a back
// buffer with the background styles, transparency and the delayed zoom
// filter, and lets the mouse, the wheel, the scroll bars and the keys drive
// it. The window itself is a ui::TWindowHost; without one the view keeps
// working on a 50 x 50 image area and never paints.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "imaging/core/types.h"
#include "imaging/processing/resample_filters.h"
#include "imaging/storage/iemask.h"
#include "imaging/storage/ieparams.h"
#include "imaging/view/ieview.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/drawdib.h"
#include "platform/ui/cursors.h"
#include "platform/ui/window_host.h"

namespace snaphook {

class VUdezaZeDE;
class TSelectGesture;

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

enum TIEBackgroundStyle : uint8_t {
  iebsSolid,
  iebsHorizontal,
  iebsVertical,
  iebsFDiagonal,
  iebsBDiagonal,
  iebsCross,
  iebsDiagCross,
  iebsChessboard,
  iebsDiagonals,
  iebsCropped,
  iebsCropShadow,
};

enum TIEMouseInteractItems : uint8_t {
  miZoom,
  miScroll,
  miSelect,
  miSelectPolygon,
  miSelectCircle,
  miSelectZoom,
  miSelectMagicWand,
  miSelectLasso,
};
using TIEMouseInteract = uint8_t;  // one bit per item
constexpr TIEMouseInteract MouseInteractOf(std::initializer_list<TIEMouseInteractItems> items) {
  TIEMouseInteract set = 0;
  for (TIEMouseInteractItems i : items) set |= static_cast<TIEMouseInteract>(1u << i);
  return set;
}
constexpr bool Has(TIEMouseInteract set, TIEMouseInteractItems item) {
  return (set >> item) & 1u;
}

enum TIESelectionOption : uint8_t {
  iesoAnimated = 1,
  iesoSizeable = 2,
  iesoMoveable = 4,
  iesoFilled = 8,
  iesoCutBorders = 16,
};
using TIESelectionOptions = uint8_t;

enum TIESelectionBase : uint8_t { iesbClientArea, iesbBitmap };

using TViewChangeEvent = std::function<void(toolkit::TObject* sender, int change)>;
using TIEZoomEvent = std::function<void(toolkit::TObject* sender, double& new_zoom)>;
using TIEMouseInResizingGripEvent = std::function<void(toolkit::TObject* sender, int grip)>;
using TKeyEvent = std::function<void(toolkit::TObject* sender, int& key, ui::TShiftState shift)>;

// The part of the picture shown at the last render.
struct TIESourceRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

class VEzazaZeDare : public TIEView, public ui::TWindowClient {
public:
  // Delay between overlay steps (selection animation, zoom-filter countdown).
  static constexpr int kOverlayInterval = 210;

  explicit VEzazaZeDare(toolkit::TComponent* owner = nullptr);
  ~VEzazaZeDare() override;

  // --- Window ----------------------------------------------------------
  // The window the view lives in (not owned); null detaches it.
  void SetHost(ui::TWindowHost* host);
  ui::TWindowHost* Host() const { return host_; }
  virtual bool HasParentWindow() const { return host_ != nullptr; }
  // While the form that holds the view is being loaded, geometry is not
  // computed and each resize makes the picture an empty one of the
  // control's size; ending the load runs Update.
  void SetLoading(bool loading);
  bool Loading() const { return loading_; }
  // Outer size of the control (105 x 105 without a window).
  int ControlWidth() const;
  int ControlHeight() const;
  virtual int ImageAreaWidth() const;
  virtual int ImageAreaHeight() const;

  // --- Picture ---------------------------------------------------------
  gdi::TBitmap* DisplayBitmap() override { return &bitmap_; }
  gdi::TBitmap& Bitmap() { return bitmap_; }
  const gdi::TBitmap& Bitmap() const { return bitmap_; }
  virtual bool IsEmpty() const;
  TIEMask* AlphaMask() override;
  void SetAlphaMask(TIEMask* mask) override;
  bool HasAlphaMask() const override { return alpha_ != nullptr; }
  void RemoveAlphaMask() override;
  TIEMask& SelectionMask() { return selection_mask_; }
  void ClearImage();
  // Null clears; a view copies picture, alpha, background and resolution;
  // a bitmap is copied when it is 24 or 1 bits, else drawn into a 24-bit one.
  void Assign(const VEzazaZeDare* source);
  void Assign(const gdi::TBitmap& source);
  // The I/O component that loads into this view, created on first use.
  VUdezaZeDE& IOComponent();

  // --- Properties ------------------------------------------------------
  void SetBackground(toolkit::TColor color) override;
  TScrollStyle ScrollBars() const { return scroll_bars_; }
  virtual void SetScrollBars(TScrollStyle style);
  bool Center() const { return center_; }
  void SetCenter(bool center);
  bool AutoFit() const { return auto_fit_; }
  void SetAutoFit(bool value);
  bool AutoShrink() const { return auto_shrink_; }
  void SetAutoShrink(bool value);
  bool AutoStretch() const { return auto_stretch_; }
  void SetAutoStretch(bool value);
  TIEBackgroundStyle BackgroundStyle() const { return background_style_; }
  void SetBackgroundStyle(TIEBackgroundStyle style);
  TResampleFilter ZoomFilter() const { return zoom_filter_; }
  void SetZoomFilter(TResampleFilter filter);
  bool DelayZoomFilter = true;
  bool EnableAlphaChannel() const { return enable_alpha_; }
  void SetEnableAlphaChannel(bool value);
  bool DoubleBuffer = true;  // stored only: drawing always goes through the back buffer
  TIEMouseInteract MouseInteract() const { return mouse_interact_; }
  virtual void SetMouseInteract(TIEMouseInteract value);
  int Cursor() const { return cursor_; }
  void SetCursor(int cursor_id);
  TIESelectionOptions SelectionOptions() const { return selection_options_; }
  void SetSelectionOptions(TIESelectionOptions options);
  TIESelectionBase SelectionBase = iesbClientArea;
  virtual void SetOnProgress(TIEProgressEvent handler);
  virtual TIEProgressEvent GetOnProgress() const { return on_progress_; }

  TIEScrollBarParams& HScrollBarParams() { return hscroll_params_; }
  TIEScrollBarParams& VScrollBarParams() { return vscroll_params_; }
  TIEMouseWheelParams& MouseWheelParams() { return wheel_params_; }

  TViewChangeEvent OnViewChange;
  toolkit::TNotifyEvent OnPaint;
  TIEZoomEvent OnZoomIn;
  TIEZoomEvent OnZoomOut;
  toolkit::TNotifyEvent OnSelectionChanging;
  toolkit::TNotifyEvent OnSelectionChange;
  toolkit::TNotifyEvent OnMouseInSel;
  TIEMouseInResizingGripEvent OnMouseInResizingGrip;
  toolkit::TNotifyEvent OnMouseEnter;
  toolkit::TNotifyEvent OnMouseLeave;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;

  // --- Geometry --------------------------------------------------------
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  int ViewOriginX() const { return view_origin_x_; }
  int ViewOriginY() const { return view_origin_y_; }
  void SetViewOrigin(int x, int y);
  void SetViewOriginX(int x);
  void SetViewOriginY(int y);
  void GetMaxViewOrigin(int& max_x, int& max_y) const;
  void ZoomAtPoint(int x, int y, double zoom);
  double ComputeFitZoom() const;
  void FitToClient();
  void Update() override;
  int ClientToBitmapX(int x) const;
  int ClientToBitmapY(int y) const;
  int BitmapToClientX(int x) const;
  int BitmapToClientY(int y) const;
  virtual void NotifyViewChange(int change);
  int OffsetX() const { return offset_x_; }
  int OffsetY() const { return offset_y_; }
  int VisibleWidth() const { return visible_width_; }
  int VisibleHeight() const { return visible_height_; }
  int ZoomedWidth() const { return zoomed_width_; }
  int ZoomedHeight() const { return zoomed_height_; }
  const TIESourceRect& SourceRect() const { return source_rect_; }
  int DrawWidth() const { return draw_width_; }
  int DrawHeight() const { return draw_height_; }
  double ScrollRatioX() const { return scroll_ratio_x_; }
  double ScrollRatioY() const { return scroll_ratio_y_; }

  // --- Painting --------------------------------------------------------
  void Paint();
  // The filter path: background and picture onto any canvas of the area's size.
  virtual void PaintTo(gdi::TCanvas& canvas);
  // The fast path into a 24-bit target whose row i is rows[i].
  virtual void RenderToBuffer(gdi::TBitmap& target, const std::vector<uint8_t*>& rows,
                              const gdi::TRect& update);
  const gdi::TBitmap& BackBuffer() const { return back_; }
  int FilterDelay() const { return filter_delay_; }
  int OverlayPause() const { return overlay_pause_; }

  // --- Selection -------------------------------------------------------
  bool Selected() const { return selection_exists_; }
  virtual void SelectRect(int x1, int y1, int x2, int y2, int mode);
  virtual void AddSelectionPoint(int x, int y);
  virtual void CommitSelection();
  void Deselect();
  virtual void ShiftDragAnchor(int dx, int dy);
  // Zooms and scrolls so that the selection's box fills the view, then
  // deselects; boxes under 2 x 2 picture pixels are ignored.
  void ZoomToSelection();
  const std::vector<TIEMaskPoint>& SelectionOutline() const { return outline_; }

  // --- Window messages (ui::TWindowClient) -------------------------------
  void WindowResized() override;
  void WindowPaint(const gdi::TRect& rect) override;
  void WindowMouseDown(ui::TMouseButton button, ui::TShiftState shift, int x, int y) override;
  void WindowMouseMove(ui::TShiftState shift, int x, int y) override;
  void WindowMouseUp(ui::TMouseButton button, ui::TShiftState shift, int x, int y) override;
  void WindowDoubleClick(ui::TShiftState shift, int x, int y) override;
  bool WindowMouseWheel(ui::TShiftState shift, int delta, int x, int y) override;
  void WindowKeyDown(int key, ui::TShiftState shift) override;
  void WindowKeyUp(int key, ui::TShiftState shift) override;
  bool WindowWantsKey(int key) override;
  void WindowScroll(ui::TScrollBarKind bar, ui::TScrollCode code, uint16_t position) override;
  void WindowTimer() override;
  void WindowFocusChanged(bool focused) override;
  void WindowMouseEnter() override;
  void WindowMouseLeave() override;
  void WindowHostDestroyed() override { host_ = nullptr; }

private:
  // The selection tools work on the interaction state below.
  friend class TSelectGesture;

  // Geometry (view_geometry.cpp).
  void ApplyZoom(double zoom);
  void AutoZoom();
  void FitMargins(int& mx, int& my) const;
  bool UpdateScrollBars();
  void UpdateScrollBar(ui::TScrollBarKind bar, int area, int max_origin, int origin,
                       double& ratio);
  void ArmDelayedFilter();
  void MoveScrollThumb(ui::TScrollBarKind bar);
  void UpdatePass();

  // Painting (view_paint.cpp, view_background.cpp, view_overlay.cpp).
  void RenderAndCopy(const gdi::TRect& rect);
  void ComputeSourceRect();
  void DrawPictureFiltered(gdi::TCanvas& canvas);
  void DrawFilledSelection(gdi::TCanvas& canvas);
  void RenderRow(uint8_t* target, int source_row, int first_col, int last_col,
                 const gdi::TRect& update, bool transparent);
  void OverlayStep(bool from_timer);
  void DrawOverlay(gdi::TCanvas& canvas);
  void DrawOutlinePolygons(gdi::TCanvas& canvas, int phase);
  void DrawGrips(gdi::TCanvas& canvas);
  bool OutlineIsRectangle() const;
  void PresentScreen(const gdi::TRect& rect);

  // Interaction (view_input.cpp).
  void ClampToPicture(int& x, int& y) const;
  void ScrollTo(ui::TScrollBarKind bar, int origin);
  void ShiftCursorRule(int key, bool down);
  void FinishPolygon();
  bool InteractionInProgress() const;
  // The gesture object of the selection tool in MouseInteract, or null.
  TSelectGesture* ActiveGesture();
  // A gesture whose pointer rests beyond the picture takes one more step.
  void AutoScrollTick();
  // The outline step of a rectangle between two points (no commit, no
  // paint); false when the rectangle is empty.
  bool RectOutlineStep(int x1, int y1, int x2, int y2, int mode, bool square);

  ui::TWindowHost* host_ = nullptr;
  bool destroying_ = false;
  bool loading_ = false;
  int update_depth_ = 0;

  gdi::TBitmap bitmap_;
  std::unique_ptr<TIEMask> alpha_;
  TIEMask selection_mask_;
  std::unique_ptr<VUdezaZeDE> io_;
  TIEProgressEvent on_progress_;

  TScrollStyle scroll_bars_ = ssNone;
  bool center_ = false;
  bool auto_fit_ = false;
  bool auto_shrink_ = false;
  bool auto_stretch_ = false;
  TIEBackgroundStyle background_style_ = iebsSolid;
  TResampleFilter zoom_filter_ = rfNone;
  TResampleFilter saved_zoom_filter_ = rfNone;
  bool enable_alpha_ = false;
  TIEMouseInteract mouse_interact_ = 0;
  int cursor_ = ui::crCross3;
  int view_cursor_ = ui::crCross3;
  TIESelectionOptions selection_options_ = iesoAnimated | iesoSizeable | iesoMoveable;
  TIEScrollBarParams hscroll_params_;
  TIEScrollBarParams vscroll_params_;
  TIEMouseWheelParams wheel_params_;

  double zoom_ = 100;
  double zoom_factor_ = 1;
  double inverse_zoom_ = 1;
  int view_origin_x_ = 0;
  int view_origin_y_ = 0;
  int zoomed_width_ = 0;
  int zoomed_height_ = 0;
  int visible_width_ = 0;
  int visible_height_ = 0;
  int offset_x_ = 0;
  int offset_y_ = 0;
  TIESourceRect source_rect_;
  int draw_width_ = 0;
  int draw_height_ = 0;
  double scroll_ratio_x_ = 1;
  double scroll_ratio_y_ = 1;
  int last_width_ = -1;
  int last_height_ = -1;

  gdi::TBitmap back_;
  std::vector<uint8_t*> back_rows_;
  std::vector<int> column_source_;  // per target column of the fast path
  gdi::TBitmap screen_;  // the back buffer plus the overlay, as presented
  gdi::TDrawDib draw_dib_;
  bool buffer_stale_ = true;
  bool full_repaint_ = true;
  gdi::TRect paint_rect_{};
  int filter_delay_ = 0;
  int overlay_pause_ = 0;

  // Interaction state.
  int press_x_ = 0;
  int press_y_ = 0;
  int press_origin_x_ = 0;
  int press_origin_y_ = 0;
  int last_x_ = 0;
  int last_y_ = 0;
  int current_x_ = 0;
  int current_y_ = 0;
  int saved_screen_cursor_ = ui::kDefaultCursor;
  bool dragging_ = false;
  // The press point as the message gave it: clicks compare against it.
  int raw_press_x_ = 0;
  int raw_press_y_ = 0;
  TIESelectionBase saved_selection_base_ = iesbClientArea;
  // The tool's gesture object, made again when the tool changes.
  std::unique_ptr<TSelectGesture> gesture_;
  int gesture_tool_ = -1;
  bool gesture_pressed_ = false;  // a left press reached the tool
  ui::TShiftState last_shift_ = 0;  // of the last move, for timer steps

  // Selection outline, in picture coordinates; sub-polygons are split by
  // separator points.
  std::vector<TIEMaskPoint> outline_;
  bool selection_exists_ = false;
  bool outline_shown_ = false;
  bool outline_animated_ = true;
  bool outline_sizeable_ = true;
  int outline_phase_ = 0;
  bool polygon_in_progress_ = false;
  bool lasso_ = false;  // the polygon gesture is a freehand lasso
  bool rect_gesture_ = false;
  bool circle_gesture_ = false;
  int grip_ = -1;        // the grip being dragged
  bool moving_ = false;  // the selection is being moved
  size_t press_outline_count_ = 0;
};

}  // namespace snaphook
