// The stack of running dispatches (private).
#pragma once

#include <platform/command/QOBRegistration_p.h>

#include <cstdint>

class QOBCommand;
class QOBNotification;

/// Where a dispatch stops walking its notification's list; the one place that keeps the rule.
///
/// A dispatch visits the registrations that were in the list when it started, never one
/// appended while it runs. Instead of comparing serials, it stops after the registration that
/// was last then, and learns which one that is only when it matters: the first registration
/// appended to the list during the dispatch closes the end on the list's last one at that
/// moment (Close). Until then the end is open and the walk runs to the list's end, which is
/// that same registration. A closed end is stood on: it stays allocated, also when withdrawn,
/// until the dispatch leaves it (QOBRegistry::Left). The two marks are addresses no
/// registration has and immediates, so each test costs no load.
class QOBDispatchEnd {
 public:
  /// The first registration to visit in a list that starts at `first`.
  QOBRegistration* First(QOBRegistration* first) const { return _last != None() ? first : nullptr; }
  /// The registration to visit after `r`, null when the walk ends at `r`.
  QOBRegistration* After(const QOBRegistration* r) const {
    return r != _last ? r->noteNext : nullptr;
  }
  /// Nothing was appended to the list since the dispatch started.
  bool IsOpen() const { return _last == Open(); }
  /// A registration is about to be appended to the list, whose last one is `last` (null when
  /// the list is empty: the walk then visits nothing).
  void Close(QOBRegistration* last) { _last = last != nullptr ? last : None(); }
  /// The registration the dispatch stands on as its end, or null while open or empty. The end
  /// is never null, so one comparison tells a registration from both marks.
  QOBRegistration* StoodOn() const {
    return reinterpret_cast<std::uintptr_t>(_last) > kNone ? _last : nullptr;
  }

 private:
  static constexpr std::uintptr_t kOpen = 1;
  static constexpr std::uintptr_t kNone = 2;
  static QOBRegistration* Open() { return reinterpret_cast<QOBRegistration*>(kOpen); }
  static QOBRegistration* None() { return reinterpret_cast<QOBRegistration*>(kNone); }
  QOBRegistration* _last = Open();
};

/// One running SendNotification, on the caller's stack. Destructors of nodes and notifications
/// mark the frames that refer to them, so the dispatch stops before touching freed memory.
///
/// A dispatch stands on up to two registrations of its notification's list, which stay
/// allocated while it does, also when withdrawn: the one whose callback it is running (`at`),
/// whose link leads on, and its closed end (QOBDispatchEnd). Between two callbacks `at` may
/// still name the last one run, checked alive after its callback; nothing runs meanwhile.
struct QOBDispatch {
  QOBCommand* target;  // the node being visited
  QOBCommand* publisher;
  QOBNotification* notification;
  QOBDispatch* outer;
  QOBRegistration* at = nullptr;
  std::uint8_t gone = 0;  // kTargetGone, kPublisherGone, kNotificationGone
  QOBDispatchEnd end{};   // after the two that start at zero, which one store clears

  static constexpr std::uint8_t kTargetGone = 1;
  static constexpr std::uint8_t kPublisherGone = 2;
  static constexpr std::uint8_t kNotificationGone = 4;
  bool Stopped() const { return gone != 0; }
  static QOBDispatch* top;  // innermost running dispatch

  static void NodeDestroyed(QOBCommand* node);
  static void NotificationDestroyed(QOBNotification* notification);
  /// True when a running dispatch stands on `r`.
  static bool StandsOn(const QOBRegistration* r);
  /// A registration is about to be appended to `notification`'s list, whose last one is now
  /// `last`: the open ends of its dispatches close there.
  static void Appending(const QOBNotification* notification, QOBRegistration* last);
};
