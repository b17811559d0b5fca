// Immersive push button: control construction and naming, push notification, release.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <platform/command/QOBCleaner.h>
#include <platform/object/QOBMetaClass.h>
#include <platform/strings/QOBUnicodeString.h>
#include <platform/toolkit/QOBVidLayGrid.h>

// Builds a toolkit push control inside the frame and turns its clicks into a notification of the
// button's own, sent to the father. Init makes two separate click registrations on the control:
// DispachPushNotif here, and OnClickBtn through ManageBtnSubscription. Teardown, from
// RequestDelayedDestruction or the destructor, withdraws both while the control still exists.
// Released pointers are set to null, so a second pass finds nothing left to do.
QOB_IMPLEMENT_CLASS(HXNMrl3DImmersivePushButton, HXNMrl3DImmersiveButton, HXNMRL_MODULE_NAME)

namespace {
constexpr unsigned char kTrue = 1;
constexpr unsigned char kFalse = 0;

// Sends the button's push notification, as its getter gives it, to the button's father.
void SendPush(HXNMrl3DImmersivePushButton* button) {
  QOBNotification* notification = button->GetPushBActivateNotification();
  QOBCommand* father = button->GetFather();
  button->SendNotification(father, notification);
}

// Clears the caller's pointer through the reference, so a repeated call does nothing and
// GetPushBActivateNotification returns null from then on.
void HandOver(HXNMrlSelectionUIBtnPushNotif*& notification) {
  if (notification == nullptr) return;
  QOBCleaner::DeleteOnTransactionEnd(notification);
  notification = nullptr;
}

// Withdraws the owner's callbacks from the control and lets the control end itself.
void ReleaseControl(HXNMrl3DImmersivePushButton* owner, HXNMrlVidPushButton*& control) {
  if (control == nullptr) return;
  // Takes back the DispachPushNotif registration; ManageBtnSubscription must run before this
  // function, as it needs the control to withdraw its own handlers.
  owner->RemoveAnalyseNotificationCB(control, control->GetClickNotification());
  control->RequestDelayedDestruction();
  control = nullptr;
}
}  // namespace

HXNMrl3DImmersivePushButton::HXNMrl3DImmersivePushButton(QOBCommand* father, const QOBString& name)
    : HXNMrl3DImmersiveButton(father, name), _vidButton(nullptr), _pushNotif(nullptr) {
  Init();
}

void HXNMrl3DImmersivePushButton::Init() {
  if (_vidButton != nullptr) return;

  // Only when none is held: a second one would be lost. Construction always finds none.
  if (_pushNotif == nullptr) _pushNotif = new HXNMrlSelectionUIBtnPushNotif;

  QOBUnicodeString controlName("LivePushBtn");
  QOBUnicodeString number;
  // The frame constructor has already raised this counter, which all immersive frames share: a
  // push button built as the third frame gets LivePushBtn3.
  number.BuildFromNum(_counter, "%d");
  controlName += number;

  // The allocation comes before the name is converted; when it yields null nothing else runs.
  _vidButton = new HXNMrlVidPushButton(this, QOBString(controlName.ConvertToChar()));
  if (_vidButton == nullptr) return;

  _vidButton->SetMinimumDimension(QOBMathPoint2Df(10.0f, 10.0f));
  SetConstraints(_vidButton, QOBVidLayGridConstraints(1, 0, 1, 1, kTrue, kTrue, kTrue, kTrue));
  AddAnalyseNotificationCB(
      _vidButton, _vidButton->GetClickNotification(),
      static_cast<QOBAnalyseNotificationMethod>(&HXNMrl3DImmersivePushButton::DispachPushNotif),
      nullptr);
  // Needs _vidButton set, because the base reaches the control through GetVidButton. A failure is
  // ignored and leaves the DispachPushNotif callback in place.
  ManageBtnSubscription(kTrue);
}

HXNMrl3DImmersivePushButton::~HXNMrl3DImmersivePushButton() {
  HandOver(_pushNotif);
  // Qualified, so this exact version runs during destruction. After RequestDelayedDestruction it
  // finds no control and returns E_FAIL, which is ignored.
  HXNMrl3DImmersiveButton::ManageBtnSubscription(kFalse);
  ReleaseControl(this, _vidButton);
}

void HXNMrl3DImmersivePushButton::RequestDelayedDestruction() {
  HandOver(_pushNotif);
  ManageBtnSubscription(kFalse);
  ReleaseControl(this, _vidButton);
  HXNMrl3DImmersiveButton::RequestDelayedDestruction();
}

HRESULT HXNMrl3DImmersivePushButton::SetVisibility(const unsigned char& visibility,
                                                   const unsigned char& refresh) {
  return HXNMrl3DImmersiveButton::SetVisibility(visibility, refresh);
}

void HXNMrl3DImmersivePushButton::SetTexture(const QOBUnicodeString& path, QOBVidState state) {
  if (_vidButton != nullptr) _vidButton->SetButtonTexture(path, state, kTrue, kFalse);
}

QOBVidCtlRect* HXNMrl3DImmersivePushButton::GetVidButton() { return _vidButton; }

// The base registers a pointer to its virtual OnMouseEntry, so the control's callback arrives at
// this override.
void HXNMrl3DImmersivePushButton::OnMouseEntry(QOBCommand* publisher, QOBNotification* notification,
                                               void* data) {
  HXNMrl3DImmersiveButton::OnMouseEntry(publisher, notification, data);
}

void HXNMrl3DImmersivePushButton::OnEndMoveOver(QOBCommand* publisher,
                                                QOBNotification* notification, void* data) {
  HXNMrl3DImmersiveButton::OnEndMoveOver(publisher, notification, data);
}

QOBNotification* HXNMrl3DImmersivePushButton::GetPushBActivateNotification() const {
  return _pushNotif;
}

void HXNMrl3DImmersivePushButton::PushTheButton() { SendPush(this); }

// The click's arguments are ignored: the father receives the push notification, not the control's.
void HXNMrl3DImmersivePushButton::DispachPushNotif(QOBCommand*, QOBNotification*, void*) {
  SendPush(this);
}

void HXNMrl3DImmersivePushButton::SetLabel(const QOBUnicodeString& label) {
  if (_vidButton != nullptr) _vidButton->SetLabel(label);
}
