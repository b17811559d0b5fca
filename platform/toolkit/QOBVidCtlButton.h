// Button controls: label, tooltip, and the four pointer notifications they raise.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/command/QOBNotification.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/toolkit/QOBVidCtlRect.h>

/// Sent by a button control to its father on a click on a button control; carries no data.
class QOB_PLATFORM_EXPORT QOBVidClickNotification : public QOBNotification {
  QOB_DECLARE_CLASS(QOBVidClickNotification, QOBNotification)
 public:
  /// A notification owned by its control.
  QOBVidClickNotification();
  ~QOBVidClickNotification() override;
};
/// Sent by a button control to its father on the pointer moving onto a button control; carries no
/// data.
class QOB_PLATFORM_EXPORT QOBVidMouseEntryNotification : public QOBNotification {
  QOB_DECLARE_CLASS(QOBVidMouseEntryNotification, QOBNotification)
 public:
  /// A notification owned by its control.
  QOBVidMouseEntryNotification();
  ~QOBVidMouseEntryNotification() override;
};
/// Sent by a button control to its father on the pointer moving while over a button control;
/// carries no data.
class QOB_PLATFORM_EXPORT QOBVidMouseMoveOverNotification : public QOBNotification {
  QOB_DECLARE_CLASS(QOBVidMouseMoveOverNotification, QOBNotification)
 public:
  /// A notification owned by its control.
  QOBVidMouseMoveOverNotification();
  ~QOBVidMouseMoveOverNotification() override;
};
/// Sent by a button control to its father on the pointer moving off a button control; carries no
/// data.
class QOB_PLATFORM_EXPORT QOBVidMouseLeaveNotification : public QOBNotification {
  QOB_DECLARE_CLASS(QOBVidMouseLeaveNotification, QOBNotification)
 public:
  /// A notification owned by its control.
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

/// A rectangle control that reacts to pointer input: it shows the highlighted look while the
/// pointer is over it and the pressed look while pressed, and sends its father a notification
/// for each click, entry, move-over and leave. Ends through RequestDelayedDestruction.
class QOB_PLATFORM_EXPORT QOBVidCtlButton : public QOBVidCtlRect {
  QOB_DECLARE_CLASS(QOBVidCtlButton, QOBVidCtlRect)
 public:
  /// An enabled control under `father`, named `name`, at rest, with an empty label and tooltip.
  QOBVidCtlButton(QOBCommand* father, const QOBString& name);

  ///@{
  /// The notification the control sends to its father, as publisher, for each pointer event;
  /// the same object on every call, owned by the control. Inline: a click asks for it, and
  /// the journal's entry is made only while the journal records.
  QOBNotification* GetClickNotification() const {
    return Journaled("QOBVidCtlButton::GetClickNotification", &_click);
  }
  QOBNotification* GetMouseEntryNotification() const {
    return Journaled("QOBVidCtlButton::GetMouseEntryNotification", &_entry);
  }
  QOBNotification* GetMouseMoveOverNotification() const {
    return Journaled("QOBVidCtlButton::GetMouseMoveOverNotification", &_moveOver);
  }
  QOBNotification* GetMouseLeaveNotification() const {
    return Journaled("QOBVidCtlButton::GetMouseLeaveNotification", &_leave);
  }
  ///@}

  /// The text drawn on the control, stored as given; it does not size the control.
  void SetLabel(const QOBUnicodeString& label);
  /// The label as last set (empty at first).
  const QOBUnicodeString& GetLabel() const { return _label; }
  /// Shown while the pointer is over the control; empty for none.
  void SetTooltip(const QOBUnicodeString& tooltip);
  /// The tooltip as last set (empty at first).
  const QOBUnicodeString& GetTooltip() const { return _tooltip; }
  /// Cursor shown over the control: 0 the arrow, 1 a pointing hand; other values are kept and
  /// shown as the arrow.
  void SetOverCursorInt(unsigned int cursor);
  /// The cursor value as last set (1 at first).
  unsigned int GetOverCursorInt() const { return _overCursor; }

  /// Delivers pointer input. Entry shows QOBVidStateHighlighted and raises mouse entry;
  /// move-over raises move-over; leave shows QOBVidStateNormal (or keeps QOBVidStatePressed
  /// while pressed) and raises leave; press shows QOBVidStatePressed; release over the pressed
  /// control shows QOBVidStateHighlighted and raises click, elsewhere (`over` false)
  /// QOBVidStateNormal and nothing; click raises click. A disabled control ignores input.
  /// Entry while pressed keeps QOBVidStatePressed; move-over and click change no state; a
  /// release without a press and unknown events do nothing; `over` matters only for release.
  void DeliverPointerEvent(QOBVidPointerEvent event, bool over = true);
  /// True between an entry and the next leave.
  bool IsPointerOver() const { return _pointerOver != 0; }
  /// True between a press and the next release (or until disabled).
  bool IsPressed() const { return _pressed != 0; }
  /// A disabled control shows QOBVidStateDisabled and ignores pointer input; it forgets any
  /// press. Enabled again, it shows QOBVidStateNormal. Setting the current value changes
  /// nothing.
  void SetEnabled(bool enabled);
  /// False once disabled; a new control is enabled.
  bool IsEnabled() const { return _enabled != 0; }

 protected:
  /// Protected: a control ends through RequestDelayedDestruction (or its owner's deletion).
  ~QOBVidCtlButton() override;

 private:
  void Raise(QOBNotification* notification);
  /// `notification`, after the journal's entry for `operation` while the journal records.
  QOBNotification* Journaled(const char* operation, const QOBNotification* notification) const {
    if (QOBCallJournal::IsRecording()) [[unlikely]]
      JournalGetter(operation);
    return const_cast<QOBNotification*>(notification);
  }
  /// Records a getter's call; out of line and cold, so that a getter inlines to a test.
  __attribute__((cold, noinline)) void JournalGetter(const char* operation) const;
  // What a click reads comes first and together: the click notification (its list of
  // callbacks at offsets 256 to 271 of the control) and the flags after it share the fifth
  // cache line of a control, which starts on a line (QOBBaseUnknown::operator new). The
  // class's size is the same in any order. The constructor asserts these offsets.
  QOBVidClickNotification _click;
  unsigned int _overCursor = 1;
  unsigned char _pointerOver = 0;
  unsigned char _pressed = 0;
  unsigned char _enabled = 1;
  QOBVidMouseEntryNotification _entry;
  QOBVidMouseMoveOverNotification _moveOver;
  QOBVidMouseLeaveNotification _leave;
  QOBUnicodeString _label;
  QOBUnicodeString _tooltip;
};
