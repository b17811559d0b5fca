// The push notification.
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <platform/object/QOBMetaClass.h>

// Sets up the run-time class by which a father can tell a push from the control's re-sent click.
QOB_IMPLEMENT_CLASS(HXNMrlSelectionUIBtnPushNotif, QOBNotification, HXNMRL_MODULE_NAME)

HXNMrlSelectionUIBtnPushNotif::HXNMrlSelectionUIBtnPushNotif() : QOBNotification(0) {}

HXNMrlSelectionUIBtnPushNotif::~HXNMrlSelectionUIBtnPushNotif() = default;
