// The transparency notification.
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <platform/object/QOBMetaClass.h>

// Gives this notification its own run-time class, derived from QOBNotification, and adds no state
// to it.
QOB_IMPLEMENT_CLASS(HXNMrlBtnTranspNotif, QOBNotification, HXNMRL_MODULE_NAME)

HXNMrlBtnTranspNotif::HXNMrlBtnTranspNotif() : QOBNotification(0) {}

HXNMrlBtnTranspNotif::~HXNMrlBtnTranspNotif() = default;
