// The textured push-button control that an immersive push button builds inside its grid.
#pragma once

#include <HXNMrlSelectionUI/HXNMrlExport.h>
#include <platform/strings/QOBUnicodeString.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>

/// Starts white at alpha 150 in visual state 0 with over-cursor 0. Ends through the toolkit's
/// RequestDelayedDestruction.
class HXNMRL_EXPORT HXNMrlVidPushButton : public QOBVidCtlPushButton {
  QOB_DECLARE_CLASS(HXNMrlVidPushButton, QOBVidCtlPushButton)
 public:
  HXNMrlVidPushButton(QOBCommand* father, const QOBString& name);

  /// Takes `path` as the texture of `state` only when its file name (the text after the last
  /// "/" or "\\") has an extension (text after a "." that is not the file name's first
  /// character) and, for the extension "mng" in any case, only when `allowMng` is non-zero. A
  /// path ending in a separator names no file, and a path containing U+0000 is ignored. A taken
  /// path clears the state's restore record (states 0 to 2) and reaches the toolkit unchanged;
  /// otherwise nothing happens. `reserved` is not read.
  void SetButtonTexture(const QOBUnicodeString& path, QOBVidState state,
                        const unsigned char& allowMng, const unsigned char& reserved);

 protected:
  ~HXNMrlVidPushButton() override;

  void* _extraRef1;
  void* _extraRef2;
  void* _extraRef3;
  /// Restore records, indexed in the order state 0, state 2, state 1.
  unsigned char _restoreAllowed[3];
  QOBUnicodeString _restoreTexture[3];

 private:
  /// Writes the restore record of states 0 to 2; other states change nothing.
  void SetRestoreAllowedStatus(const unsigned char& allowed, QOBVidState state,
                               const QOBUnicodeString& textureName);
};
