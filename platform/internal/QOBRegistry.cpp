// The registry: linking registrations to their nodes, withdrawing and freeing them.
#include <platform/command/QOBCommand.h>
#include <platform/internal/QOBRegistration.h>
#include <platform/internal/QOBRegistrationSlabs.h>

std::uint64_t QOBRegistry::serial = 0;

void QOBRegistry::LinkToNodes(QOBRegistration* r) {
  QOBCommand* s = r->subscriber;
  r->subNext = s->_subscriptions;
  if (s->_subscriptions != nullptr) s->_subscriptions->subPrev = r;
  s->_subscriptions = r;
  ++s->_subscriptionCount;

  QOBCommand* p = r->publisher;
  r->pubNext = p->_publications;
  if (p->_publications != nullptr) p->_publications->pubPrev = r;
  p->_publications = r;
}

void QOBRegistry::Drop(QOBRegistration* r) {
  if (r->dead) return;
  r->dead = true;

  QOBCommand* s = r->subscriber;
  if (r->subPrev != nullptr)
    r->subPrev->subNext = r->subNext;
  else
    s->_subscriptions = r->subNext;
  if (r->subNext != nullptr) r->subNext->subPrev = r->subPrev;
  r->subPrev = r->subNext = nullptr;
  --s->_subscriptionCount;

  QOBCommand* p = r->publisher;
  if (r->pubPrev != nullptr)
    r->pubPrev->pubNext = r->pubNext;
  else
    p->_publications = r->pubNext;
  if (r->pubNext != nullptr) r->pubNext->pubPrev = r->pubPrev;
  r->pubPrev = r->pubNext = nullptr;

  if (r->pins == 0) Free(r);  // otherwise the last dispatch standing on it frees it
}

void QOBRegistry::Free(QOBRegistration* r) {
  if (r->head != nullptr) {
    if (r->notePrev != nullptr)
      r->notePrev->noteNext = r->noteNext;
    else
      *r->head = r->noteNext;
    if (r->noteNext != nullptr)
      r->noteNext->notePrev = r->notePrev;
    else
      *r->tail = r->notePrev;
  }
  qob_internal::FreeRegistration(r);
}
