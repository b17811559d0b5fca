// Push-button controls.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/toolkit/QOBVidCtlButton.h>

/// A button control that reports clicks; the toolkit's push button, which libraries subclass.
class QOB_PLATFORM_EXPORT QOBVidCtlPushButton : public QOBVidCtlButton {
  QOB_DECLARE_CLASS(QOBVidCtlPushButton, QOBVidCtlButton)
 public:
  /// `enabled`: 0 makes a disabled button (see QOBVidCtlButton::SetEnabled), any other value
  /// an enabled one.
  QOBVidCtlPushButton(QOBCommand* father, const QOBString& name, const unsigned char& enabled);

 protected:
  /// Protected: ends through RequestDelayedDestruction (or its owner's deletion).
  ~QOBVidCtlPushButton() override;
};
