// Registrations of notification callbacks and the stack of running dispatches (private).
#pragma once

#include <platform/command/QOBCommand.h>

#include <cstdint>

/// One callback: `subscriber` runs `method` when `publisher` sends `notification` to it.
/// Linked in three intrusive lists: the notification's (registration order), the subscriber's
/// and the publisher's. A registration withdrawn during a dispatch is marked dead, leaves the
/// node lists at once, and stays allocated in the notification's list until the outermost
/// dispatch ends.
struct QOBRegistration {
  QOBCommand* subscriber = nullptr;
  QOBCommand* publisher = nullptr;
  QOBNotification* notification = nullptr;  // null once the notification is destroyed
  QOBAnalyseNotificationMethod method = nullptr;
  void* data = nullptr;
  std::uint64_t serial = 0;  // increasing; a dispatch skips those made after it started
  bool dead = false;

  // The notification's list; `head`/`tail` point at its first/last fields.
  QOBRegistration** head = nullptr;
  QOBRegistration** tail = nullptr;
  QOBRegistration* notePrev = nullptr;
  QOBRegistration* noteNext = nullptr;
  // The subscriber's list.
  QOBRegistration* subPrev = nullptr;
  QOBRegistration* subNext = nullptr;
  // The publisher's list.
  QOBRegistration* pubPrev = nullptr;
  QOBRegistration* pubNext = nullptr;
  // Registrations waiting for the outermost dispatch to end.
  QOBRegistration* nextDead = nullptr;
};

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

  static QOBDispatch* top;       // innermost running dispatch
  static int depth;              // number of running dispatches
  static std::uint64_t serial;   // serial of the last registration made
  static QOBRegistration* dead;  // withdrawn during a dispatch, freed when depth returns to 0

  /// Links a new registration into its subscriber's and publisher's lists.
  static void LinkToNodes(QOBRegistration* r);
  /// Marks `r` dead and takes it out of the node lists (once). During a dispatch it waits on the
  /// dead list; otherwise it is freed now.
  static void Drop(QOBRegistration* r);
  /// Frees every registration on the dead list; only when no dispatch runs.
  static void Purge();
  /// Frees `r`, unlinking it from its notification's list first (if that still exists).
  static void Free(QOBRegistration* r);
  /// True when `r` is a registration that has not been freed.
  static bool IsKnown(const QOBRegistration* r);

  static void NodeDestroyed(QOBCommand* node);
  static void NotificationDestroyed(QOBNotification* notification);
};
