// Command-tree nodes: father/child links, callback registrations and notification routing.
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBDispatch_p.h>
#include <platform/command/QOBJournalFormat_p.h>
#include <platform/command/QOBNotification.h>
#include <platform/command/QOBRegistrationSlabs_p.h>
#include <platform/command/QOBRegistration_p.h>
#include <platform/object/QOBCallJournal_p.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/object/QOBThreadCheck_p.h>

#include <cstddef>
#include <cstdint>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBCommand, QOBBaseUnknown)

QOBDispatch* QOBDispatch::top = nullptr;

namespace {
const char* ClassOf(const QOBNotification* notification) {
  return notification != nullptr ? notification->IsA() : nullptr;
}
}  // namespace

// --- dispatch frames -------------------------------------------------------------------

void QOBDispatch::NodeDestroyed(QOBCommand* node) {
  for (QOBDispatch* f = top; f != nullptr; f = f->outer) {
    if (f->target == node) f->gone |= kTargetGone;
    if (f->publisher == node) f->gone |= kPublisherGone;
  }
}

void QOBDispatch::NotificationDestroyed(QOBNotification* notification) {
  for (QOBDispatch* f = top; f != nullptr; f = f->outer)
    if (f->notification == notification) f->gone |= kNotificationGone;
}

bool QOBDispatch::StandsOn(const QOBRegistration* r) {
  for (const QOBDispatch* f = top; f != nullptr; f = f->outer)
    if (f->at == r || f->end.StoodOn() == r) return true;
  return false;
}

void QOBDispatch::Appending(const QOBNotification* notification, QOBRegistration* last) {
  for (QOBDispatch* f = top; f != nullptr; f = f->outer) {
    if (!f->end.IsOpen() || (f->gone & kNotificationGone) != 0 || f->notification != notification)
      continue;
    f->end.Close(last);
  }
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
  while (_subscriptions != nullptr) QOBRegistry::Drop(_subscriptions);
  while (_publications != nullptr) QOBRegistry::Drop(_publications);

  // Children outlive their father as roots.
  for (QOBCommand* child = _firstChild; child != nullptr;) {
    QOBCommand* next = child->_nextSibling;
    child->_father = nullptr;
    child->_prevSibling = child->_nextSibling = nullptr;
    child = next;
  }
  _firstChild = nullptr;

  if (_father != nullptr) {
    if (_prevSibling != nullptr) {
      _prevSibling->_nextSibling = _nextSibling;
    } else {
      _father->_firstChild = _nextSibling;
    }
    if (_nextSibling != nullptr) _nextSibling->_prevSibling = _prevSibling;
    _father = nullptr;
  }
}

void QOBCommand::JournalGetFather() const {
  QOBCallJournal::Record("QOBCommand::GetFather", qob_journal::Format(this));
}

int QOBCommand::AnalyseNotification(QOBCommand* /*publisher*/, QOBNotification* /*notification*/) {
  return 0;
}

QOBCallback QOBCommand::AddAnalyseNotificationCB(QOBCommand* publisher,
                                                 QOBNotification* notification,
                                                 QOBAnalyseNotificationMethod method, void* data) {
  QOB_CHECK_UI_THREAD("QOBCommand::AddAnalyseNotificationCB");
  QOB_JOURNAL_CALL("QOBCommand::AddAnalyseNotificationCB", this, publisher, ClassOf(notification));
  if (publisher == nullptr || notification == nullptr || method == nullptr) return nullptr;

  std::uint16_t index = 0;
  if (!qob_internal::InternMethod(method, index)) return nullptr;
  QOBRegistration* r = qob_internal::AllocateRegistration();
  if (r == nullptr) return nullptr;
  r->subscriber = this;
  r->publisher = publisher;
  r->method = index;
  r->hasData = data != nullptr;
  QOBRegistrationLinks& links = qob_internal::Links(r);
  links.data = data;
  const std::uint64_t serial = ++QOBRegistry::serial;
  links.serial = serial;
  QOBRegistry::Link(r, notification);
  return QOBCallback(r, serial);
}

void QOBCommand::RemoveAnalyseNotificationCB(QOBCommand* publisher, QOBNotification* notification) {
  QOB_CHECK_UI_THREAD("QOBCommand::RemoveAnalyseNotificationCB");
  QOB_JOURNAL_CALL("QOBCommand::RemoveAnalyseNotificationCB", this, publisher,
                   ClassOf(notification));
  if (publisher == nullptr || notification == nullptr) return;
  // The latest registration for the pair is the last one in the notification's list.
  for (QOBRegistration* r = notification->_lastRegistration; r != nullptr;
       r = qob_internal::Links(r).notePrev.Get()) {
    if (r->subscriber == this && r->publisher == publisher) {
      QOBRegistry::Drop(r);
      return;
    }
  }
}

void QOBCommand::RemoveCallback(QOBCallback callback) {
  QOB_CHECK_UI_THREAD("QOBCommand::RemoveCallback");
  QOBRegistration* r = callback._registration;
  // The slot must be in use before it is read; the serial tells its registration from a later
  // one in the same slot.
  if (!qob_internal::IsAllocatedRegistration(r)) return;
  if (qob_internal::Links(r).serial != callback._serial || r->subscriber != this) return;
  QOBRegistry::Drop(r);
}

std::size_t QOBCommand::GetAllocatedRegistrationCount() {
  return qob_internal::AllocatedRegistrationCount();
}

// --- dispatch ------------------------------------------------------------------------------

namespace {
__attribute__((cold, noinline)) void JournalSend(const QOBCommand* sender, const QOBCommand* target,
                                                 const QOBNotification* notification) {
  QOBCallJournal::Record("QOBCommand::SendNotification",
                         qob_journal::Format(sender, target, ClassOf(notification)));
}

// The first registration from `r` on, within the dispatch's end, that `node` made for
// `publisher`; null when there is none.
QOBRegistration* NextMatch(const QOBDispatchEnd& end, QOBRegistration* r, const QOBCommand* node,
                           const QOBCommand* publisher) {
  while (r != nullptr && (r->subscriber != node || r->publisher != publisher)) r = end.After(r);
  return r;
}

// Runs the callbacks of the frame's target from its first matching registration `r` on, until
// the list's end or until a callback destroys what the frame uses. `r` stays allocated while the
// frame stands on it (`at`), so its link is right after the callback; `at` is cleared only
// before a dead registration is given back, the one moment that reads it before the next
// callback. After a callback everything is read again from the frame, which a callback may
// change anyway: nothing lives across the call in a register, so none has to be saved.
[[gnu::always_inline]] inline void RunCallbacks(QOBDispatch& frame, QOBRegistration* r) {
  for (;;) {
    frame.at = r;
    void* data = r->hasData ? qob_internal::Links(r).data : nullptr;
    // Read again after Links, so that `r` need not outlive that call in a saved register.
    r = frame.at;
    (frame.target->*(qob_internal::methods[r->method]))(frame.publisher, frame.notification, data);
    r = frame.at;
    QOBRegistration* next = frame.end.After(r);
    if (r->Dead()) [[unlikely]] {
      frame.at = nullptr;
      QOBRegistry::Left(r);
    }
    // The last registration ends the walk whether or not the frame was stopped.
    if (next == nullptr || frame.Stopped()) return;
    r = NextMatch(frame.end, next, frame.target, frame.publisher);
    if (r == nullptr) return;
  }
}

// Leaves the registrations the frame stands on after it was popped: those withdrawn meanwhile
// are given back. `at` is either null or a registration checked alive after its callback,
// unless a callback threw.
void LeaveStoodOn(const QOBDispatch& frame) {
  if (frame.at != nullptr && frame.at->Dead()) QOBRegistry::Left(frame.at);
  QOBRegistration* end = frame.end.StoodOn();
  if (end != nullptr && end != frame.at && end->Dead()) QOBRegistry::Left(end);
}
}  // namespace

void QOBCommand::SendNotification(QOBCommand* target, QOBNotification* notification) {
  QOB_CHECK_UI_THREAD("QOBCommand::SendNotification");

  struct Send {
    // The hook out of line: guessing its override inline would cost every dispatch a register.
    [[gnu::noinline]] static int Hook(QOBCommand* node, QOBCommand* publisher,
                                      QOBNotification* note) {
      return node->AnalyseNotification(publisher, note);
    }

    // The walk. Nothing it holds in a register lives across a call: after each call it reads
    // the frame again, which a callback may change anyway, so it saves few registers.
    [[gnu::always_inline]] static inline void Dispatch(QOBCommand* publisher, QOBCommand* target,
                                                       QOBNotification* notification) {
      if (target == nullptr || notification == nullptr) return;

      // Registrations made from here on wait for a later dispatch (QOBDispatchEnd).
      QOBDispatch frame{target, publisher, notification, QOBDispatch::top};
      QOBDispatch::top = &frame;
      // From here on the publisher may be destroyed by a callback: use the frame only. The
      // notification is read only while the frame says it is alive.
      try {
        // Nothing ran yet, so the end is open: the walk starts at the list's first one.
        QOBRegistration* r = notification->_firstRegistration;
        for (;;) {
          r = NextMatch(frame.end, r, frame.target, frame.publisher);
          if (r != nullptr) {
            RunCallbacks(frame, r);
            break;
          }
          const int stop = Hook(frame.target, frame.publisher, frame.notification);
          if (frame.Stopped() || stop != 0) break;
          QOBCommand* father = frame.target->_father;
          if (father == nullptr) break;
          frame.target = father;
          r = frame.end.First(frame.notification->_firstRegistration);
        }
      } catch (...) {
        QOBDispatch::top = frame.outer;
        LeaveStoodOn(frame);
        throw;
      }
      QOBDispatch::top = frame.outer;
      // A registration checked alive after its callback stayed so: only the end can be dead.
      QOBRegistration* end = frame.end.StoodOn();
      if (end != nullptr && end->Dead()) [[unlikely]]
        QOBRegistry::Left(end);
    }

    // The journal's entry, then the walk: a call the lean path reaches by a jump, so that its
    // arguments need not outlive a call there.
    [[gnu::cold, gnu::noinline]] static void Journaled(QOBCommand* publisher, QOBCommand* target,
                                                       QOBNotification* notification) {
      JournalSend(publisher, target, notification);
      Dispatch(publisher, target, notification);
    }
  };

  if (qob_internal::journalRecording) [[unlikely]]
    return Send::Journaled(this, target, notification);
  Send::Dispatch(this, target, notification);
}
