// Registrations of notification callbacks and their registry (private).
#pragma once

#include <platform/command/QOBCommand.h>

#include <cstdint>

struct QOBRegistration;

namespace qob_internal {
/// Bits of a registration's number that give its byte offset among its slab's slots; the rest
/// give the slab's number, from 1.
inline constexpr unsigned kOffsetBits = 16;
/// The first slot of each slab, by the slab's number; null at 0 and where a slab was given
/// back. Kept by the slabs; read here so that following a link is two loads and an add.
extern QOBRegistration* const* slabSlots;
/// The 32-bit number of an allocated registration (never 0).
std::uint32_t RegistrationNumber(const QOBRegistration* r) noexcept;
}  // namespace qob_internal

/// A link to a registration in 32 bits instead of a pointer's 64. Both conversions are
/// explicit because neither is free: Get() loads the slab's address from the slab table, and
/// building one from a pointer reads the registration's slot and its slab's number. IsNull()
/// only tests the number.
class QOBRegistrationRef {
 public:
  /// Names no registration.
  QOBRegistrationRef() = default;
  /// Names `r` (null names none).
  explicit QOBRegistrationRef(QOBRegistration* r) noexcept
      : _number(r != nullptr ? qob_internal::RegistrationNumber(r) : 0) {}
  /// The registration named, or null.
  QOBRegistration* Get() const noexcept;
  /// True when it names no registration; reads nothing but the number.
  bool IsNull() const noexcept { return _number == 0; }
  QOBRegistration* operator->() const noexcept { return Get(); }

 private:
  std::uint32_t _number = 0;  // 0: none
};

/// One callback: `subscriber` runs its method when `publisher` sends `notification` to it.
/// Linked in three intrusive lists: the notification's (registration order), the subscriber's
/// and the publisher's. A withdrawn registration is dead (no subscriber) and leaves the node
/// lists at once; it is freed as soon as no running dispatch stands on it (QOBDispatch), until
/// then it stays in the notification's list so that the dispatch standing on it can go on.
///
/// What a dispatch reads is 32 bytes, two registrations to a cache line: the forward link of
/// the notification's list, the nodes it compares, and the method's index in the method
/// table. The other links, the handle's serial and the callback data, which a dispatch reads
/// only when it is not null, live apart in the slab (QOBRegistrationLinks, qob_internal::Links).
struct alignas(32) QOBRegistration {
  QOBRegistration* noteNext = nullptr;  // the next one in the notification's list
  QOBCommand* subscriber = nullptr;     // null once withdrawn: a dead registration
  QOBCommand* publisher = nullptr;
  std::uint16_t method = 0;  // index in the method table (qob_internal::methods)
  std::uint16_t slot = 0;    // its index in its slab, which tells the slab's address
  bool hasData = false;      // the callback data is not null: it is in the links

  bool Dead() const { return subscriber == nullptr; }
};
static_assert(sizeof(QOBRegistration) == 32, "two registrations' dispatch fields fill a line");

// Number 0 reads the null entry at offset 0: null, without a test.
inline QOBRegistration* QOBRegistrationRef::Get() const noexcept {
  auto* slots =
      reinterpret_cast<char*>(qob_internal::slabSlots[_number >> qob_internal::kOffsetBits]);
  return reinterpret_cast<QOBRegistration*>(slots +
                                            (_number & ((1U << qob_internal::kOffsetBits) - 1)));
}

/// The parts of a registration that a dispatch does not read.
struct QOBRegistrationLinks {
  // Null once the notification is destroyed; its list's ends are the notification's fields.
  QOBNotification* notification = nullptr;
  // Increasing and never reused: a handle names this registration only while it carries the
  // same serial.
  std::uint64_t serial = 0;
  void* data = nullptr;  // the callback data
  QOBRegistrationRef notePrev;
  // The subscriber's list.
  QOBRegistrationRef subPrev;
  QOBRegistrationRef subNext;
  // The publisher's list.
  QOBRegistrationRef pubPrev;
  QOBRegistrationRef pubNext;
};
static_assert(sizeof(QOBRegistrationLinks) == 48, "a registration's links take 48 bytes");

namespace qob_internal {
/// The index of `method` in the process's method table, adding it when new; false when the
/// table is full (65,536 distinct methods) or cannot grow. Registrations name their method
/// by this index, so that a registration's dispatch fields fit half a line.
bool InternMethod(QOBAnalyseNotificationMethod method, std::uint16_t& index) noexcept;
/// The method table's entries; index them with QOBRegistration::method. Hidden, so that a
/// dispatch reads it in one load instead of through the global offset table.
extern QOB_PLATFORM_NO_EXPORT const QOBAnalyseNotificationMethod* methods;
}  // namespace qob_internal

/// The registrations' bookkeeping across the three lists.
struct QOBRegistry {
  static std::uint64_t serial;  // serial of the last registration made

  /// Appends a new registration to its notification's list (`notification`) and links it
  /// into its subscriber's and publisher's lists.
  static void Link(QOBRegistration* r, QOBNotification* notification);
  /// Makes `r` dead and takes it out of the node lists (once); frees it unless a dispatch
  /// stands on it.
  static void Drop(QOBRegistration* r);
  /// Frees `r` when it is dead and no dispatch stands on it any more; called by a dispatch
  /// leaving it.
  static void Left(QOBRegistration* r);
  /// Frees `r`, unlinking it from its notification's list first (if that still exists).
  static void Free(QOBRegistration* r);
  /// Detaches every registration of `notification`, which is being destroyed: live ones are
  /// dropped, those a dispatch stands on stay allocated without a notification until it
  /// leaves them.
  static void DetachAll(QOBNotification* notification);
};

/// Seams for the platform's own tests, exported for them alone: this header is not installed.
struct QOB_PLATFORM_EXPORT QOBRegistrationTesting {
  /// The next registration gets `serial` (not 0), the ones after it count on from there.
  static void SetNextSerial(std::uint64_t serial);
  /// A slot taken straight from the slabs (null when none can be had), for a test that misuses
  /// it; FreeSlot gives it back.
  static QOBRegistration* AllocateSlot();
  /// Gives back a slot from AllocateSlot.
  static void FreeSlot(QOBRegistration* r);
  /// The `k`-th new slab from now (1 = the next) is not had, after the slabs' tables grew for
  /// it; the registration that needed it registers nothing. QOBAllocationFailure::Reset
  /// disarms it.
  static void FailNewSlabAt(int k);
  /// The `k`-th new method from now (1 = the next) cannot be indexed, after the method table
  /// grew for it; the registration that brought it registers nothing. QOBAllocationFailure::Reset
  /// disarms it.
  static void FailMethodIndexAt(int k);
};
