// The in-scene push button: builds its own textured control and reports every push to its father.
#pragma once

#include <HXNMrlSelectionUI/HXNMrl3DImmersiveButton.h>
#include <HXNMrlSelectionUI/HXNMrlExport.h>
#include <platform/command/QOBCommand.h>
#include <platform/object/QOBTypes.h>
#include <platform/strings/QOBString.h>
#include <platform/strings/QOBUnicodeString.h>
#include <platform/toolkit/QOBVidState.h>

class HXNMrlSelectionUIBtnPushNotif;
class HXNMrlVidPushButton;

/// The control is named "LivePushBtn" followed by the frame counter after this frame was
/// counted, and is the grid's only child. A click sends the father this button's push
/// notification (the same object every time), then the control's click notification.
class HXNMRL_EXPORT HXNMrl3DImmersivePushButton : public HXNMrl3DImmersiveButton {
  QOB_DECLARE_CLASS(HXNMrl3DImmersivePushButton, HXNMrl3DImmersiveButton)
 public:
  /// `name` names this button only. A failed allocation leaves the push notification or the
  /// control null (without a control nothing is laid out or subscribed). A registration that
  /// finds no storage leaves the push callback missing, or the button unsubscribed (see
  /// ManageBtnSubscription: all four handlers or none).
  HXNMrl3DImmersivePushButton(QOBCommand* father, const QOBString& name);
  /// Releases what delayed destruction has not released yet.
  ~HXNMrl3DImmersivePushButton() override;

  /// Hands over the push notification, withdraws every callback from the control and asks the
  /// control for delayed destruction, then ends as a button.
  void RequestDelayedDestruction() override;
  /// The button's SetVisibility, result unchanged.
  HRESULT SetVisibility(const unsigned char& visibility, const unsigned char& refresh) override;
  /// Gives the control the texture for `state`, "mng" files admitted; without a control,
  /// nothing.
  void SetTexture(const QOBUnicodeString& path, QOBVidState state) override;
  /// The control, or null (never built, or released).
  QOBVidCtlRect* GetVidButton() override;
  ///@{
  /// The button's handlers, unchanged: re-send the control's mouse entry and leave to the
  /// father.
  void OnMouseEntry(QOBCommand* publisher, QOBNotification* notification, void* data) override;
  void OnEndMoveOver(QOBCommand* publisher, QOBNotification* notification, void* data) override;
  ///@}

  /// The push notification, or null (allocation failed, or released).
  virtual QOBNotification* GetPushBActivateNotification() const;
  /// Sends the push notification to the father (nothing is sent when there is none).
  virtual void PushTheButton();

  /// Sets the control's label; without a control, nothing.
  void SetLabel(const QOBUnicodeString& label);

 private:
  /// Builds the push notification and the control when there is no control yet.
  void Init();
  /// Push callback on the control's click: sends the push notification to the father.
  void DispachPushNotif(QOBCommand* publisher, QOBNotification* notification, void* data);

  HXNMrlVidPushButton* _vidButton;
  HXNMrlSelectionUIBtnPushNotif* _pushNotif;
};
