// Notifications: identity, the argument, and dropping their registrations when destroyed.
#include <platform/command/QOBNotification.h>
#include <platform/internal/QOBDispatch.h>
#include <platform/internal/QOBPlatformClass.h>
#include <platform/internal/QOBRegistration.h>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBNotification, QOBBaseUnknown)

QOBNotification::QOBNotification(int argument) : _argument(argument) {}

QOBNotification::~QOBNotification() {
  QOBDispatch::NotificationDestroyed(this);
  // Detach every registration. One that a running dispatch stands on stays allocated, with no
  // notification, until that dispatch leaves it.
  QOBRegistration* r = _firstRegistration;
  _firstRegistration = nullptr;
  _lastRegistration = nullptr;
  while (r != nullptr) {
    QOBRegistration* next = r->noteNext;
    r->notification = nullptr;
    r->head = nullptr;
    r->tail = nullptr;
    r->notePrev = nullptr;
    r->noteNext = nullptr;
    // A dead one is already waiting for its dispatch; a live one is dropped (freed now unless a
    // dispatch stands on it).
    if (!r->dead) QOBRegistry::Drop(r);
    r = next;
  }
}
