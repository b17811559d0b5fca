// Button controls: label, tooltip, cursor, pointer input and the four notifications.
#include <platform/command/QOBJournalFormat_p.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/toolkit/QOBVidCtlButton.h>

#include <cstddef>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidClickNotification, QOBNotification)
QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidMouseEntryNotification, QOBNotification)
QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidMouseMoveOverNotification, QOBNotification)
QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidMouseLeaveNotification, QOBNotification)
QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidCtlButton, QOBVidCtlRect)

QOBVidClickNotification::QOBVidClickNotification() : QOBNotification(0) {}
QOBVidClickNotification::~QOBVidClickNotification() = default;
QOBVidMouseEntryNotification::QOBVidMouseEntryNotification() : QOBNotification(0) {}
QOBVidMouseEntryNotification::~QOBVidMouseEntryNotification() = default;
QOBVidMouseMoveOverNotification::QOBVidMouseMoveOverNotification() : QOBNotification(0) {}
QOBVidMouseMoveOverNotification::~QOBVidMouseMoveOverNotification() = default;
QOBVidMouseLeaveNotification::QOBVidMouseLeaveNotification() : QOBNotification(0) {}
QOBVidMouseLeaveNotification::~QOBVidMouseLeaveNotification() = default;

QOBVidCtlButton::QOBVidCtlButton(QOBCommand* father, const QOBString& name)
    : QOBVidCtlRect(father, name) {
  // The click reads the click notification's list of callbacks (the notification's last 16
  // bytes, QOBNotification.cpp) and the flags after it from one cache line: bytes 256 to 319 of
  // a control, which starts on a line (QOBBaseUnknown::operator new). A member added or moved
  // before them fails here instead of only in the click benchmarks' miss counts. offsetof on a
  // class with virtual functions is conditionally supported; GCC and Clang give it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(sizeof(QOBVidClickNotification) == sizeof(QOBNotification),
                "the click notification ends with its list of callbacks");
  static_assert(offsetof(QOBVidCtlButton, _click) + sizeof(QOBVidClickNotification) == 272,
                "the click's list of callbacks takes bytes 256 to 271 of a control");
  static_assert(offsetof(QOBVidCtlButton, _enabled) < 320, "the click's flags share its line");
  static_assert(offsetof(QOBVidCtlButton, _overCursor) >= 272, "the flags follow the list");
#pragma GCC diagnostic pop
}

QOBVidCtlButton::~QOBVidCtlButton() = default;

// The notifications are members: the control owns them and they end with it; their getters
// are inline and journal through this.
void QOBVidCtlButton::JournalGetter(const char* operation) const {
  QOBCallJournal::Record(operation, qob_journal::Format(this));
}

void QOBVidCtlButton::SetLabel(const QOBUnicodeString& label) {
  QOB_CHECK_UI_THREAD("QOBVidCtlButton::SetLabel");
  QOB_JOURNAL_CALL("QOBVidCtlButton::SetLabel", this, label);
  _label = label;
}

void QOBVidCtlButton::SetTooltip(const QOBUnicodeString& tooltip) {
  QOB_CHECK_UI_THREAD("QOBVidCtlButton::SetTooltip");
  QOB_JOURNAL_CALL("QOBVidCtlButton::SetTooltip", this, tooltip);
  _tooltip = tooltip;
}

void QOBVidCtlButton::SetOverCursorInt(unsigned int cursor) {
  QOB_CHECK_UI_THREAD("QOBVidCtlButton::SetOverCursorInt");
  QOB_JOURNAL_CALL("QOBVidCtlButton::SetOverCursorInt", this, cursor);
  _overCursor = cursor;
}

// Every state change happens before the notification goes out, and nothing here touches the
// control after Raise: a callback may ask for the control's destruction, or change its state.
void QOBVidCtlButton::DeliverPointerEvent(QOBVidPointerEvent event, bool over) {
  QOB_CHECK_UI_THREAD("QOBVidCtlButton::DeliverPointerEvent");
  if (_enabled == 0) return;
  switch (event) {
    case QOBVidPointerEntry:
      _pointerOver = 1;
      if (_pressed == 0) SetVisualState(QOBVidStateHighlighted);
      Raise(&_entry);
      return;
    case QOBVidPointerMoveOver:
      Raise(&_moveOver);
      return;
    case QOBVidPointerLeave:
      _pointerOver = 0;
      if (_pressed == 0) SetVisualState(QOBVidStateNormal);
      Raise(&_leave);
      return;
    case QOBVidPointerPress:
      _pressed = 1;
      _pointerOver = 1;
      SetVisualState(QOBVidStatePressed);
      return;
    case QOBVidPointerRelease:
      if (_pressed == 0) return;
      _pressed = 0;
      _pointerOver = over ? 1 : 0;
      SetVisualState(over ? QOBVidStateHighlighted : QOBVidStateNormal);
      if (over) Raise(&_click);
      return;
    case QOBVidPointerClick:
      Raise(&_click);
      return;
  }
  // Any other value is not pointer input the control knows: ignored.
}

void QOBVidCtlButton::SetEnabled(bool enabled) {
  QOB_CHECK_UI_THREAD("QOBVidCtlButton::SetEnabled");
  if ((_enabled != 0) == enabled) return;
  _enabled = enabled ? 1 : 0;
  _pressed = 0;
  _pointerOver = 0;
  SetVisualState(enabled ? QOBVidStateNormal : QOBVidStateDisabled);
}

void QOBVidCtlButton::Raise(QOBNotification* notification) {
  SendNotification(GetFather(), notification);
}
