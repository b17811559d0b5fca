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

namespace qob_internal {
/// The 32-bit number of an allocated registration (never 0), and back (0 gives null).
std::uint32_t RegistrationNumber(const QOBRegistration* r) noexcept;
QOBRegistration* RegistrationOfNumber(std::uint32_t number) noexcept;
}  // namespace qob_internal

/// A link to a registration in 32 bits instead of a pointer's 64, used and assigned as a pointer:
/// the links only registering and withdrawing follow take half the room this way.
class QOBRegistrationRef {
 public:
  QOBRegistrationRef() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): stands for a pointer
  QOBRegistrationRef(QOBRegistration* r) noexcept
      : _number(r != nullptr ? qob_internal::RegistrationNumber(r) : 0) {}
  // NOLINTNEXTLINE(google-explicit-constructor): stands for a pointer
  operator QOBRegistration*() const noexcept {
    return _number != 0 ? qob_internal::RegistrationOfNumber(_number) : nullptr;
  }
  QOBRegistration* operator->() const noexcept { return *this; }

 private:
  std::uint32_t _number = 0;  // 0: none
};

/// The links of a registration that a dispatch does not read.
struct QOBRegistrationLinks {
  // Null once the notification is destroyed; its list's ends are the notification's fields.
  QOBNotification* notification = nullptr;
  QOBRegistrationRef notePrev;
  // The subscriber's list.
  QOBRegistrationRef subPrev;
  QOBRegistrationRef subNext;
  // The publisher's list.
  QOBRegistrationRef pubPrev;
  QOBRegistrationRef pubNext;
};
static_assert(sizeof(QOBRegistrationLinks) == 32, "a registration's links take half a line");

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
