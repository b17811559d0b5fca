// The stack of running dispatches (private).
#pragma once

class QOBCommand;
class QOBNotification;

/// One running SendNotification, on the caller's stack. Destructors of nodes and notifications
/// mark the frames that refer to them, so the dispatch stops before touching freed memory.
struct QOBDispatch {
  QOBCommand* target;  // the node being visited
  QOBCommand* publisher;
  QOBNotification* notification;
  QOBDispatch* outer;
  bool targetGone = false;
  bool publisherGone = false;
  bool notificationGone = false;

  bool Stopped() const { return targetGone || publisherGone || notificationGone; }

  static QOBDispatch* top;  // innermost running dispatch

  static void NodeDestroyed(QOBCommand* node);
  static void NotificationDestroyed(QOBNotification* notification);
};
