// Registrations of notification callbacks and their registry (private).
#pragma once

#include <platform/command/QOBCommand.h>

#include <cstdint>

/// One callback: `subscriber` runs `method` when `publisher` sends `notification` to it.
/// Linked in three intrusive lists: the notification's (registration order), the subscriber's
/// and the publisher's. A withdrawn registration is marked dead and leaves the node lists at
/// once; it is freed as soon as no running dispatch stands on it (`pins` is 0), until then it
/// stays in the notification's list so that the dispatch standing on it can go on.
struct QOBRegistration {
  QOBCommand* subscriber = nullptr;
  QOBCommand* publisher = nullptr;
  QOBNotification* notification = nullptr;  // null once the notification is destroyed
  QOBAnalyseNotificationMethod method = nullptr;
  void* data = nullptr;
  // Increasing and never reused: a dispatch skips those made after it started, and a handle
  // names this registration only while it carries the same serial.
  std::uint64_t serial = 0;
  std::uint32_t pins = 0;  // running dispatches whose callback for it has not returned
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
};

/// The registrations' bookkeeping across the three lists.
struct QOBRegistry {
  static std::uint64_t serial;  // serial of the last registration made

  /// Links a new registration into its subscriber's and publisher's lists.
  static void LinkToNodes(QOBRegistration* r);
  /// Marks `r` dead and takes it out of the node lists (once); frees it unless a dispatch
  /// stands on it.
  static void Drop(QOBRegistration* r);
  /// Frees `r`, unlinking it from its notification's list first (if that still exists).
  static void Free(QOBRegistration* r);
};
