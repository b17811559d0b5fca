// Failure injection points inside the platform (private); see QOBAllocationFailure.
#pragma once

namespace qob_internal {

/// True when the registration being allocated now is to find no storage. Counts one
/// registration allocation.
bool RegistrationAllocationFails() noexcept;

}  // namespace qob_internal
