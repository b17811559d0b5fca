// Button controls: label, tooltip, and the four pointer notifications they raise.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/command/QOBNotification.h>
#include <platform/toolkit/QOBVidCtlRect.h>

class QOB_PLATFORM_EXPORT QOBVidClickNotification : public QOBNotification {
  QOB_DECLARE_CLASS(QOBVidClickNotification, QOBNotification)
 public:
  QOBVidClickNotification();
  ~QOBVidClickNotification() override;
};
class QOB_PLATFORM_EXPORT QOBVidMouseEntryNotification : public QOBNotification {
  QOB_DECLARE_CLASS(QOBVidMouseEntryNotification, QOBNotification)
 public:
  QOBVidMouseEntryNotification();
  ~QOBVidMouseEntryNotification() override;
};
class QOB_PLATFORM_EXPORT QOBVidMouseMoveOverNotification : public QOBNotification {
  QOB_DECLARE_CLASS(QOBVidMouseMoveOverNotification, QOBNotification)
 public:
  QOBVidMouseMoveOverNotification();
  ~QOBVidMouseMoveOverNotification() override;
};
class QOB_PLATFORM_EXPORT QOBVidMouseLeaveNotification : public QOBNotification {
  QOB_DECLARE_CLASS(QOBVidMouseLeaveNotification, QOBNotification)
 public:
  QOBVidMouseLeaveNotification();
  ~QOBVidMouseLeaveNotification() override;
};

/// Pointer input a host or a viewer delivers to a control.
enum QOBVidPointerEvent : int {
  QOBVidPointerEntry = 0,     ///< pointer moved onto the control
  QOBVidPointerMoveOver = 1,  ///< pointer moved while over it
  QOBVidPointerLeave = 2,     ///< pointer moved off it
  QOBVidPointerPress = 3,     ///< button pressed over it: captures the pointer
  QOBVidPointerRelease = 4,   ///< button released: a click when it was pressed and is over it
  QOBVidPointerClick = 5,     ///< a complete click
};

class QOB_PLATFORM_EXPORT QOBVidCtlButton : public QOBVidCtlRect {
  QOB_DECLARE_CLASS(QOBVidCtlButton, QOBVidCtlRect)
 public:
  QOBVidCtlButton(QOBCommand* father, const QOBString& name);

  /// The notification the control sends to its father, as publisher, for each pointer event;
  /// the same object on every call, owned by the control.
  QOBNotification* GetClickNotification() const;
  QOBNotification* GetMouseEntryNotification() const;
  QOBNotification* GetMouseMoveOverNotification() const;
  QOBNotification* GetMouseLeaveNotification() const;

  void SetLabel(const QOBUnicodeString& label);
  const QOBUnicodeString& GetLabel() const { return _label; }
  /// Shown while the pointer is over the control; empty for none.
  void SetTooltip(const QOBUnicodeString& tooltip);
  const QOBUnicodeString& GetTooltip() const { return _tooltip; }
  /// Cursor shown over the control: 0 the arrow, 1 a pointing hand; other values are kept and
  /// shown as the arrow.
  void SetOverCursorInt(unsigned int cursor);
  unsigned int GetOverCursorInt() const { return _overCursor; }

  /// Delivers pointer input. Entry shows state 1 and raises mouse entry; move-over raises
  /// move-over; leave shows state 0 (or keeps 2 while pressed) and raises leave; press shows
  /// state 2; release over the pressed control shows state 1 and raises click, elsewhere
  /// (`over` false) state 0 and nothing; click raises click. A disabled control ignores input.
  /// Entry while pressed keeps state 2; move-over and click change no state; a release without
  /// a press and unknown events do nothing; `over` matters only for release.
  void DeliverPointerEvent(QOBVidPointerEvent event, bool over = true);
  bool IsPointerOver() const { return _pointerOver != 0; }
  bool IsPressed() const { return _pressed != 0; }
  /// A disabled control shows state 3 and ignores pointer input; it forgets any press. Enabled
  /// again, it shows state 0. Setting the current value changes nothing.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return _enabled != 0; }

 protected:
  ~QOBVidCtlButton() override;

 private:
  void Raise(QOBNotification* notification);
  // What pointer input reads comes first, so the flags and the click notification's list of
  // callbacks share a cache line; the class's size is the same in either order.
  unsigned int _overCursor = 1;
  unsigned char _pointerOver = 0;
  unsigned char _pressed = 0;
  unsigned char _enabled = 1;
  QOBVidClickNotification _click;
  QOBVidMouseEntryNotification _entry;
  QOBVidMouseMoveOverNotification _moveOver;
  QOBVidMouseLeaveNotification _leave;
  QOBUnicodeString _label;
  QOBUnicodeString _tooltip;
};
