// Registrations live in slabs of slots, so that a handle's address is recognised without a
// table of every registration: an address names a registration when it is a slot of a slab
// and that slot is in use. Adding and freeing cost O(1) and touch only the slot and its slab;
// an address is looked up among the slabs, which are kept sorted by address.
//
// A registration knows its index in its slab, which gives the slab's address. The 32-byte
// registrations come first, two per cache line, handed out from the lowest address up, so a
// host's registrations made one after the other stay one stream in memory; the links that only
// registering and withdrawing use, the in-use bits and the slab's bookkeeping follow. A new
// slab's slots and links are neither zeroed nor chained: each is constructed when it is first
// handed out, so a slab's memory is written once, by the registrations themselves. A freed slot
// goes on its slab's free list and is taken again first; a slab that empties and is kept hands
// its slots out from the lowest address up again. Links name
// registrations by a 32-bit number (the slab's number and the slot), which a table of the
// slabs' first slots by number turns back into an address.
//
// A slot not in use, its links included, is poisoned (ASan) and inaccessible (memcheck), so a
// use of a freed registration and a second free are reported (QOBMemoryCheck_p.h); the slabs
// open a free slot only to take it.
#include <platform/command/QOBRegistrationSlabs_p.h>
#include <platform/command/QOBRegistration_p.h>
#include <platform/object/QOBFailureInjection_p.h>
#include <platform/object/QOBMemoryCheck_p.h>
#include <platform/object/QOBOpenList_p.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

constexpr std::size_t kSlabBytes = qob_internal::kRegistrationSlabBytes;

// A registration's number: its slab's number (from 1) above kOffsetBits, and its byte offset
// among the slab's slots in them.
using qob_internal::kOffsetBits;
constexpr std::size_t kMaxSlabs = (std::size_t{1} << (32 - kOffsetBits)) - 1;

// What a slab holds besides its slots, their links and their in-use bits: the free list, the
// count, the open-list links, the number and the open flag (checked below).
constexpr std::size_t kSlabFixedBytes = 48;
// As many slots as fit a block beside the fixed part: each takes its registration and its
// links, and every 64 slots one word of in-use bits.
constexpr std::size_t SlotsPerSlab() {
  constexpr std::size_t perSlot = sizeof(QOBRegistration) + sizeof(QOBRegistrationLinks);
  std::size_t n = (kSlabBytes - kSlabFixedBytes) / perSlot;
  while (n * perSlot + (n + 63) / 64 * sizeof(std::uint64_t) + kSlabFixedBytes > kSlabBytes) --n;
  return n;
}

struct Slab {
  static constexpr std::size_t kSlots = SlotsPerSlab();
  // Left unconstructed by the slab: Take constructs a slot and its links when it hands them
  // out. The slots come first: the slab's address is the first slot's.
  union {
    QOBRegistration slots[kSlots];
  };
  union {
    QOBRegistrationLinks links[kSlots];
  };
  std::uint64_t inUse[(kSlots + 63) / 64] = {};  // one bit per slot
  QOBRegistration* free = nullptr;               // freed slots, chained by noteNext
  std::size_t used = 0;
  Slab* prevOpen = nullptr;  // slabs with a free slot (QOBOpenList)
  Slab* nextOpen = nullptr;
  std::uint32_t number = 0;  // its index in Slabs::byNumber, from 1
  std::uint16_t bumped = 0;  // slots handed out from the lowest address up, in order
  bool open = false;

  // Constructs only the bookkeeping; the slots are constructed one by one as they are taken.
  Slab() {}  // NOLINT(modernize-use-equals-default): `= default` would construct the slots

  // The slots come first: slot 0's address is the slab's.
  static Slab* Of(QOBRegistration* r) { return reinterpret_cast<Slab*>(r - r->slot); }
  static const Slab* Of(const QOBRegistration* r) {
    return reinterpret_cast<const Slab*>(r - r->slot);
  }
  bool Full() const { return free == nullptr && bumped == kSlots; }
  bool InUse(std::size_t i) const { return ((inUse[i / 64] >> (i % 64)) & 1U) != 0; }
  // Poisons a slot and its links, which nothing may touch while the slot is not in use.
  void Close(std::size_t i) {
    qob_internal::MemoryUnused(&slots[i], sizeof slots[i]);
    qob_internal::MemoryUnused(&links[i], sizeof links[i]);
  }
  void SetInUse(std::size_t i, bool value) {
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    inUse[i / 64] = value ? (inUse[i / 64] | bit) : (inUse[i / 64] & ~bit);
  }
};
static_assert(sizeof(Slab) <= kSlabBytes, "a slab fits its block");
static_assert(sizeof(Slab) - sizeof(Slab::slots) - sizeof(Slab::links) - sizeof(Slab::inUse) <=
                  kSlabFixedBytes,
              "the fixed part is what the slot count leaves room for");
static_assert(Slab::kSlots <= 0xFFFF, "a slot's index fits QOBRegistration::slot");
static_assert(sizeof(Slab::slots) <= (std::size_t{1} << kOffsetBits), "offsets fit a number");

std::uintptr_t Start(const Slab* slab) { return reinterpret_cast<std::uintptr_t>(slab); }
bool Before(const Slab* a, const Slab* b) { return Start(a) < Start(b); }

struct Slabs {
  std::vector<Slab*> byAddress;  // sorted by address
  // First slots by number; null at 0 (no number) and where a slab was given back.
  std::vector<QOBRegistration*> byNumber;
  QOBOpenList<Slab> partial;  // slabs with a slot in use and a free one, newest first
  QOBKeptList<Slab> kept;     // slabs without a slot in use, the last emptied first
  std::size_t inUse = 0;      // slots in use, all slabs

  // A new slab in the list of partial ones; false, with nothing changed, when memory runs out.
  bool Grow() noexcept {
    // The lowest free number; the table grows only when every number is taken.
    const auto gap = byNumber.empty() ? byNumber.end()
                                      : std::find(byNumber.begin() + 1, byNumber.end(), nullptr);
    const std::size_t number = std::max<std::size_t>(gap - byNumber.begin(), 1);
    if (number > kMaxSlabs) return false;
    try {
      byAddress.reserve(byAddress.size() + 1);
      if (gap == byNumber.end()) byNumber.reserve(number + 1);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (byNumber.empty()) byNumber.push_back(nullptr);  // cannot throw: the capacity is there
    // Published as soon as the table may have moved, before anything else can fail: links are
    // followed through it.
    qob_internal::slabSlots = byNumber.data();
    auto* slab = qob_internal::StorageStepFails(qob_internal::StorageStep::kNewRegistrationSlab)
                     ? nullptr
                     : new (std::nothrow) Slab;
    if (slab == nullptr) return false;
    slab->number = static_cast<std::uint32_t>(number);
    if (number == byNumber.size()) {
      byNumber.push_back(slab->slots);  // cannot throw: the capacity is there
    } else {
      byNumber[number] = slab->slots;
    }
    qob_internal::MemoryUnused(slab->slots, sizeof slab->slots);
    qob_internal::MemoryUnused(slab->links, sizeof slab->links);
    // Cannot throw: the capacity is there.
    byAddress.insert(std::upper_bound(byAddress.begin(), byAddress.end(), slab, Before), slab);
    partial.Push(slab);
    return true;
  }

  QOBRegistration* Allocate() noexcept {
    if (qob_internal::RegistrationAllocationFails()) return nullptr;
    // The slab emptied last is the likeliest to be in the cache still.
    if (partial.first == nullptr && kept.first != nullptr) partial.Push(kept.Take(kept.first));
    if (partial.first == nullptr && !Grow()) return nullptr;
    Slab* slab = partial.first;
    std::uint16_t i = 0;
    if (QOBRegistration* freed = slab->free; freed != nullptr) {
      qob_internal::MemoryForBookkeeping(freed, sizeof *freed);
      slab->free = freed->noteNext;
      i = freed->slot;
    } else {
      i = slab->bumped++;
      qob_internal::MemoryForBookkeeping(&slab->slots[i], sizeof slab->slots[i]);
    }
    ++slab->used;
    if (slab->Full()) partial.Remove(slab);
    auto* r = new (&slab->slots[i]) QOBRegistration{};
    r->slot = i;
    qob_internal::MemoryForBookkeeping(&slab->links[i], sizeof slab->links[i]);
    new (&slab->links[i]) QOBRegistrationLinks{};
    slab->SetInUse(i, true);
    ++inUse;
    return r;
  }

  void Release(QOBRegistration* r) noexcept {
    Slab* slab = Slab::Of(r);  // freed twice: ASan stops here, at the slot's index
    slab->SetInUse(r->slot, false);
    r->noteNext = slab->free;
    slab->free = r;
    slab->Close(r->slot);
    --inUse;
    if (--slab->used != 0) {
      if (!slab->open) partial.Push(slab);
      return;
    }
    // Emptied: kept for the next registrations, which are handed out in order again.
    if (slab->open) partial.Remove(slab);
    slab->free = nullptr;
    slab->bumped = 0;
    kept.PushFront(slab);
    if (kept.count <= qob_internal::kKeptRegistrationSlabs) return;
    Slab* cold = kept.Take(kept.last);
    byAddress.erase(std::lower_bound(byAddress.begin(), byAddress.end(), cold, Before));
    byNumber[cold->number] = nullptr;
    delete cold;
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
    if (offset >= sizeof(slab->slots) || offset % sizeof(QOBRegistration) != 0) return false;
    return slab->InUse(offset / sizeof(QOBRegistration));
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

namespace {
QOBRegistration* const kNoSlabs[1] = {nullptr};
}  // namespace

QOBRegistration* const* slabSlots = kNoSlabs;

QOBRegistration* AllocateRegistration() noexcept {
  Slabs* slabs = TheSlabs();
  return slabs != nullptr ? slabs->Allocate() : nullptr;
}

void FreeRegistration(QOBRegistration* r) noexcept { TheSlabs()->Release(r); }

QOBRegistrationLinks& Links(QOBRegistration* r) noexcept { return Slab::Of(r)->links[r->slot]; }

std::uint32_t RegistrationNumber(const QOBRegistration* r) noexcept {
  const Slab* slab = Slab::Of(r);
  return (slab->number << kOffsetBits) | static_cast<std::uint32_t>(r->slot * sizeof(*r));
}

bool IsAllocatedRegistration(const QOBRegistration* r) noexcept {
  Slabs* slabs = TheSlabs();
  return r != nullptr && slabs != nullptr && slabs->IsLive(r);
}

std::size_t AllocatedRegistrationCount() noexcept {
  Slabs* slabs = TheSlabs();
  return slabs != nullptr ? slabs->inUse : 0;
}

}  // namespace qob_internal
