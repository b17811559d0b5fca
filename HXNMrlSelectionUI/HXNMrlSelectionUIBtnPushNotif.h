// The push notification: every push button owns one and sends it to its father on each push.
#pragma once

#include <HXNMrlSelectionUI/HXNMrlExport.h>
#include <platform/command/QOBNotification.h>

/// Carries no data; receivers recognise it by its class (IsA, IsAKindOf or the meta object).
class HXNMRL_EXPORT HXNMrlSelectionUIBtnPushNotif : public QOBNotification {
  QOB_DECLARE_CLASS(HXNMrlSelectionUIBtnPushNotif, QOBNotification)
 public:
  HXNMrlSelectionUIBtnPushNotif();
  ~HXNMrlSelectionUIBtnPushNotif() override;
};
