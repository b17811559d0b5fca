// The disappear notification.
#include <HXNMrlSelectionUI/HXNMrlBtnDisapNotif.h>
#include <platform/object/QOBMetaClass.h>

// Registers the class under QOBNotification for run-time type checks and passes 0 to the base
// constructor.
QOB_IMPLEMENT_CLASS(HXNMrlBtnDisapNotif, QOBNotification, HXNMRL_MODULE_NAME)

HXNMrlBtnDisapNotif::HXNMrlBtnDisapNotif() : QOBNotification(0) {}

HXNMrlBtnDisapNotif::~HXNMrlBtnDisapNotif() = default;
