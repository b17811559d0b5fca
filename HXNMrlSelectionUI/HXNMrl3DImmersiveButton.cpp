// Immersive button: forwarding to the control, subscription, re-sending, owned notifications.
#include <HXNMrlSelectionUI/HXNMrl3DImmersiveButton.h>
#include <HXNMrlSelectionUI/HXNMrlBtnDisapNotif.h>
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <platform/command/QOBCleaner.h>
#include <platform/object/QOBMetaClass.h>
#include <platform/toolkit/QOBVidCtlButton.h>

#include <cstddef>
#include <iterator>
#include <typeinfo>

QOB_IMPLEMENT_CLASS(HXNMrl3DImmersiveButton, HXNMrl3DImmersiveFrame, HXNMRL_MODULE_NAME)

namespace {
// The control, when GetVidButton hands out one that is a button control; any other counts as
// none. The library's own control, the one every push button holds, is recognised by its exact
// type: its type descriptor lives in this library, so the one its virtual table names is the
// same object. Other controls, and any case where the descriptors are not the same object, take
// the checked cast, which walks the class hierarchy comparing names.
QOBVidCtlButton* ControlOf(HXNMrl3DImmersiveButton* button) {
  QOBVidCtlRect* control = button->GetVidButton();
  if (control == nullptr) return nullptr;
  if (&typeid(*control) == &typeid(HXNMrlVidPushButton))
    return static_cast<HXNMrlVidPushButton*>(control);
  return dynamic_cast<QOBVidCtlButton*>(control);
}

template <typename Notification>
void HandOver(Notification*& owned) {
  if (owned == nullptr) return;
  QOBCleaner::DeleteOnTransactionEnd(owned);
  owned = nullptr;
}

// The control's notification given by `getter`, or null without a control.
QOBNotification* FromControl(QOBVidCtlButton* control,
                             QOBNotification* (QOBVidCtlButton::*getter)() const) {
  return control != nullptr ? (control->*getter)() : nullptr;
}

void Resend(HXNMrl3DImmersiveButton* button, QOBNotification* notification) {
  QOBCommand* father = button->GetFather();
  button->SendNotification(father, notification);
}
}  // namespace

HXNMrl3DImmersiveButton::HXNMrl3DImmersiveButton(QOBCommand* father, const QOBString& name)
    : HXNMrl3DImmersiveFrame(father, name),
      _subclassInt0(0),
      _subclassFlag(0),
      _visibilityChanged(0),
      _btnSubscribed(0),
      _subclassInt1(4000),
      _subclassInt2(4000),
      _subclassWord1(0),
      _subclassWord2(0),
      _disapNotif(nullptr),
      _transpNotif(nullptr),
      _subclassObject(nullptr),
      _subclassPoint(0.0f, 0.0f) {
  _disapNotif = new HXNMrlBtnDisapNotif;
  _transpNotif = new HXNMrlBtnTranspNotif;
}

HXNMrl3DImmersiveButton::~HXNMrl3DImmersiveButton() {
  HandOver(_disapNotif);
  HandOver(_transpNotif);
  if (_subclassObject != nullptr) {
    _subclassObject->Release();
    _subclassObject = nullptr;
  }
  _subclassWord1 = 0;
  _subclassWord2 = 0;
}

QOBNotification* HXNMrl3DImmersiveButton::GetMouseLeaveNotification() {
  return FromControl(ControlOf(this), &QOBVidCtlButton::GetMouseLeaveNotification);
}

QOBNotification* HXNMrl3DImmersiveButton::GetMouseMoveOverNotification() {
  return FromControl(ControlOf(this), &QOBVidCtlButton::GetMouseMoveOverNotification);
}

QOBNotification* HXNMrl3DImmersiveButton::GetMouseEntryNotification() {
  return FromControl(ControlOf(this), &QOBVidCtlButton::GetMouseEntryNotification);
}

QOBNotification* HXNMrl3DImmersiveButton::GetClickNotification() {
  return FromControl(ControlOf(this), &QOBVidCtlButton::GetClickNotification);
}

void HXNMrl3DImmersiveButton::SetTextureAlpha(unsigned char alpha, QOBVidState state) {
  if (QOBVidCtlButton* control = ControlOf(this)) control->SetTextureAlpha(alpha, state);
}

void HXNMrl3DImmersiveButton::SetTooltip(const QOBUnicodeString& text) {
  if (QOBVidCtlButton* control = ControlOf(this)) control->SetTooltip(text);
}

void HXNMrl3DImmersiveButton::SetMinimumDimension(const QOBMathPoint2Df& size) {
  if (QOBVidWidget* control = ControlOf(this)) control->SetMinimumDimension(size);
}

void HXNMrl3DImmersiveButton::SetDimension(const QOBMathPoint2Df& size) {
  if (QOBVidWidget* control = ControlOf(this)) control->SetDimension(size);
}

void HXNMrl3DImmersiveButton::RestoreOpacity() {
  SetTextureAlpha(255, QOBVidStateNormal);
  SetTextureAlpha(255, QOBVidStateHighlighted);
}

namespace {
// The control's notification for the subscription's handler `i` (click, move-over, entry,
// leave), read from the control just before that handler's registration.
QOBNotification* HandlerNotification(QOBVidCtlButton* control, std::size_t i) {
  switch (i) {
    case 0:
      return control->GetClickNotification();
    case 1:
      return control->GetMouseMoveOverNotification();
    case 2:
      return control->GetMouseEntryNotification();
    default:
      return control->GetMouseLeaveNotification();
  }
}
}  // namespace

HRESULT HXNMrl3DImmersiveButton::ManageBtnSubscription(const unsigned char& subscribe) {
  QOBVidCtlButton* control = ControlOf(this);
  if (control == nullptr) return E_FAIL;
  using Method = QOBAnalyseNotificationMethod;

  if (subscribe != 0) {
    if (_btnSubscribed == 1) return S_OK;
    // All four or none: the withdrawal below goes by pair, and with the click handler missing
    // it would take another registration of this button for the click (a push button's own).
    const Method methods[] = {static_cast<Method>(&HXNMrl3DImmersiveButton::OnClickBtn),
                              static_cast<Method>(&HXNMrl3DImmersiveButton::OnBeginMoveOver),
                              static_cast<Method>(&HXNMrl3DImmersiveButton::OnMouseEntry),
                              static_cast<Method>(&HXNMrl3DImmersiveButton::OnEndMoveOver)};
    QOBCallback made[std::size(methods)] = {};
    for (std::size_t i = 0; i < std::size(methods); ++i) {
      made[i] =
          AddAnalyseNotificationCB(control, HandlerNotification(control, i), methods[i], nullptr);
      if (made[i] == nullptr) {
        for (std::size_t j = 0; j < i; ++j) RemoveCallback(made[j]);
        return E_FAIL;
      }
    }
    _btnSubscribed = 1;
    return S_OK;
  }

  if (_btnSubscribed == 0) return S_OK;
  RemoveAnalyseNotificationCB(control, control->GetMouseEntryNotification());
  RemoveAnalyseNotificationCB(control, control->GetMouseMoveOverNotification());
  RemoveAnalyseNotificationCB(control, control->GetMouseLeaveNotification());
  RemoveAnalyseNotificationCB(control, control->GetClickNotification());
  _btnSubscribed = 0;
  return S_OK;
}

void HXNMrl3DImmersiveButton::OnBeginMoveOver(QOBCommand*, QOBNotification*, void*) {
  Resend(this, GetMouseMoveOverNotification());
}

void HXNMrl3DImmersiveButton::OnMouseEntry(QOBCommand*, QOBNotification*, void*) {
  Resend(this, GetMouseEntryNotification());
}

void HXNMrl3DImmersiveButton::OnClickBtn(QOBCommand*, QOBNotification*, void*) {
  Resend(this, GetClickNotification());
}

void HXNMrl3DImmersiveButton::OnEndMoveOver(QOBCommand*, QOBNotification*, void*) {
  Resend(this, GetMouseLeaveNotification());
}

HRESULT HXNMrl3DImmersiveButton::SetVisibility(const unsigned char& visibility,
                                               const unsigned char& refresh) {
  const unsigned char before = GetVisibility();
  const HRESULT result = HXNMrl3DImmersiveFrame::SetVisibility(visibility, refresh);
  if (visibility != before) {
    RestoreOpacity();
    _visibilityChanged = 1;
  }
  return result;
}

void HXNMrl3DImmersiveButton::Refresh() { HXNMrl3DImmersiveFrame::Refresh(); }

void HXNMrl3DImmersiveButton::RequestDelayedDestruction() {
  const unsigned char unsubscribe = 0;
  ManageBtnSubscription(unsubscribe);
  HandOver(_disapNotif);
  HandOver(_transpNotif);
  HXNMrl3DImmersiveFrame::RequestDelayedDestruction();
}
