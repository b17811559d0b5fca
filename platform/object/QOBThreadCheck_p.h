// The debug-build check that a call comes from the user-interface thread (private).
#pragma once

namespace qob_internal {
/// Takes the calling thread as the user-interface thread when none is known yet; aborts with
/// a message naming `call` when another thread is.
void CheckUIThread(const char* call) noexcept;
}  // namespace qob_internal

#ifdef NDEBUG
#define QOB_CHECK_UI_THREAD(call) static_cast<void>(0)
#else
#define QOB_CHECK_UI_THREAD(call) ::qob_internal::CheckUIThread(call)
#endif
