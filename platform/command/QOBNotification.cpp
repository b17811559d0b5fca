// Notifications: identity, the argument, and dropping their registrations when destroyed.
#include <platform/command/QOBDispatch_p.h>
#include <platform/command/QOBNotification.h>
#include <platform/command/QOBRegistration_p.h>
#include <platform/object/QOBPlatformClass_p.h>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBNotification, QOBBaseUnknown)

QOBNotification::QOBNotification(int argument) : _argument(argument) {}

QOBNotification::~QOBNotification() {
  QOBDispatch::NotificationDestroyed(this);
  // Every registration is detached. One that a running dispatch stands on stays allocated,
  // with no notification, until that dispatch leaves it.
  QOBRegistry::DetachAll(this);
}
