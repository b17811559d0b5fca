// The textured push-button control that an immersive push button builds inside its grid.
#pragma once

#include <HXNMrlSelectionUI/HXNMrlExport.h>
#include <platform/command/QOBCommand.h>
#include <platform/strings/QOBString.h>
#include <platform/strings/QOBUnicodeString.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/toolkit/QOBVidState.h>

/// Starts white at alpha 150 in QOBVidStateNormal with over-cursor 0. Ends through the toolkit's
/// RequestDelayedDestruction.
class HXNMRL_EXPORT HXNMrlVidPushButton : public QOBVidCtlPushButton {
  QOB_DECLARE_CLASS(HXNMrlVidPushButton, QOBVidCtlPushButton)
 public:
  /// A control under `father` (its push button), named `name`, enabled.
  HXNMrlVidPushButton(QOBCommand* father, const QOBString& name);

  /// Takes `path` as the texture of `state` only when its file name (the text after the last
  /// "/" or "\\") has an extension (text after a "." that is not the file name's first
  /// character) and, for the extension "mng" in any case, only when `allowMng` is non-zero. A
  /// path ending in a separator names no file, and a path containing U+0000 is ignored. A taken
  /// path clears the state's restore record (normal, highlighted and pressed) and reaches the
  /// toolkit unchanged; otherwise nothing happens. `reserved` is not read.
  void SetButtonTexture(const QOBUnicodeString& path, QOBVidState state,
                        const unsigned char& allowMng, const unsigned char& reserved);

 protected:
  ~HXNMrlVidPushButton() override;

  /// @name Members of the host's binary interface
  ///@{
  /// Their order and types are fixed: host subclasses are compiled against this layout.
  void* _extraRef1;  ///< null from construction to destruction; not read by the library
  void* _extraRef2;  ///< null from construction to destruction; not read by the library
  void* _extraRef3;  ///< null from construction to destruction; not read by the library
  /// Restore records, in the order QOBVidStateNormal, QOBVidStatePressed,
  /// QOBVidStateHighlighted.
  unsigned char _restoreAllowed[3];
  /// Texture names of the restore records, same order.
  QOBUnicodeString _restoreTexture[3];
  ///@}

 private:
  /// Writes the restore record of the normal, highlighted or pressed state; other states change
  /// nothing.
  void SetRestoreAllowedStatus(const unsigned char& allowed, QOBVidState state,
                               const QOBUnicodeString& textureName);
};
