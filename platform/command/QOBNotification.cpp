// Notifications: identity, the argument, and dropping their registrations when destroyed.
#include <platform/command/QOBDispatch_p.h>
#include <platform/command/QOBNotification.h>
#include <platform/command/QOBRegistration_p.h>
#include <platform/object/QOBPlatformClass_p.h>

#include <cstddef>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBNotification, QOBBaseUnknown)

QOBNotification::QOBNotification(int argument) : _argument(argument) {
  // The list of callbacks is the notification's last 16 bytes: a control's layout puts them
  // beside the flags a click reads (QOBVidCtlButton.cpp).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(
      offsetof(QOBNotification, _firstRegistration) + 2 * sizeof(void*) == sizeof(QOBNotification),
      "the list of callbacks ends a notification");
  static_assert(offsetof(QOBNotification, _lastRegistration) ==
                    offsetof(QOBNotification, _firstRegistration) + sizeof(void*),
                "the list's two ends are together");
#pragma GCC diagnostic pop
}

QOBNotification::~QOBNotification() {
  QOBDispatch::NotificationDestroyed(this);
  // Every registration is detached. One that a running dispatch stands on stays allocated,
  // with no notification, until that dispatch leaves it.
  QOBRegistry::DetachAll(this);
}
