// Registrations of notification callbacks and their registry (private).
#pragma once

#include <platform/command/QOBCommand.h>

#include <cstdint>

/// One callback: `subscriber` runs `method` when `publisher` sends `notification` to it.
/// Linked in three intrusive lists: the notification's (registration order), the subscriber's
/// and the publisher's. A withdrawn registration is marked dead and leaves the node lists at
/// once; it is freed as soon as no running dispatch stands on it (`pins` is 0), until then it
/// stays in the notification's list so that the dispatch standing on it can go on.
///
/// What a dispatch reads fills one 64-byte line: the forward link of the notification's list
/// and the fields that decide and make the call. The other links, which only registering and
/// withdrawing use, live apart in the slab (QOBRegistrationLinks, qob_internal::Links).
struct alignas(64) QOBRegistration {
  QOBRegistration* noteNext = nullptr;  // the next one in the notification's list
  QOBCommand* subscriber = nullptr;
  QOBCommand* publisher = nullptr;
  QOBAnalyseNotificationMethod method = nullptr;
  void* data = nullptr;
  // Increasing and never reused: a dispatch skips those made after it started, and a handle
  // names this registration only while it carries the same serial.
  std::uint64_t serial = 0;
  std::uint32_t pins = 0;  // running dispatches whose callback for it has not returned
  std::uint16_t slot = 0;  // its index in its slab, which tells the slab's address
  bool dead = false;
};
static_assert(sizeof(QOBRegistration) == 64, "a registration's dispatch fields fill one line");

/// The links of a registration that a dispatch does not read.
struct QOBRegistrationLinks {
  // Null once the notification is destroyed; its list's ends are the notification's fields.
  QOBNotification* notification = nullptr;
  QOBRegistration* notePrev = nullptr;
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

  /// Appends a new registration to its notification's list (`notification`) and links it
  /// into its subscriber's and publisher's lists.
  static void Link(QOBRegistration* r, QOBNotification* notification);
  /// Marks `r` dead and takes it out of the node lists (once); frees it unless a dispatch
  /// stands on it.
  static void Drop(QOBRegistration* r);
  /// Frees `r`, unlinking it from its notification's list first (if that still exists).
  static void Free(QOBRegistration* r);
  /// Detaches every registration of `notification`, which is being destroyed: live ones are
  /// dropped, pinned ones stay allocated without a notification until their dispatch leaves.
  static void DetachAll(QOBNotification* notification);
};
