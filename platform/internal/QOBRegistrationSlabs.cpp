// Registrations live in slabs of slots, so that a handle's address is recognised without a
// table of every registration: an address names a registration when it is a slot of a slab
// and that slot is in use. Adding and freeing cost O(1) and touch only the slot and its slab;
// an address is looked up among the slabs, which are kept sorted by address.
#include <platform/internal/QOBFailureInjection.h>
#include <platform/internal/QOBRegistration.h>
#include <platform/internal/QOBRegistrationSlabs.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

struct Slab;
struct Slot {
  QOBRegistration registration;  // first: the slot's address is the registration's
  Slab* slab = nullptr;
  Slot* nextFree = nullptr;
  bool inUse = false;
};
struct Slab {
  static constexpr std::size_t kSlots = 256;
  Slot slots[kSlots];
  Slot* free = nullptr;  // slots not in use
  std::size_t used = 0;
  Slab* prevPartial = nullptr;  // slabs with a free slot, newest first
  Slab* nextPartial = nullptr;
  bool partial = false;
};

std::uintptr_t Start(const Slab* slab) { return reinterpret_cast<std::uintptr_t>(&slab->slots[0]); }
bool Before(const Slab* a, const Slab* b) { return Start(a) < Start(b); }

struct Slabs {
  std::vector<Slab*> byAddress;  // sorted by address
  Slab* partial = nullptr;
  int empty = 0;          // slabs without a slot in use
  std::size_t inUse = 0;  // slots in use, all slabs

  void LinkPartial(Slab* slab) {
    slab->prevPartial = nullptr;
    slab->nextPartial = partial;
    if (partial != nullptr) partial->prevPartial = slab;
    partial = slab;
    slab->partial = true;
  }
  void UnlinkPartial(Slab* slab) {
    if (slab->prevPartial != nullptr)
      slab->prevPartial->nextPartial = slab->nextPartial;
    else
      partial = slab->nextPartial;
    if (slab->nextPartial != nullptr) slab->nextPartial->prevPartial = slab->prevPartial;
    slab->prevPartial = slab->nextPartial = nullptr;
    slab->partial = false;
  }

  // A new slab in the list of partial ones; false, with nothing changed, when memory runs out.
  bool Grow() noexcept {
    try {
      byAddress.reserve(byAddress.size() + 1);
    } catch (const std::bad_alloc&) {
      return false;
    }
    auto* slab = new (std::nothrow) Slab;
    if (slab == nullptr) return false;
    for (std::size_t i = Slab::kSlots; i-- > 0;) {
      slab->slots[i].slab = slab;
      slab->slots[i].nextFree = slab->free;
      slab->free = &slab->slots[i];
    }
    // Cannot throw: the capacity is there.
    byAddress.insert(std::upper_bound(byAddress.begin(), byAddress.end(), slab, Before), slab);
    LinkPartial(slab);
    ++empty;
    return true;
  }

  QOBRegistration* Allocate() noexcept {
    if (qob_internal::RegistrationAllocationFails()) return nullptr;
    if (partial == nullptr && !Grow()) return nullptr;
    Slab* slab = partial;
    Slot* slot = slab->free;
    slab->free = slot->nextFree;
    slot->nextFree = nullptr;
    if (slab->used++ == 0) --empty;
    if (slab->free == nullptr) UnlinkPartial(slab);
    slot->registration = QOBRegistration{};
    slot->inUse = true;
    ++inUse;
    return &slot->registration;
  }

  void Release(QOBRegistration* r) noexcept {
    Slot* slot = reinterpret_cast<Slot*>(r);
    Slab* slab = slot->slab;
    slot->inUse = false;
    slot->nextFree = slab->free;
    slab->free = slot;
    --inUse;
    if (!slab->partial) LinkPartial(slab);
    if (--slab->used != 0) return;
    if (empty == 0) {
      ++empty;  // kept for the next registrations
      return;
    }
    UnlinkPartial(slab);
    byAddress.erase(std::lower_bound(byAddress.begin(), byAddress.end(), slab, Before));
    delete slab;
  }

  bool IsLive(const QOBRegistration* r) const noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(r);
    // The last slab that starts at or before the address.
    const auto it =
        std::upper_bound(byAddress.begin(), byAddress.end(), address,
                         [](std::uintptr_t a, const Slab* slab) { return a < Start(slab); });
    if (it == byAddress.begin()) return false;
    const Slab* slab = *(it - 1);
    const std::uintptr_t offset = address - Start(slab);
    if (offset >= sizeof(slab->slots) || offset % sizeof(Slot) != 0) return false;
    return slab->slots[offset / sizeof(Slot)].inUse;
  }
};

// Allocated once and kept: nodes may be destroyed during static destruction. Null when even
// that allocation failed; then no registration can be made.
Slabs* TheSlabs() noexcept {
  static auto* slabs = new (std::nothrow) Slabs;
  return slabs;
}

}  // namespace

namespace qob_internal {

QOBRegistration* AllocateRegistration() noexcept {
  Slabs* slabs = TheSlabs();
  return slabs != nullptr ? slabs->Allocate() : nullptr;
}

void FreeRegistration(QOBRegistration* r) noexcept { TheSlabs()->Release(r); }

bool IsAllocatedRegistration(const QOBRegistration* r) noexcept {
  Slabs* slabs = TheSlabs();
  return r != nullptr && slabs != nullptr && slabs->IsLive(r);
}

std::size_t AllocatedRegistrationCount() noexcept {
  Slabs* slabs = TheSlabs();
  return slabs != nullptr ? slabs->inUse : 0;
}

}  // namespace qob_internal
