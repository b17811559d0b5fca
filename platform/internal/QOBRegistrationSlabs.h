// Storage of callback registrations: slots in slabs, recognised by address (private).
#pragma once

#include <cstddef>

struct QOBRegistration;

namespace qob_internal {

/// A fresh, value-initialised registration, or null when no storage can be had (allocation
/// failure, real or injected). Never throws.
QOBRegistration* AllocateRegistration() noexcept;
/// Gives `r`'s slot back. A slab that empties goes back to the system, except one kept for the
/// next registrations.
void FreeRegistration(QOBRegistration* r) noexcept;
/// True when `r` is the address of a slot in use.
bool IsAllocatedRegistration(const QOBRegistration* r) noexcept;
/// Slots in use in the whole process.
std::size_t AllocatedRegistrationCount() noexcept;

}  // namespace qob_internal
