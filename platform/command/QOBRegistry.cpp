// The registry: linking registrations to their notification and nodes, withdrawing and
// freeing them.
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBDispatch_p.h>
#include <platform/command/QOBNotification.h>
#include <platform/command/QOBRegistrationSlabs_p.h>
#include <platform/command/QOBRegistration_p.h>
#include <platform/object/QOBFailureInjection_p.h>

#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

using qob_internal::Links;

std::uint64_t QOBRegistry::serial = 0;

namespace {

// The method table: every distinct method registered so far, by index. Allocated once and
// kept, like the slabs: registrations may be made and dropped during static destruction.
struct MethodTable {
  struct Key {
    std::uint64_t words[2];
    bool operator==(const Key& other) const {
      return words[0] == other.words[0] && words[1] == other.words[1];
    }
  };
  struct Hash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::uint64_t>()(key.words[0] * 0x9E3779B97F4A7C15ULL ^ key.words[1]);
    }
  };
  static_assert(sizeof(QOBAnalyseNotificationMethod) == sizeof(Key), "a method is two words");

  std::vector<QOBAnalyseNotificationMethod> entries;
  std::unordered_map<Key, std::uint16_t, Hash> indices;
};

MethodTable* TheMethods() noexcept {
  static auto* table = new (std::nothrow) MethodTable;
  return table;
}

using Link = QOBRegistrationRef QOBRegistrationLinks::*;

// Takes the registration whose links are `links` out of one node's list, whose first element
// is `head` and whose links are the members `prev` and `next`.
void Unlink(QOBRegistrationLinks& links, QOBRegistration*& head, Link prev, Link next) {
  if (!(links.*prev).IsNull()) {
    Links((links.*prev).Get()).*next = links.*next;
  } else {
    head = (links.*next).Get();
  }
  if (!(links.*next).IsNull()) Links((links.*next).Get()).*prev = links.*prev;
  links.*prev = links.*next = QOBRegistrationRef();
}

}  // namespace

namespace qob_internal {

const QOBAnalyseNotificationMethod* methods = nullptr;

bool InternMethod(QOBAnalyseNotificationMethod method, std::uint16_t& index) noexcept {
  MethodTable* table = TheMethods();
  if (table == nullptr) return false;
  MethodTable::Key key{};
  std::memcpy(&key, &method, sizeof key);
  if (const auto it = table->indices.find(key); it != table->indices.end()) {
    index = it->second;
    return true;
  }
  const std::size_t next = table->entries.size();
  if (next > std::numeric_limits<std::uint16_t>::max()) return false;
  try {
    if (next == table->entries.capacity()) {
      table->entries.reserve(next < 16 ? 16 : 2 * next);
      // Published as soon as the entries have moved, before the index can fail: dispatches
      // read the methods through it.
      methods = table->entries.data();
    }
    if (StorageStepFails(StorageStep::kMethodIndex)) throw std::bad_alloc();
    table->indices.emplace(key, static_cast<std::uint16_t>(next));
  } catch (const std::bad_alloc&) {
    return false;
  }
  table->entries.push_back(method);  // cannot throw: the capacity is there
  index = static_cast<std::uint16_t>(next);
  return true;
}

}  // namespace qob_internal

void QOBRegistry::Link(QOBRegistration* r, QOBNotification* notification) {
  if (QOBDispatch::top != nullptr)
    QOBDispatch::Appending(notification, notification->_lastRegistration);
  QOBRegistrationLinks& links = Links(r);
  links.notification = notification;
  links.notePrev = QOBRegistrationRef(notification->_lastRegistration);
  if (notification->_lastRegistration != nullptr) {
    notification->_lastRegistration->noteNext = r;
  } else {
    notification->_firstRegistration = r;
  }
  notification->_lastRegistration = r;

  QOBCommand* s = r->subscriber;
  links.subNext = QOBRegistrationRef(s->_subscriptions);
  if (s->_subscriptions != nullptr) Links(s->_subscriptions).subPrev = QOBRegistrationRef(r);
  s->_subscriptions = r;
  ++s->_subscriptionCount;

  QOBCommand* p = r->publisher;
  links.pubNext = QOBRegistrationRef(p->_publications);
  if (p->_publications != nullptr) Links(p->_publications).pubPrev = QOBRegistrationRef(r);
  p->_publications = r;
}

void QOBRegistry::Drop(QOBRegistration* r) {
  QOBCommand* s = r->subscriber;
  if (s == nullptr) return;
  QOBRegistrationLinks& links = Links(r);
  Unlink(links, s->_subscriptions, &QOBRegistrationLinks::subPrev, &QOBRegistrationLinks::subNext);
  --s->_subscriptionCount;
  Unlink(links, r->publisher->_publications, &QOBRegistrationLinks::pubPrev,
         &QOBRegistrationLinks::pubNext);
  r->subscriber = nullptr;
  Left(r);  // a dispatch standing on it frees it when it leaves
}

void QOBRegistry::Left(QOBRegistration* r) {
  if (r->Dead() && !QOBDispatch::StandsOn(r)) Free(r);
}

void QOBRegistry::Free(QOBRegistration* r) {
  const QOBRegistrationLinks& links = Links(r);
  if (QOBNotification* notification = links.notification) {
    if (!links.notePrev.IsNull()) {
      links.notePrev->noteNext = r->noteNext;
    } else {
      notification->_firstRegistration = r->noteNext;
    }
    if (r->noteNext != nullptr) {
      Links(r->noteNext).notePrev = links.notePrev;
    } else {
      notification->_lastRegistration = links.notePrev.Get();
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
    links.notePrev = QOBRegistrationRef();
    r->noteNext = nullptr;
    // A dead one is already waiting for its dispatch; a live one is dropped (freed now unless a
    // dispatch stands on it).
    Drop(r);
    r = next;
  }
}

void QOBRegistrationTesting::SetNextSerial(std::uint64_t serial) {
  if (serial != 0) QOBRegistry::serial = serial - 1;
}
QOBRegistration* QOBRegistrationTesting::AllocateSlot() {
  return qob_internal::AllocateRegistration();
}
void QOBRegistrationTesting::FreeSlot(QOBRegistration* r) { qob_internal::FreeRegistration(r); }
void QOBRegistrationTesting::FailNewSlabAt(int k) {
  qob_internal::FailStorageStepAt(qob_internal::StorageStep::kNewRegistrationSlab, k);
}
void QOBRegistrationTesting::FailMethodIndexAt(int k) {
  qob_internal::FailStorageStepAt(qob_internal::StorageStep::kMethodIndex, k);
}
