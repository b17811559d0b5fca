// Command-tree nodes: father/child links, callback registrations and notification routing.
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/internal/QOBJournalFormat.h>
#include <platform/internal/QOBPlatformClass.h>
#include <platform/internal/QOBRegistration.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBCommand, QOBBaseUnknown)

QOBDispatch* QOBDispatch::top = nullptr;
int QOBDispatch::depth = 0;
std::uint64_t QOBDispatch::serial = 0;
QOBRegistration* QOBDispatch::dead = nullptr;

namespace {

// Registrations live in slabs of slots, so that RemoveCallback recognises a live handle
// without a table of every registration: a handle is live when it is the address of a slot of
// a slab and that slot is in use. Adding and freeing cost O(1) and touch only the slot and its
// slab; a handle is looked up by address among the slabs. A slab that empties goes back to the
// system, except one kept for the next registrations.
struct Slab;
struct Slot {
  QOBRegistration registration;  // first: the slot's address is the registration's
  Slab* slab = nullptr;
  Slot* nextFree = nullptr;
  bool inUse = false;
};
struct Slab {
  static constexpr std::size_t kSlots = 256;
  Slot slots[kSlots];
  Slot* free = nullptr;  // slots not in use
  std::size_t used = 0;
  Slab* prevPartial = nullptr;  // slabs with a free slot, newest first
  Slab* nextPartial = nullptr;
  bool partial = false;
};

struct Slabs {
  std::vector<Slab*> byAddress;  // sorted by address
  Slab* partial = nullptr;
  int empty = 0;  // slabs without a slot in use

  void LinkPartial(Slab* slab) {
    slab->prevPartial = nullptr;
    slab->nextPartial = partial;
    if (partial != nullptr) partial->prevPartial = slab;
    partial = slab;
    slab->partial = true;
  }
  void UnlinkPartial(Slab* slab) {
    if (slab->prevPartial != nullptr)
      slab->prevPartial->nextPartial = slab->nextPartial;
    else
      partial = slab->nextPartial;
    if (slab->nextPartial != nullptr) slab->nextPartial->prevPartial = slab->prevPartial;
    slab->prevPartial = slab->nextPartial = nullptr;
    slab->partial = false;
  }

  QOBRegistration* Allocate() {
    if (partial == nullptr) {
      byAddress.reserve(byAddress.size() + 1);  // may throw: nothing changed yet
      auto* slab = new Slab;
      for (std::size_t i = Slab::kSlots; i-- > 0;) {
        slab->slots[i].slab = slab;
        slab->slots[i].nextFree = slab->free;
        slab->free = &slab->slots[i];
      }
      byAddress.insert(std::upper_bound(byAddress.begin(), byAddress.end(), slab, Before), slab);
      LinkPartial(slab);
      ++empty;
    }
    Slab* slab = partial;
    Slot* slot = slab->free;
    slab->free = slot->nextFree;
    slot->nextFree = nullptr;
    if (slab->used++ == 0) --empty;
    if (slab->free == nullptr) UnlinkPartial(slab);
    slot->registration = QOBRegistration{};
    slot->inUse = true;
    return &slot->registration;
  }

  void Release(QOBRegistration* r) {
    Slot* slot = reinterpret_cast<Slot*>(r);
    Slab* slab = slot->slab;
    slot->inUse = false;
    slot->nextFree = slab->free;
    slab->free = slot;
    if (!slab->partial) LinkPartial(slab);
    if (--slab->used != 0) return;
    if (empty == 0) {
      ++empty;  // kept for the next registrations
      return;
    }
    UnlinkPartial(slab);
    byAddress.erase(std::lower_bound(byAddress.begin(), byAddress.end(), slab, Before));
    delete slab;
  }

  bool IsLive(const QOBRegistration* r) const {
    const auto address = reinterpret_cast<std::uintptr_t>(r);
    // The last slab that starts at or before the address.
    const auto it =
        std::upper_bound(byAddress.begin(), byAddress.end(), address,
                         [](std::uintptr_t a, const Slab* slab) { return a < Start(slab); });
    if (it == byAddress.begin()) return false;
    const Slab* slab = *(it - 1);
    const std::uintptr_t offset = address - Start(slab);
    if (offset >= sizeof(slab->slots) || offset % sizeof(Slot) != 0) return false;
    return slab->slots[offset / sizeof(Slot)].inUse;
  }

  static std::uintptr_t Start(const Slab* slab) {
    return reinterpret_cast<std::uintptr_t>(&slab->slots[0]);
  }
  static bool Before(const Slab* a, const Slab* b) { return Start(a) < Start(b); }
};

// Allocated once and kept: nodes may be destroyed during static destruction.
Slabs& TheSlabs() {
  static auto* slabs = new Slabs;
  return *slabs;
}

const char* ClassOf(const QOBNotification* notification) {
  return notification != nullptr ? notification->IsA() : nullptr;
}

}  // namespace

// --- registrations -------------------------------------------------------------------------

void QOBDispatch::LinkToNodes(QOBRegistration* r) {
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

void QOBDispatch::Drop(QOBRegistration* r) {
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

  if (depth > 0) {
    // A running dispatch may be standing on it: keep it in the notification's list.
    r->nextDead = dead;
    dead = r;
  } else {
    Free(r);
  }
}

void QOBDispatch::Free(QOBRegistration* r) {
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
  TheSlabs().Release(r);
}

void QOBDispatch::Purge() {
  while (dead != nullptr) {
    QOBRegistration* r = dead;
    dead = r->nextDead;
    Free(r);
  }
}

bool QOBDispatch::IsKnown(const QOBRegistration* r) { return TheSlabs().IsLive(r); }

void QOBDispatch::NodeDestroyed(QOBCommand* node) {
  for (QOBDispatch* f = top; f != nullptr; f = f->outer) {
    if (f->target == node) f->targetGone = true;
    if (f->publisher == node) f->publisherGone = true;
  }
}

void QOBDispatch::NotificationDestroyed(QOBNotification* notification) {
  for (QOBDispatch* f = top; f != nullptr; f = f->outer)
    if (f->notification == notification) f->notificationGone = true;
}

// --- nodes ---------------------------------------------------------------------------------

QOBCommand::QOBCommand(QOBCommand* father, const QOBString& name) : _father(father), _name(name) {
  if (father != nullptr) {
    _nextSibling = father->_firstChild;
    if (_nextSibling != nullptr) _nextSibling->_prevSibling = this;
    father->_firstChild = this;
  }
}

QOBCommand::~QOBCommand() {
  QOBDispatch::NodeDestroyed(this);
  while (_subscriptions != nullptr) QOBDispatch::Drop(_subscriptions);
  while (_publications != nullptr) QOBDispatch::Drop(_publications);

  // Children outlive their father as roots.
  for (QOBCommand* child = _firstChild; child != nullptr;) {
    QOBCommand* next = child->_nextSibling;
    child->_father = nullptr;
    child->_prevSibling = child->_nextSibling = nullptr;
    child = next;
  }
  _firstChild = nullptr;

  if (_father != nullptr) {
    if (_prevSibling != nullptr)
      _prevSibling->_nextSibling = _nextSibling;
    else
      _father->_firstChild = _nextSibling;
    if (_nextSibling != nullptr) _nextSibling->_prevSibling = _prevSibling;
    _father = nullptr;
  }
}

QOBCommand* QOBCommand::GetFather() const {
  QOB_JOURNAL_CALL("QOBCommand::GetFather", this);
  return _father;
}

int QOBCommand::AnalyseNotification(QOBCommand* /*publisher*/, QOBNotification* /*notification*/) {
  return 0;
}

QOBCallback QOBCommand::AddAnalyseNotificationCB(QOBCommand* publisher,
                                                 QOBNotification* notification,
                                                 QOBAnalyseNotificationMethod method, void* data) {
  QOB_JOURNAL_CALL("QOBCommand::AddAnalyseNotificationCB", this, publisher, ClassOf(notification));
  if (publisher == nullptr || notification == nullptr || method == nullptr) return nullptr;

  QOBRegistration* r = TheSlabs().Allocate();
  r->subscriber = this;
  r->publisher = publisher;
  r->notification = notification;
  r->method = method;
  r->data = data;
  r->serial = ++QOBDispatch::serial;
  r->head = &notification->_firstRegistration;
  r->tail = &notification->_lastRegistration;
  r->notePrev = notification->_lastRegistration;
  if (notification->_lastRegistration != nullptr)
    notification->_lastRegistration->noteNext = r;
  else
    notification->_firstRegistration = r;
  notification->_lastRegistration = r;
  QOBDispatch::LinkToNodes(r);
  return r;
}

void QOBCommand::RemoveAnalyseNotificationCB(QOBCommand* publisher, QOBNotification* notification) {
  QOB_JOURNAL_CALL("QOBCommand::RemoveAnalyseNotificationCB", this, publisher,
                   ClassOf(notification));
  if (publisher == nullptr || notification == nullptr) return;
  for (QOBRegistration* r = notification->_firstRegistration; r != nullptr;) {
    QOBRegistration* next = r->noteNext;  // read first: Drop may free `r`
    if (!r->dead && r->subscriber == this && r->publisher == publisher) QOBDispatch::Drop(r);
    r = next;
  }
}

void QOBCommand::RemoveCallback(QOBCallback callback) {
  if (callback == nullptr || !QOBDispatch::IsKnown(callback)) return;
  if (callback->dead || callback->subscriber != this) return;
  QOBDispatch::Drop(callback);
}

// --- dispatch ------------------------------------------------------------------------------

namespace {
// Pushes a dispatch frame; popping the outermost frees what was withdrawn meanwhile, also when
// a callback throws.
struct FrameGuard {
  explicit FrameGuard(QOBDispatch& frame) : _frame(frame) {
    frame.outer = QOBDispatch::top;
    QOBDispatch::top = &frame;
    ++QOBDispatch::depth;
  }
  ~FrameGuard() {
    QOBDispatch::top = _frame.outer;
    if (--QOBDispatch::depth == 0) QOBDispatch::Purge();
  }
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;

 private:
  QOBDispatch& _frame;
};
}  // namespace

void QOBCommand::SendNotification(QOBCommand* target, QOBNotification* notification) {
  QOB_JOURNAL_CALL("QOBCommand::SendNotification", this, target, ClassOf(notification));
  if (target == nullptr || notification == nullptr) return;

  QOBDispatch frame{target, this, notification, nullptr};
  FrameGuard guard(frame);
  // Registrations made from here on belong to later dispatches.
  const std::uint64_t lastSerial = QOBDispatch::serial;

  // From here on `this` may be destroyed by a callback: use the frame only.
  for (QOBCommand* node = target; node != nullptr;) {
    bool handled = false;
    // Registrations stay allocated while a dispatch runs, so `r->noteNext` stays readable after
    // the callback; the notification itself is read only while the frame says it is alive.
    for (QOBRegistration* r = notification->_firstRegistration; r != nullptr; r = r->noteNext) {
      if (r->dead || r->serial > lastSerial || r->subscriber != node ||
          r->publisher != frame.publisher)
        continue;
      handled = true;
      (node->*(r->method))(frame.publisher, notification, r->data);
      if (frame.Stopped()) return;
    }
    if (handled) return;
    const int stop = node->AnalyseNotification(frame.publisher, notification);
    if (frame.Stopped() || stop != 0) return;
    node = node->_father;
    frame.target = node;
  }
}
