// Notifications: identity, the argument, and dropping their registrations when destroyed.
#include <platform/command/QOBNotification.h>
#include <platform/internal/QOBDispatch.h>
#include <platform/internal/QOBPlatformClass.h>
#include <platform/internal/QOBRegistration.h>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBNotification, QOBBaseUnknown)

QOBNotification::QOBNotification(int argument) : _argument(argument) {}

QOBNotification::~QOBNotification() {
  QOBDispatch::NotificationDestroyed(this);
  // Every registration is detached. One that a running dispatch stands on stays allocated,
  // with no notification, until that dispatch leaves it.
  QOBRegistry::DetachAll(this);
}
