// The view: painting through the shared renderer, and the mapping from Qt input to actions.
//
// Left press on a control: a widget press (pointer input through the platform's pointer
// service). Left press and release elsewhere, the pointer staying within kClickSlop pixels: a
// click, which selects on the model (Ctrl: adds or removes). Left drag elsewhere: orbit; middle
// drag, or Shift with a left drag: pan; the wheel zooms. A press on a control never starts an
// orbit, and a drag that starts elsewhere never reaches a control: its moves are camera moves,
// not pointer moves. Escape cancels a drag (the camera goes back) and otherwise clears the
// selection.
//
// Keys: Tab and Shift+Tab become `key` actions that move the session's focus among the buttons;
// when the focus ends on nothing (past the last or before the first), Qt moves the keyboard
// focus on to the window's next widget, and coming back into the view by Tab starts again at
// the first button (by Shift+Tab, at the last). Enter and Space activate the focused button.
// The ring is drawn only while the view holds the keyboard focus.
//
// During a drag, the motion events that arrive while a frame is drawn become one camera move
// (FlushMove): the window applies and records that one action and draws one frame for it, and
// a recording replays to the camera the window drew.
#include "view_widget.h"

#include <platform/selection/QOBSelectionSet.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>
#include <cmath>

#include "renderer.h"

namespace hxviewer {

namespace {
constexpr double kDegreesPerPixel = 0.5;  // orbit speed
constexpr double kZoomIn = 1.25;          // one wheel notch; 0.8 is its exact inverse
constexpr double kZoomOut = 0.8;
constexpr int kNotch = 120;         // eighths of a degree per wheel notch
constexpr double kClickSlop = 3.0;  // pixels a click may wander, on either axis

bool Ctrl(const QInputEvent* event) { return (event->modifiers() & Qt::ControlModifier) != 0; }
}  // namespace

ViewWidget::ViewWidget(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::ArrowCursor);
  _moveTimer.setSingleShot(true);
  _moveTimer.setInterval(0);
  connect(&_moveTimer, &QTimer::timeout, this, &ViewWidget::FlushMove);
  _clock.start();
}

void ViewWidget::SetInteractive(bool interactive) {
  _interactive = interactive;
  _gesture = Gesture::None;
  _movePending = false;
  _moveTimer.stop();
}

void ViewWidget::FlushMove() {
  if (!_movePending) return;
  _movePending = false;
  _moveTimer.stop();
  if (!_interactive || _session == nullptr) return;
  const QPointF delta = _pendingAt - _last;
  _last = _pendingAt;
  if (delta.isNull()) return;
  if (_gesture == Gesture::Orbit) {
    Emit(hxdemo::ActionKind::Orbit, -delta.x() * kDegreesPerPixel, delta.y() * kDegreesPerPixel);
  } else if (_gesture == Gesture::Pan) {
    // The scene follows the pointer: the camera moves the other way.
    Emit(hxdemo::ActionKind::Pan, -delta.x(), -delta.y());
  }
}

bool ViewWidget::PointerPosition(QPointF& at) const {
  at = _pointer;
  return _inside;
}

QPointF ViewWidget::Pixel(const QPointF& at) {
  // Whole pixels: what a scenario line holds reads back exactly.
  return {std::floor(at.x()), std::floor(at.y())};
}

void ViewWidget::Emit(hxdemo::ActionKind kind, double a, double b, bool ctrl) {
  hxdemo::Action action;
  action.kind = kind;
  action.a = a;
  action.b = b;
  action.ctrl = ctrl;
  emit ActionRequested(action);
}

void ViewWidget::EmitKey(hxdemo::Key key) { Emit(hxdemo::ActionKind::Key, static_cast<int>(key)); }

void ViewWidget::RequestActivation(const std::string& name) {
  QMetaObject::invokeMethod(
      this,
      [this, name] {
        FlushMove();
        if (!_interactive || _session == nullptr) return;
        hxdemo::Action action;
        action.kind = hxdemo::ActionKind::Activate;
        action.path = name;
        emit ActionRequested(action);
      },
      Qt::QueuedConnection);
}

void ViewWidget::MoveTo(const QPointF& at) {
  if (_pointerDelivered && at == _pointer) return;
  _pointer = at;
  _pointerDelivered = true;
  Emit(hxdemo::ActionKind::Move, at.x(), at.y());
}

void ViewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor outside(24, 27, 33);
  if (_session == nullptr) {
    painter.fillRect(rect(), outside);
    return;
  }
  const QOBVizViewer& viewer = _session->Viewer();
  // The renderer covers the viewport: only what lies beyond it (while the viewport has not yet
  // followed a resize) is filled here.
  const QRect viewport(0, 0, viewer.GetViewportWidth(), viewer.GetViewportHeight());
  for (const QRect& r : QRegion(rect()).subtracted(viewport)) painter.fillRect(r, outside);
  painter.setClipRect(viewport);
  // Fades follow the host's clock: the frame shows them where they stand now.
  _session->SetTime(AnimationClock());
  hxdemo::FrameInfo frame;
  frame.animationMs = AnimationClock();
  frame.preselected = _session->Selection().GetPreselected();
  frame.selected = _session->Selection().GetSelected();
  if (hasFocus()) frame.focused = _session->Focused();
  _session->GetRenderer().Paint(painter, viewer, _session->CurrentModel(), frame);
  emit Painted();
}

void ViewWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit Resized(size());
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
  FlushMove();
  if (!_interactive || _session == nullptr || _gesture != Gesture::None) return;
  const QPointF at = Pixel(event->position());
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  if (event->button() == Qt::LeftButton && !shift) {
    const QOBMathPoint2Df p(static_cast<float>(at.x()), static_cast<float>(at.y()));
    if (QOBVizPointer::HitTest(_session->Viewer(), p) != nullptr) {
      _gesture = Gesture::WidgetPress;
      _pointer = at;
      _pointerDelivered = true;
      Emit(hxdemo::ActionKind::Press, at.x(), at.y(), Ctrl(event));
    } else {
      _gesture = Gesture::Orbit;  // a click until it moves
    }
  } else if (event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && shift)) {
    _gesture = Gesture::Pan;
  } else {
    return;
  }
  _gestureButton = event->button();
  _last = at;
  _pressAt = at;
  _dragged = false;
  const QOBVizViewer& viewer = _session->Viewer();
  _gestureStart = hxdemo::CameraSetup{viewer.GetEye(), viewer.GetTarget(), viewer.GetUp(),
                                      viewer.GetFieldOfView()};
}

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = Pixel(event->position());
  _inside = rect().contains(event->position().toPoint());
  if (!_interactive || _session == nullptr) {
    emit PointerChanged();
    return;
  }
  const bool moved = at != (_movePending ? _pendingAt : _last);
  switch (_gesture) {
    case Gesture::None:
    case Gesture::WidgetPress:
      MoveTo(at);
      break;
    case Gesture::Orbit:
    case Gesture::Pan:
      if (!moved) break;
      if (_gesture == Gesture::Orbit && !_dragged &&
          std::abs(at.x() - _pressAt.x()) <= kClickSlop &&
          std::abs(at.y() - _pressAt.y()) <= kClickSlop)
        break;  // still a click
      _dragged = true;
      _pendingAt = at;
      if (!_movePending) {
        _movePending = true;
        _moveTimer.start();
      }
      break;
  }
  emit PointerChanged();
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  FlushMove();
  if (!_interactive || _session == nullptr || event->button() != _gestureButton) return;
  const QPointF at = Pixel(event->position());
  const Gesture ended = _gesture;
  _gesture = Gesture::None;
  _gestureButton = Qt::NoButton;
  if (ended == Gesture::WidgetPress) {
    _pointer = at;
    _pointerDelivered = true;
    Emit(hxdemo::ActionKind::Release, at.x(), at.y(), Ctrl(event));
  } else if (ended == Gesture::Orbit && !_dragged) {
    // A click where the press went down, with Ctrl as it is at the release.
    _pointer = _pressAt;
    _pointerDelivered = true;
    Emit(hxdemo::ActionKind::Click, _pressAt.x(), _pressAt.y(), Ctrl(event));
    MoveTo(at);
  } else {
    MoveTo(at);  // the pointer service learns where the drag left the pointer
  }
  emit PointerChanged();
}

void ViewWidget::wheelEvent(QWheelEvent* event) {
  FlushMove();
  if (!_interactive || _session == nullptr) return;
  _wheel += event->angleDelta().y();
  while (_wheel >= kNotch) {
    _wheel -= kNotch;
    Emit(hxdemo::ActionKind::Zoom, kZoomIn);
  }
  while (_wheel <= -kNotch) {
    _wheel += kNotch;
    Emit(hxdemo::ActionKind::Zoom, kZoomOut);
  }
  event->accept();
}

void ViewWidget::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  FlushMove();
  _inside = false;
  // Off the view, over nothing: the control under the pointer hears it leave. A drag keeps
  // the pointer: Qt grabs it until the button is released.
  if (_interactive && _session != nullptr && _gesture == Gesture::None) MoveTo(QPointF(-1.0, -1.0));
  emit PointerChanged();
}

void ViewWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && (_gesture == Gesture::Orbit || _gesture == Gesture::Pan)) {
    // The drag is cancelled: its last move is not applied, the camera goes back below.
    _movePending = false;
    _moveTimer.stop();
  }
  FlushMove();
  if (!_interactive || _session == nullptr) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
    // Held down, a key repeats: one activation per press.
    if (!event->isAutoRepeat())
      EmitKey(key == Qt::Key_Space ? hxdemo::Key::Space : hxdemo::Key::Enter);
    return;
  }
  if (key != Qt::Key_Escape) {
    QWidget::keyPressEvent(event);
    return;
  }
  if (_gesture == Gesture::Orbit || _gesture == Gesture::Pan) {
    // A drag: the camera goes back to where it found it; a press that has not moved yet makes no
    // click. Either way the rest of the gesture does nothing.
    _gesture = Gesture::None;
    if (_dragged) emit ActionRequested(hxdemo::CameraAction(_gestureStart));
    return;
  }
  Emit(hxdemo::ActionKind::Escape);
}

bool ViewWidget::focusNextPrevChild(bool next) {
  FlushMove();
  if (!_interactive || _session == nullptr) return QWidget::focusNextPrevChild(next);
  EmitKey(next ? hxdemo::Key::Tab : hxdemo::Key::ShiftTab);  // applied before emit returns
  if (_session != nullptr && _session->Focused() != nullptr) return true;
  return QWidget::focusNextPrevChild(next);
}

void ViewWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (_interactive && _session != nullptr && _session->Focused() == nullptr) {
    if (event->reason() == Qt::TabFocusReason) EmitKey(hxdemo::Key::Tab);
    if (event->reason() == Qt::BacktabFocusReason) EmitKey(hxdemo::Key::ShiftTab);
  }
  update();
  emit FocusChanged();
}

void ViewWidget::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
  emit FocusChanged();
}

}  // namespace hxviewer
