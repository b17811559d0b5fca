// Storage of callback registrations: slots in slabs, recognised by address (private).
#pragma once

#include <cstddef>

struct QOBRegistration;
struct QOBRegistrationLinks;

namespace qob_internal {

/// Bytes of one slab at most (the slab's block may be slightly smaller).
inline constexpr std::size_t kRegistrationSlabBytes = std::size_t{64} * 1024;
/// Emptied slabs kept for the next registrations, the last emptied taken first (8 MiB): within
/// what a last-level cache holds, so that registrations made right after others were withdrawn
/// land on lines still in the cache; beyond it a kept slab would come back cold.
inline constexpr std::size_t kKeptRegistrationSlabs = 128;

/// A fresh, value-initialised registration (its links too), or null when no storage can be
/// had (allocation failure, real or injected). Never throws.
QOBRegistration* AllocateRegistration() noexcept;
/// Gives `r`'s slot back. A slab that empties is kept for the next registrations; past
/// kKeptRegistrationSlabs kept, the one emptied longest ago goes back to the system.
void FreeRegistration(QOBRegistration* r) noexcept;
/// The links of `r`, an allocated registration, kept beside it in its slab.
QOBRegistrationLinks& Links(QOBRegistration* r) noexcept;
/// True when `r` is the address of a slot in use.
bool IsAllocatedRegistration(const QOBRegistration* r) noexcept;
/// Slots in use in the whole process.
std::size_t AllocatedRegistrationCount() noexcept;

}  // namespace qob_internal
