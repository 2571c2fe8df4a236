#pragma once
// The window services an image view needs, kept apart from any toolkit: a
// client area that shrinks when a scroll bar shows, two scroll bars with the
// platform's range/page/position semantics and 16-bit thumb positions,
// invalidation, a repeating timer, cursors by id, mouse capture, focus and
// key state. The view implements TWindowClient to receive the window's
// messages; THeadlessWindowHost (tests, screenshots) and the Qt widget
// (qt_view_widget.h) implement TWindowHost.

#include <cstdint>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"

namespace snaphook::ui {

enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };

// Scroll requests with the platform's codes.
enum TScrollCode : uint8_t {
  scLineUp = 0,
  scLineDown = 1,
  scPageUp = 2,
  scPageDown = 3,
  scThumbPosition = 4,
  scThumbTrack = 5,
  scTop = 6,
  scBottom = 7,
  scEndScroll = 8,
};

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Modifier state of a message, the platform's TShiftState bits.
enum TShiftFlag : uint8_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
};
using TShiftState = uint8_t;

// Virtual key codes the view cares about (the platform's values).
inline constexpr int kVkShift = 16;
inline constexpr int kVkMenu = 18;  // Alt
inline constexpr int kVkPrior = 33;
inline constexpr int kVkNext = 34;
inline constexpr int kVkEnd = 35;
inline constexpr int kVkHome = 36;
inline constexpr int kVkLeft = 37;
inline constexpr int kVkUp = 38;
inline constexpr int kVkRight = 39;
inline constexpr int kVkDown = 40;

// Cursor id 0 is the platform's default arrow; the view's cursors use their
// own ids (1778..1795).
inline constexpr int kDefaultCursor = 0;
inline constexpr int kHourglassCursor = -11;

// The messages a window delivers to its view.
class TWindowClient {
public:
  virtual ~TWindowClient() = default;
  virtual void WindowResized() = 0;
  // `rect` is the platform's invalid rectangle.
  virtual void WindowPaint(const gdi::TRect& rect) = 0;
  virtual void WindowMouseDown(TMouseButton button, TShiftState shift, int x, int y) = 0;
  virtual void WindowMouseMove(TShiftState shift, int x, int y) = 0;
  virtual void WindowMouseUp(TMouseButton button, TShiftState shift, int x, int y) = 0;
  virtual void WindowDoubleClick(TShiftState shift, int x, int y) = 0;
  // `delta` in the platform's units (120 per notch, positive = forward);
  // (x, y) in screen coordinates as the platform sends them. True when handled.
  virtual bool WindowMouseWheel(TShiftState shift, int delta, int x, int y) = 0;
  virtual void WindowKeyDown(int key, TShiftState shift) = 0;
  virtual void WindowKeyUp(int key, TShiftState shift) = 0;
  // True when the view takes `key` for itself instead of letting it move the focus.
  virtual bool WindowWantsKey(int key) = 0;
  // `position` is the 16-bit thumb position of the message.
  virtual void WindowScroll(TScrollBarKind bar, TScrollCode code, uint16_t position) = 0;
  virtual void WindowTimer() = 0;
  virtual void WindowFocusChanged(bool focused) = 0;
  virtual void WindowMouseEnter() = 0;
  virtual void WindowMouseLeave() = 0;
  // The window is going away; the client must not call it any more.
  virtual void WindowHostDestroyed() {}
};

class TWindowHost {
public:
  virtual ~TWindowHost() = default;

  virtual void SetClient(TWindowClient* client) = 0;

  // Outer size of the control, and the client area inside it (less the
  // border and any scroll bar that shows).
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;

  // Range 0..65535, page and position as the platform's scroll-info calls.
  virtual void SetScrollRange(TScrollBarKind bar, int min, int max, bool redraw) = 0;
  virtual void SetScrollPage(TScrollBarKind bar, int page, bool redraw) = 0;
  virtual void SetScrollPosition(TScrollBarKind bar, int position, bool redraw) = 0;
  virtual int ScrollPosition(TScrollBarKind bar) const = 0;
  virtual void ShowScrollBar(TScrollBarKind bar, bool show) = 0;
  virtual bool ScrollBarVisible(TScrollBarKind bar) const = 0;

  // Schedules a paint of the whole client area; the client's WindowPaint
  // runs later (or at once for a headless host).
  virtual void Invalidate() = 0;
  // Shows the rectangle `rect` of `buffer` (the size of the client area) at
  // the same place in the window.
  virtual void Present(const gdi::TBitmap& buffer, const gdi::TRect& rect) = 0;

  // A repeating timer that calls the client's WindowTimer.
  virtual void SetTimer(bool enabled, int interval_ms) = 0;
  virtual bool TimerEnabled() const = 0;

  // The cursor shown over the window, and the screen cursor that overrides
  // every window's (kDefaultCursor = none).
  virtual void SetCursor(int cursor_id) = 0;
  virtual int ScreenCursor() const = 0;
  virtual void SetScreenCursor(int cursor_id) = 0;

  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual bool HasCapture() const = 0;
  virtual bool CanFocus() const = 0;
  virtual void SetFocus() = 0;
  virtual bool KeyDown(int key) const = 0;
  // The pointer in client coordinates; and screen-to-client conversion.
  virtual void PointerPosition(int& x, int& y) const = 0;
  virtual void ScreenToClient(int& x, int& y) const = 0;
};

}  // namespace snaphook::ui
