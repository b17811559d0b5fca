// The registry: linking registrations to their notification and nodes, withdrawing and
// freeing them.
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/internal/QOBRegistration.h>
#include <platform/internal/QOBRegistrationSlabs.h>

using qob_internal::Links;

std::uint64_t QOBRegistry::serial = 0;

void QOBRegistry::Link(QOBRegistration* r, QOBNotification* notification) {
  QOBRegistrationLinks& links = Links(r);
  links.notification = notification;
  links.notePrev = notification->_lastRegistration;
  if (notification->_lastRegistration != nullptr) {
    notification->_lastRegistration->noteNext = r;
  } else {
    notification->_firstRegistration = r;
  }
  notification->_lastRegistration = r;

  QOBCommand* s = r->subscriber;
  links.subNext = s->_subscriptions;
  if (s->_subscriptions != nullptr) Links(s->_subscriptions).subPrev = r;
  s->_subscriptions = r;
  ++s->_subscriptionCount;

  QOBCommand* p = r->publisher;
  links.pubNext = p->_publications;
  if (p->_publications != nullptr) Links(p->_publications).pubPrev = r;
  p->_publications = r;
}

void QOBRegistry::Drop(QOBRegistration* r) {
  if (r->dead) return;
  r->dead = true;
  QOBRegistrationLinks& links = Links(r);

  QOBCommand* s = r->subscriber;
  if (links.subPrev != nullptr) {
    Links(links.subPrev).subNext = links.subNext;
  } else {
    s->_subscriptions = links.subNext;
  }
  if (links.subNext != nullptr) Links(links.subNext).subPrev = links.subPrev;
  links.subPrev = links.subNext = nullptr;
  --s->_subscriptionCount;

  QOBCommand* p = r->publisher;
  if (links.pubPrev != nullptr) {
    Links(links.pubPrev).pubNext = links.pubNext;
  } else {
    p->_publications = links.pubNext;
  }
  if (links.pubNext != nullptr) Links(links.pubNext).pubPrev = links.pubPrev;
  links.pubPrev = links.pubNext = nullptr;

  if (r->pins == 0) Free(r);  // otherwise the last dispatch standing on it frees it
}

void QOBRegistry::Free(QOBRegistration* r) {
  const QOBRegistrationLinks& links = Links(r);
  if (QOBNotification* notification = links.notification) {
    if (links.notePrev != nullptr) {
      links.notePrev->noteNext = r->noteNext;
    } else {
      notification->_firstRegistration = r->noteNext;
    }
    if (r->noteNext != nullptr) {
      Links(r->noteNext).notePrev = links.notePrev;
    } else {
      notification->_lastRegistration = links.notePrev;
    }
  }
  qob_internal::FreeRegistration(r);
}

void QOBRegistry::DetachAll(QOBNotification* notification) {
  QOBRegistration* r = notification->_firstRegistration;
  notification->_firstRegistration = nullptr;
  notification->_lastRegistration = nullptr;
  while (r != nullptr) {
    QOBRegistration* next = r->noteNext;
    QOBRegistrationLinks& links = Links(r);
    links.notification = nullptr;
    links.notePrev = nullptr;
    r->noteNext = nullptr;
    // A dead one is already waiting for its dispatch; a live one is dropped (freed now unless a
    // dispatch stands on it).
    if (!r->dead) Drop(r);
    r = next;
  }
}
