// Abstract in-scene button: a frame hosting one toolkit button control that a subclass supplies.
#pragma once

#include <HXNMrlSelectionUI/HXNMrl3DImmersiveFrame.h>
#include <HXNMrlSelectionUI/HXNMrlExport.h>
#include <platform/command/QOBCommand.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/object/QOBTypes.h>
#include <platform/strings/QOBString.h>
#include <platform/strings/QOBUnicodeString.h>
#include <platform/toolkit/QOBVidState.h>

#include <cstdint>

class HXNMrlBtnDisapNotif;
class HXNMrlBtnTranspNotif;
class QOBNotification;
class QOBVidCtlRect;

/// Forwards appearance settings to the control, and while subscribed re-sends the control's
/// click, mouse-entry, move-over and leave notifications to its own father. Every operation asks
/// GetVidButton anew; without a control, forwarding does nothing and getters return null. A
/// control that is not a toolkit button control (QOBVidCtlButton) counts as none, for every use.
class HXNMRL_EXPORT HXNMrl3DImmersiveButton : public HXNMrl3DImmersiveFrame {
  QOB_DECLARE_CLASS(HXNMrl3DImmersiveButton, HXNMrl3DImmersiveFrame)
 public:
  /// Creates the disappear and transparency notifications (null when allocation fails).
  HXNMrl3DImmersiveButton(QOBCommand* father, const QOBString& name);
  /// Hands over the notifications still held and releases the object slot; does not
  /// unsubscribe (the subclass must, while its control exists).
  ~HXNMrl3DImmersiveButton() override;

  /// Unsubscribes, hands the two notifications to deferred deletion, then ends as a frame.
  void RequestDelayedDestruction() override;
  /// The frame's Refresh.
  void Refresh() override;
  /// The frame's SetVisibility; when the byte changed, restores the opacity of
  /// QOBVidStateNormal and QOBVidStateHighlighted.
  HRESULT SetVisibility(const unsigned char& visibility, const unsigned char& refresh) override;

  ///@{
  /// The control's notification for each pointer event (not owned by the button), or null
  /// without a control. Register callbacks for them with the button as publisher.
  virtual QOBNotification* GetMouseLeaveNotification();
  virtual QOBNotification* GetMouseMoveOverNotification();
  virtual QOBNotification* GetMouseEntryNotification();
  virtual QOBNotification* GetClickNotification();
  ///@}

  /// @name Appearance, forwarded to the control
  ///@{
  /// Without a control, each does nothing.
  /// The texture file shown in `state`; which paths are taken is the subclass's choice.
  virtual void SetTexture(const QOBUnicodeString& path, QOBVidState state) = 0;
  /// Forwarded to the control unchanged; 255 is fully opaque.
  virtual void SetTextureAlpha(unsigned char alpha, QOBVidState state);
  /// Forwarded to the control unchanged.
  virtual void SetTooltip(const QOBUnicodeString& text);
  /// Forwarded to the control (not applied to the frame itself).
  virtual void SetMinimumDimension(const QOBMathPoint2Df& size);
  /// Forwarded to the control (not applied to the frame itself): the size the button is placed
  /// at, each axis at least the minimum (10 x 10 for a push button). The label does not size it.
  virtual void SetDimension(const QOBMathPoint2Df& size);
  /// Texture alpha 255 for QOBVidStateNormal and QOBVidStateHighlighted;
  /// QOBVidStatePressed is left alone.
  virtual void RestoreOpacity();
  ///@}
  /// The control, as a rectangle control that is a button control; null when there is none.
  /// One that is not a QOBVidCtlButton is treated as none (checked, never cast blindly).
  virtual QOBVidCtlRect* GetVidButton() = 0;

 protected:
  ///@{
  /// Each re-sends the notification its getter gives to the father, from the button: move-over
  /// (OnBeginMoveOver), entry (OnMouseEntry), click (OnClickBtn), leave (OnEndMoveOver). The
  /// arguments are ignored.
  virtual void OnBeginMoveOver(QOBCommand* publisher, QOBNotification* notification, void* data);
  virtual void OnMouseEntry(QOBCommand* publisher, QOBNotification* notification, void* data);
  virtual void OnClickBtn(QOBCommand* publisher, QOBNotification* notification, void* data);
  virtual void OnEndMoveOver(QOBCommand* publisher, QOBNotification* notification, void* data);
  ///@}
  /// Registers (non-zero) or withdraws (0) the four handlers on the control. E_FAIL without a
  /// control, state unchanged; E_FAIL when a handler cannot be registered (no storage), with
  /// none of the four left and the button still unsubscribed; S_OK otherwise, also when already
  /// in the asked state.
  virtual HRESULT ManageBtnSubscription(const unsigned char& subscribe);

  /// @name Members kept for subclasses
  ///@{
  /// Their order, types and sizes are part of the host's binary interface: host subclasses are
  /// compiled against this layout. Do not reorder, retype or remove them, even those the
  /// library never reads.
  std::int32_t _subclassInt0;          ///< 0 at construction; not read by the library
  unsigned char _subclassFlag;         ///< 0 at construction; not read by the library
  unsigned char _visibilityChanged;    ///< 1 once SetVisibility changed the visibility
  unsigned char _btnSubscribed;        ///< 1 while the four handlers are registered
  std::int32_t _subclassInt1;          ///< 4000 at construction; not read by the library
  std::int32_t _subclassInt2;          ///< 4000 at construction; not read by the library
  std::uint64_t _subclassWord1;        ///< 0 at construction and after the destructor
  std::uint64_t _subclassWord2;        ///< 0 at construction and after the destructor
  HXNMrlBtnDisapNotif* _disapNotif;    ///< owned until handed to deferred deletion, or null
  HXNMrlBtnTranspNotif* _transpNotif;  ///< owned until handed to deferred deletion, or null
  QOBBaseUnknown* _subclassObject;     ///< holds one reference when set; released by the destructor
  QOBMathPoint2Df _subclassPoint;      ///< (0, 0) at construction; not read by the library
  ///@}
};
