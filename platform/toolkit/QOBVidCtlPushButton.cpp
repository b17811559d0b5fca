// Push-button controls: a button that may be born disabled.
#include <platform/command/QOBJournalFormat_p.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>

// Builds the button enabled through the base constructor, then disables it when asked.
QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidCtlPushButton, QOBVidCtlButton)

QOBVidCtlPushButton::QOBVidCtlPushButton(QOBCommand* father, const QOBString& name,
                                         const unsigned char& enabled)
    : QOBVidCtlButton(father, name) {
  QOB_JOURNAL_CALL("QOBVidCtlPushButton::QOBVidCtlPushButton", this, enabled);
  // Going through SetEnabled also switches the look to QOBVidStateDisabled, which clearing the
  // flag alone would not do.
  if (enabled == 0) SetEnabled(false);
}

QOBVidCtlPushButton::~QOBVidCtlPushButton() = default;
