/*
 * Adapts a Qt widget to the platform's window-host interface. It owns two child scroll bars and a
 * timer, keeps the presented pixels in a QImage, and turns Qt's mouse, wheel, key, focus, resize,
 * paint and slider events into the client's Window* calls. The scroll bars translate between the
 * platform's min..max range with a page and Qt's range, which ends at the last reachable position.
 * To do this, each bar's platform maximum and page are stored so either setter can recompute Qt's
 * maximum. For painting, Invalidate flags a client paint, paintEvent runs it while painting_ is
 * set so the client's Present only fills the image, and paintEvent then draws the image.
 */
#include "platform/ui/qt_view_widget.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>

#include "platform/ui/cursors.h"

namespace snaphook::ui {

namespace {

// The lookup in CursorShapeOf is linear, and the first entry with a matching id wins.
struct CursorEntry {
  int id;
  Qt::CursorShape shape;
};

// Qt has no magnifier, pen or eraser shapes; those take the nearest standard one.
constexpr CursorEntry kCursorShapes[] = {
    {kDefaultCursor, Qt::ArrowCursor},   {kHourglassCursor, Qt::WaitCursor},
    {crZoomOut, Qt::PointingHandCursor}, {crZoomIn, Qt::PointingHandCursor},
    {crCross, Qt::CrossCursor},          {crEraser, Qt::ArrowCursor},
    {crHand, Qt::ClosedHandCursor},      {crPen, Qt::CrossCursor},
    {crCross1, Qt::CrossCursor},         {crCross3, Qt::CrossCursor},
    {crMoveDiag2, Qt::SizeFDiagCursor},  {crMoveY, Qt::SizeVerCursor},
    {crMoveDiag1, Qt::SizeBDiagCursor},  {crMoveX, Qt::SizeHorCursor},
    {crMove, Qt::SizeAllCursor},         {crCross3Plus, Qt::CrossCursor},
    {crCross3Minus, Qt::CrossCursor},    {crCross2, Qt::CrossCursor},
    {crCross2Plus, Qt::CrossCursor},     {crCross2Minus, Qt::CrossCursor},
};

// Covers keys that are not letters or digits; VirtualKeyOf computes those from their ranges.
struct KeyEntry {
  int qt_key;
  int vk;
};

constexpr KeyEntry kKeys[] = {
    {Qt::Key_Shift, kVkShift}, {Qt::Key_Alt, kVkMenu},   {Qt::Key_PageUp, kVkPrior},
    {Qt::Key_PageDown, kVkNext}, {Qt::Key_End, kVkEnd},  {Qt::Key_Home, kVkHome},
    {Qt::Key_Left, kVkLeft},   {Qt::Key_Up, kVkUp},      {Qt::Key_Right, kVkRight},
    {Qt::Key_Down, kVkDown},
};

// Key handlers pass Qt::NoButton, so for them only the modifier keys reach the result.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Any other button, such as back or forward, returns false, and the mouse handlers then drop the
// event.
bool ButtonOf(Qt::MouseButton qt, TMouseButton& button) {
  switch (qt) {
    case Qt::LeftButton: button = mbLeft; return true;
    case Qt::RightButton: button = mbRight; return true;
    case Qt::MiddleButton: button = mbMiddle; return true;
    default: return false;
  }
}

// Qt's slider actions as the platform's scroll requests.
bool ScrollCodeOf(int action, TScrollCode& code) {
  // Any other action, such as SliderNoAction, returns false, and BarAction ignores it.
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = scLineUp; return true;
    case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; return true;
    case QAbstractSlider::SliderPageStepSub: code = scPageUp; return true;
    case QAbstractSlider::SliderPageStepAdd: code = scPageDown; return true;
    case QAbstractSlider::SliderToMinimum: code = scTop; return true;
    case QAbstractSlider::SliderToMaximum: code = scBottom; return true;
    case QAbstractSlider::SliderMove: code = scThumbTrack; return true;
    default: return false;
  }
}

}  // namespace

// Ids missing from the table fall back to the arrow.
Qt::CursorShape CursorShapeOf(int cursor_id) {
  for (const CursorEntry& e : kCursorShapes) {
    if (e.id == cursor_id) return e.shape;
  }
  return Qt::ArrowCursor;
}

int VirtualKeyOf(int qt_key) {
  for (const KeyEntry& e : kKeys) {
    if (e.qt_key == qt_key) return e.vk;
  }
  // Letters map to their uppercase character and digits to their digit character. For example,
  // Qt::Key_C gives 'A' + 2, which is 'C'.
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return 'A' + (qt_key - Qt::Key_A);
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return '0' + (qt_key - Qt::Key_0);
  if (qt_key == Qt::Key_Plus) return 187;
  if (qt_key == Qt::Key_Minus) return 189;
  // 0 tells the callers that the view does not want the key, so keyPressEvent leaves it to QWidget
  // and event() does not claim it.
  return 0;
}

TQtViewWidget::TQtViewWidget(QWidget* parent) : QWidget(parent) {
  // The view paints every pixel of its area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  // Mouse tracking makes move events arrive even when no button is held.
  setMouseTracking(true);
  for (TScrollBarKind kind : {sbHorizontal, sbVertical}) {
    auto* bar = new QScrollBar(kind == sbHorizontal ? Qt::Horizontal : Qt::Vertical, this);
    // The bars never take focus, so keys keep going to this widget and its client.
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    // Each lambda captures kind, so one pair of handlers serves both bars.
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, kind](int action) { BarAction(kind, action); });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this, kind] { BarReleased(kind); });
    bars_[kind] = bar;
  }
  timer_ = new QTimer(this);
  // A timeout that arrives before a client is set, or after it is cleared, is dropped.
  connect(timer_, &QTimer::timeout, this, [this] {
    if (client_ != nullptr) client_->WindowTimer();
  });
}

TQtViewWidget::~TQtViewWidget() {
  if (client_ != nullptr) client_->WindowHostDestroyed();
  // An override cursor pushed by SetScreenCursor is popped here, so it does not stay on the
  // application after the widget is gone.
  if (screen_cursor_ != kDefaultCursor) QApplication::restoreOverrideCursor();
}

int TQtViewWidget::BarExtent() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

int TQtViewWidget::ClientWidth() const {
  // shown_ records what the view asked for. It is used instead of the bar's isVisible, which is
  // false while the widget itself is hidden.
  return std::max(0, width() - (shown_[sbVertical] ? BarExtent() : 0));
}

int TQtViewWidget::ClientHeight() const {
  return std::max(0, height() - (shown_[sbHorizontal] ? BarExtent() : 0));
}

void TQtViewWidget::LayoutBars() {
  const int e = BarExtent();
  // Each bar only spans the client length, so the two bars do not overlap in the bottom-right
  // corner.
  bars_[sbHorizontal]->setGeometry(0, height() - e, ClientWidth(), e);
  bars_[sbVertical]->setGeometry(width() - e, 0, e, ClientHeight());
}

// The platform's bar runs min..max with positions up to max - page + 1;
// Qt's maximum is that last position.
void TQtViewWidget::SetScrollRange(TScrollBarKind bar, int min, int max, bool) {
  range_max_[bar] = max;
  QSignalBlocker block(bars_[bar]);
  // For example, min 0, max 100 and page 10 give a Qt maximum of 91. When the page exceeds the
  // range, the maximum stays at min. The blocker keeps these changes from emitting the bar's
  // signals.
  bars_[bar]->setRange(min, std::max(min, max - std::max(page_[bar] - 1, 0)));
}

void TQtViewWidget::SetScrollPage(TScrollBarKind bar, int page, bool) {
  page_[bar] = page;
  QSignalBlocker block(bars_[bar]);
  // Qt's maximum depends on the page, so it is recomputed from the stored platform maximum.
  // Because of this, range and page may be set in either order.
  bars_[bar]->setPageStep(std::max(page, 1));
  bars_[bar]->setMaximum(
      std::max(bars_[bar]->minimum(), range_max_[bar] - std::max(page - 1, 0)));
}

void TQtViewWidget::SetScrollPosition(TScrollBarKind bar, int position, bool) {
  QSignalBlocker block(bars_[bar]);
  bars_[bar]->setSliderPosition(position);
  // Setting the slider position as well as the value keeps the thumb position that BarAction reads
  // equal to the view's chosen position.
  bars_[bar]->setValue(position);
}

int TQtViewWidget::ScrollPosition(TScrollBarKind bar) const { return bars_[bar]->value(); }

void TQtViewWidget::ShowScrollBar(TScrollBarKind bar, bool show) {
  // A call with the state already in place skips the relayout.
  if (shown_[bar] == show) return;
  shown_[bar] = show;
  bars_[bar]->setVisible(show);
  LayoutBars();
}

bool TQtViewWidget::ScrollBarVisible(TScrollBarKind bar) const { return shown_[bar]; }

void TQtViewWidget::BarAction(TScrollBarKind bar, int action) {
  TScrollCode code;
  if (client_ == nullptr || !ScrollCodeOf(action, code)) return;
  // When actionTriggered fires, Qt has already moved the slider position for the action but has
  // not yet applied it to the value. So this is the drag position or the position after Qt's own
  // step.
  const int wanted = bars_[bar]->sliderPosition();
  client_->WindowScroll(bar, code, static_cast<uint16_t>(wanted));
  // The view decides the position; keep Qt from applying its own step.
  if (code != scThumbTrack) bars_[bar]->setSliderPosition(bars_[bar]->value());
}

void TQtViewWidget::BarReleased(TScrollBarKind bar) {
  if (client_ == nullptr) return;
  // A release always reports the final thumb position first and then the end of the scroll, in
  // that order.
  client_->WindowScroll(bar, scThumbPosition, static_cast<uint16_t>(bars_[bar]->sliderPosition()));
  client_->WindowScroll(bar, scEndScroll, 0);
}

void TQtViewWidget::Invalidate() {
  // The flag is what makes paintEvent call the client. The update covers only the client area
  // because the bars paint themselves.
  client_paint_due_ = true;
  update(0, 0, ClientWidth(), ClientHeight());
}

void TQtViewWidget::Present(const gdi::TBitmap& buffer, const gdi::TRect& rect) {
  const int w = ClientWidth();
  const int h = ClientHeight();
  if (screen_.width() != w || screen_.height() != h) {
    // The image is at least 1 by 1, so it is never null even for a zero-size client. It is filled
    // black, so parts not yet presented show black.
    screen_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_BGR888);
    screen_.fill(Qt::black);
  }
  // The rect is clipped to the smallest of the buffer, the image and the client area, so every row
  // copy stays inside both bitmaps.
  const gdi::TRect area = gdi::IntersectRect(
      rect, {0, 0, std::min({buffer.Width(), screen_.width(), w}),
             std::min({buffer.Height(), screen_.height(), h})});
  if (area.IsEmpty()) return;
  // Format_BGR888 keeps blue, green, red in memory, as the buffer's rows do.
  for (int y = area.Top; y < area.Bottom; ++y) {
    std::memcpy(screen_.scanLine(y) + 3 * area.Left, buffer.ScanLine(y) + 3 * area.Left,
                3 * static_cast<size_t>(area.Width()));
  }
  // Inside paintEvent the image is drawn right after the client returns, so an update here would
  // only queue a second paint.
  if (!painting_) update(area.Left, area.Top, area.Width(), area.Height());
}

void TQtViewWidget::SetTimer(bool enabled, int interval_ms) {
  if (!enabled) {
    timer_->stop();
    return;
  }
  // Calling start again would restart the countdown, so a running timer with the same interval is
  // left as it is.
  if (timer_->isActive() && timer_->interval() == interval_ms) return;
  timer_->start(interval_ms);
}

bool TQtViewWidget::TimerEnabled() const { return timer_->isActive(); }

void TQtViewWidget::SetCursor(int cursor_id) { setCursor(QCursor(CursorShapeOf(cursor_id))); }

void TQtViewWidget::SetScreenCursor(int cursor_id) {
  // The widget's previous override cursor is popped before a new one is pushed, so this widget has
  // at most one on the application's stack. The default id pushes none.
  if (screen_cursor_ != kDefaultCursor) QApplication::restoreOverrideCursor();
  screen_cursor_ = cursor_id;
  if (cursor_id != kDefaultCursor) {
    QApplication::setOverrideCursor(QCursor(CursorShapeOf(cursor_id)));
  }
}

// Either an explicit SetCapture or Qt's own mouse grab while a button is held counts as capture.
bool TQtViewWidget::HasCapture() const { return capture_ || QWidget::mouseGrabber() == this; }

bool TQtViewWidget::KeyDown(int key) const {
  // Only Shift and Alt are answered, from the current modifier state; every other key reads as up.
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  if (key == kVkShift) return (m & Qt::ShiftModifier) != 0;
  if (key == kVkMenu) return (m & Qt::AltModifier) != 0;
  return false;
}

void TQtViewWidget::PointerPosition(int& x, int& y) const {
  const QPoint p = mapFromGlobal(QCursor::pos());
  x = p.x();
  y = p.y();
}

void TQtViewWidget::ScreenToClient(int& x, int& y) const {
  // The incoming x and y are treated as global screen coordinates.
  const QPoint p = mapFromGlobal(QPoint(x, y));
  x = p.x();
  y = p.y();
}

// Navigation keys belong to the view, not to focus movement.
bool TQtViewWidget::event(QEvent* event) {
  // Accepting the ShortcutOverride makes Qt deliver the key to keyPressEvent instead of matching
  // it as a shortcut, and the client decides which keys it claims.
  if (event->type() == QEvent::ShortcutOverride && client_ != nullptr) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int vk = VirtualKeyOf(key->key());
    if (vk != 0 && client_->WindowWantsKey(vk)) {
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

// Only an invalidation (or pixels not yet presented) runs the view's paint;
// the updates that follow a direct present merely show what it delivered, as
// the platform's screen would, so each view paint stays one overlay step.
void TQtViewWidget::paintEvent(QPaintEvent* event) {
  const QRect r = event->rect();
  // A size mismatch means the client has not presented since the last resize (or ever), so the
  // client paints even without an invalidation.
  const bool stale_screen = screen_.width() != ClientWidth() || screen_.height() != ClientHeight();
  if (client_ != nullptr && (client_paint_due_ || stale_screen)) {
    client_paint_due_ = false;
    painting_ = true;
    // Qt's rect has inclusive right and bottom edges, and the platform's is exclusive. For
    // example, a 10 by 10 area at 0,0 has right 9 in Qt and becomes 10.
    client_->WindowPaint({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
    painting_ = false;
  }
  QPainter painter(this);
  const QRect client(0, 0, ClientWidth(), ClientHeight());
  // The intersection keeps the image from being drawn over the scroll-bar strips.
  const QRect area = r & client;
  if (!screen_.isNull() && !area.isEmpty()) painter.drawImage(area.topLeft(), screen_, area);
}

void TQtViewWidget::resizeEvent(QResizeEvent*) {
  LayoutBars();
  // Marks a client paint as due, so the next paint calls the client after it has adjusted itself
  // in WindowResized.
  client_paint_due_ = true;
  if (client_ != nullptr) client_->WindowResized();
}

void TQtViewWidget::mousePressEvent(QMouseEvent* event) {
  TMouseButton button;
  if (client_ == nullptr || !ButtonOf(event->button(), button)) return;
  // position() is relative to this widget, which is the coordinate system the client receives.
  const QPoint p = event->position().toPoint();
  client_->WindowMouseDown(button, ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TQtViewWidget::mouseMoveEvent(QMouseEvent* event) {
  if (client_ == nullptr) return;
  const QPoint p = event->position().toPoint();
  client_->WindowMouseMove(ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TQtViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  TMouseButton button;
  if (client_ == nullptr || !ButtonOf(event->button(), button)) return;
  const QPoint p = event->position().toPoint();
  client_->WindowMouseUp(button, ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

// The platform delivers the second press of a double click as a press with
// the double flag, after the double-click notification.
void TQtViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  TMouseButton button;
  if (client_ == nullptr || !ButtonOf(event->button(), button)) return;
  const QPoint p = event->position().toPoint();
  // ssDouble marks this press as the second press of a double click.
  const TShiftState shift = ShiftOf(event->modifiers(), event->buttons()) | ssDouble;
  // Only the left button gets the double-click notification, but every mapped button gets the
  // press.
  if (button == mbLeft) client_->WindowDoubleClick(shift, p.x(), p.y());
  client_->WindowMouseDown(button, shift, p.x(), p.y());
}

void TQtViewWidget::wheelEvent(QWheelEvent* event) {
  if (client_ == nullptr) return;
  // Unlike the other mouse events, the wheel passes global coordinates; the client can convert
  // them with ScreenToClient.
  const QPoint global = event->globalPosition().toPoint();
  const int delta = event->angleDelta().y();
  if (delta == 0 ||
      !client_->WindowMouseWheel(ShiftOf(event->modifiers(), event->buttons()), delta,
                                 global.x(), global.y())) {
    // Ignoring the event lets Qt pass the wheel on to the parent widget.
    event->ignore();
  }
}

void TQtViewWidget::keyPressEvent(QKeyEvent* event) {
  const int vk = VirtualKeyOf(event->key());
  // Keys the view does not map go to QWidget, which keeps Qt's default handling for them.
  if (client_ == nullptr || vk == 0) return QWidget::keyPressEvent(event);
  client_->WindowKeyDown(vk, ShiftOf(event->modifiers(), Qt::NoButton));
}

void TQtViewWidget::keyReleaseEvent(QKeyEvent* event) {
  const int vk = VirtualKeyOf(event->key());
  // Auto-repeat releases are dropped, so a held key gives repeated key downs and a single key up
  // at the end.
  if (client_ == nullptr || vk == 0 || event->isAutoRepeat()) return QWidget::keyReleaseEvent(event);
  client_->WindowKeyUp(vk, ShiftOf(event->modifiers(), Qt::NoButton));
}

void TQtViewWidget::focusInEvent(QFocusEvent*) {
  if (client_ != nullptr) client_->WindowFocusChanged(true);
}

void TQtViewWidget::focusOutEvent(QFocusEvent*) {
  if (client_ != nullptr) client_->WindowFocusChanged(false);
}

// Neither enterEvent nor leaveEvent passes a position; the client can ask PointerPosition if it
// needs one.
void TQtViewWidget::enterEvent(QEnterEvent*) {
  if (client_ != nullptr) client_->WindowMouseEnter();
}

void TQtViewWidget::leaveEvent(QEvent*) {
  if (client_ != nullptr) client_->WindowMouseLeave();
}

}  // namespace snaphook::ui
