// The 3-D view of the desktop viewer: paints what the renderer draws for the session's viewer
// and turns Qt input into scenario actions (pointer input, camera gestures, the keyboard focus
// among the buttons). It changes nothing itself: the window applies every action to the
// session, so that a recording replays exactly.
#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <string>

#include "scenario.h"
#include "session.h"

namespace hxviewer {

class ViewWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ViewWidget(QWidget* parent = nullptr);

  /// The session to draw and hit-test; null draws the background only.
  void SetSession(hxdemo::Session* session) { _session = session; }
  /// The session drawn, or null.
  hxdemo::Session* SessionOf() const { return _session; }
  /// Asks for the button named `name` to be activated (a screen reader's press) once control
  /// is back in the event loop, as an `activate` action; ignored while a scenario plays.
  void RequestActivation(const std::string& name);
  /// While false (a scenario plays), input is ignored and the viewport is not resized.
  void SetInteractive(bool interactive);
  bool IsInteractive() const { return _interactive; }
  /// The pointer's last position over the view, in view pixels; false when it is outside.
  bool PointerPosition(QPointF& at) const;
  /// Milliseconds since the view was made: the clock of animated textures and of fades.
  double AnimationClock() const { return static_cast<double>(_clock.elapsed()); }

  QSize sizeHint() const override { return {800, 600}; }

 signals:
  /// A gesture or pointer event became `action`; the window applies and records it.
  void ActionRequested(const hxdemo::Action& action);
  /// The view's size changed to `size` (logical pixels).
  void Resized(QSize size);
  /// The pointer moved over the view, or left it.
  void PointerChanged();
  /// A frame was painted.
  void Painted();
  /// The view took the keyboard focus or lost it.
  void FocusChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  /// Tab and Shift+Tab move the focus among the buttons first; past either end they leave the
  /// view for the window's other widgets.
  bool focusNextPrevChild(bool next) override;
  /// Coming in by Tab or Shift+Tab focuses the first or the last button.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  enum class Gesture { None, WidgetPress, Orbit, Pan };
  void Emit(hxdemo::ActionKind kind, double a = 0.0, double b = 0.0, bool ctrl = false);
  void EmitKey(hxdemo::Key key);
  /// A pointer move to `at`, unless the pointer is already there.
  void MoveTo(const QPointF& at);
  /// The drag's camera move since the last one, as one orbit or pan action, if the pointer
  /// moved since; every other input flushes it first, so actions keep the order they came in.
  void FlushMove();
  static QPointF Pixel(const QPointF& at);

  hxdemo::Session* _session = nullptr;
  bool _interactive = true;
  Gesture _gesture = Gesture::None;
  Qt::MouseButton _gestureButton = Qt::NoButton;
  QPointF _last;  // the pointer where the gesture last moved the camera
  // A drag's moves coalesce: each motion event only keeps the pointer's latest position, and a
  // zero timer, run once the events waiting have been handled, turns it into one camera move,
  // so that the window draws one frame for the latest camera instead of one per event.
  QPointF _pendingAt;
  bool _movePending = false;
  QTimer _moveTimer;
  // A left press on the model or empty space is a click until the pointer moves further than a
  // few pixels from where it went down; then it is an orbit.
  QPointF _pressAt;
  bool _dragged = false;
  hxdemo::CameraSetup _gestureStart{};
  QPointF _pointer;  // last position delivered as a move
  bool _pointerDelivered = false;
  bool _inside = false;
  int _wheel = 0;  // eighths of a degree not yet turned into a zoom step
  QElapsedTimer _clock;
};

}  // namespace hxviewer
