// The stack of running dispatches (private).
#pragma once

#include <cstdint>

class QOBCommand;
class QOBNotification;
struct QOBRegistration;

/// One running SendNotification, on the caller's stack. Destructors of nodes and notifications
/// mark the frames that refer to them, so the dispatch stops before touching freed memory.
///
/// A dispatch stands on up to two registrations of its notification's list, which stay
/// allocated while it does, also when withdrawn: the one whose callback it is running (`at`),
/// whose link leads on, and, once a callback has been registered for the notification during
/// the dispatch, the list's last one before it (`last`), where the dispatch stops: callbacks
/// registered meanwhile (appended after it) wait for a later dispatch.
struct QOBDispatch {
  QOBCommand* target;  // the node being visited
  QOBCommand* publisher;
  QOBNotification* notification;
  QOBDispatch* outer;
  QOBRegistration* at = nullptr;
  // The walk stops after this one. Until a callback is registered for the notification during
  // the dispatch it is Open(), which no list holds; None() when the list was empty then.
  QOBRegistration* last = Open();
  std::uint8_t gone = 0;  // kTargetGone, kPublisherGone, kNotificationGone

  static constexpr std::uint8_t kTargetGone = 1;
  static constexpr std::uint8_t kPublisherGone = 2;
  static constexpr std::uint8_t kNotificationGone = 4;
  bool Stopped() const { return gone != 0; }
  /// `last` names a registration of the list.
  bool Bounded() const { return last != Open() && last != None(); }

  // Marks for `last`: addresses no registration has. Immediates, so a test costs no load.
  static QOBRegistration* Open() { return reinterpret_cast<QOBRegistration*>(std::uintptr_t{1}); }
  static QOBRegistration* None() { return reinterpret_cast<QOBRegistration*>(std::uintptr_t{2}); }
  static QOBDispatch* top;  // innermost running dispatch

  static void NodeDestroyed(QOBCommand* node);
  static void NotificationDestroyed(QOBNotification* notification);
  /// True when a running dispatch stands on `r`.
  static bool StandsOn(const QOBRegistration* r);
  /// A registration is about to be appended to `notification`'s list, whose last one is now
  /// `last`: dispatches of it that have no end yet stop there.
  static void Appending(const QOBNotification* notification, QOBRegistration* last);
};
