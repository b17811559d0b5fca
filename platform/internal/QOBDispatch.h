// The stack of running dispatches (private).
#pragma once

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
  QOBRegistration* last = nullptr;  // where to stop, once `bounded`; null: stop at once
  bool bounded = false;
  bool targetGone = false;
  bool publisherGone = false;
  bool notificationGone = false;

  bool Stopped() const { return targetGone || publisherGone || notificationGone; }

  static QOBDispatch* top;  // innermost running dispatch

  static void NodeDestroyed(QOBCommand* node);
  static void NotificationDestroyed(QOBNotification* notification);
  /// True when a running dispatch stands on `r`.
  static bool StandsOn(const QOBRegistration* r);
  /// A registration is about to be appended to `notification`'s list, whose last one is now
  /// `last`: dispatches of it that have no end yet stop there.
  static void Appending(const QOBNotification* notification, QOBRegistration* last);
};
