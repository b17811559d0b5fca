// Failure injection points inside the platform (private); see QOBAllocationFailure.
#pragma once

namespace qob_internal {

/// True when the registration being allocated now is to find no storage. Counts one
/// registration allocation.
bool RegistrationAllocationFails() noexcept;

/// Steps inside the platform's storage that a test can make fail, to reach the failure paths
/// between one step and the next. Off unless armed; QOBAllocationFailure::Reset disarms them.
enum class StorageStep {
  kNewRegistrationSlab,  ///< a new slab of registrations, after its tables have grown
  kMethodIndex,          ///< a method's entry in the index of the method table
  kCount
};
/// The `k`-th time (1 = the next) `step` is taken from now, it fails; 0 or less disarms it.
void FailStorageStepAt(StorageStep step, int k) noexcept;
/// True when this time `step` is to fail. Counts one time the step is taken, while armed.
bool StorageStepFails(StorageStep step) noexcept;
/// Disarms every step.
void ResetStorageSteps() noexcept;

}  // namespace qob_internal
