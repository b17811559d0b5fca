// The stack of running dispatches (private).
#pragma once

class QOBCommand;
class QOBNotification;
struct QOBRegistration;

/// One running SendNotification, on the caller's stack. Destructors of nodes and notifications
/// mark the frames that refer to them, so the dispatch stops before touching freed memory.
///
/// A dispatch stands on two registrations of its notification's list, which stay allocated
/// while it does, also when withdrawn: the one whose callback it is running (`at`), whose link
/// leads on, and the list's last one when it started (`last`), where it stops, so that
/// callbacks registered meanwhile (appended after it) wait for a later dispatch.
struct QOBDispatch {
  QOBCommand* target;  // the node being visited
  QOBCommand* publisher;
  QOBNotification* notification;
  QOBDispatch* outer;
  QOBRegistration* at = nullptr;
  QOBRegistration* last = nullptr;
  bool targetGone = false;
  bool publisherGone = false;
  bool notificationGone = false;

  bool Stopped() const { return targetGone || publisherGone || notificationGone; }

  static QOBDispatch* top;  // innermost running dispatch

  static void NodeDestroyed(QOBCommand* node);
  static void NotificationDestroyed(QOBNotification* notification);
  /// True when a running dispatch stands on `r`.
  static bool StandsOn(const QOBRegistration* r);
};
