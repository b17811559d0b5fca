// The disappear notification: every immersive button owns one; the library never sends it.
#pragma once

#include <HXNMrlSelectionUI/HXNMrlExport.h>
#include <platform/command/QOBNotification.h>

/// Carries no data; receivers recognise it by its class (IsA, IsAKindOf or the meta object).
class HXNMRL_EXPORT HXNMrlBtnDisapNotif : public QOBNotification {
  QOB_DECLARE_CLASS(HXNMrlBtnDisapNotif, QOBNotification)
 public:
  HXNMrlBtnDisapNotif();
  ~HXNMrlBtnDisapNotif() override;
};
