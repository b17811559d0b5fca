// The registry: linking registrations to their notification and nodes, withdrawing and
// freeing them.
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/internal/QOBRegistration.h>
#include <platform/internal/QOBRegistrationSlabs.h>

using qob_internal::Links;

std::uint64_t QOBRegistry::serial = 0;

namespace {

using Link = QOBRegistrationRef QOBRegistrationLinks::*;

// Takes the registration whose links are `links` out of one node's list, whose first element
// is `head` and whose links are the members `prev` and `next`.
void Unlink(QOBRegistrationLinks& links, QOBRegistration*& head, Link prev, Link next) {
  if (links.*prev != nullptr) {
    Links(links.*prev).*next = links.*next;
  } else {
    head = links.*next;
  }
  if (links.*next != nullptr) Links(links.*next).*prev = links.*prev;
  links.*prev = links.*next = nullptr;
}

}  // namespace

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
  Unlink(links, s->_subscriptions, &QOBRegistrationLinks::subPrev, &QOBRegistrationLinks::subNext);
  --s->_subscriptionCount;
  Unlink(links, r->publisher->_publications, &QOBRegistrationLinks::pubPrev,
         &QOBRegistrationLinks::pubNext);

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
