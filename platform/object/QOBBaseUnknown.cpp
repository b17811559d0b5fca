// Root class: its own registration, reference counting and the failure-injecting allocator.
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBFailureInjection_p.h>
#include <platform/object/QOBObjectPools_p.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/object/QOBTransactionQueue_p.h>

#include <cstdlib>

// Registers the root class at the first identity query, keeps each object's reference count and
// routes its memory. An allocation first passes the failure countdowns, which QOBAllocationFailure
// sets, and then goes to the pools or to malloc by its size alone. Deletion repeats the same size
// test, so both sides must see the same size.
QOBMetaClass* QOBBaseUnknown::meta_object = nullptr;

QOBMetaClass* QOBBaseUnknown::MetaObject() {
  QOB_JOURNAL("QOBBaseUnknown::MetaObject", "");
  if (meta_object == nullptr) {
    // The null base marks the root: the walk in QOBMetaClass::IsAKindOf ends here.
    meta_object = fct_RetrieveMetaObject("QOBBaseUnknown", TypeOfClassImplementation, nullptr,
                                         "QOBNull", QOB_PLATFORM_MODULE,
                                         static_cast<std::int32_t>(sizeof(QOBBaseUnknown)));
  }
  return meta_object;
}
const GUID& QOBBaseUnknown::ClassId() { return MetaObject()->GetClassId(); }
const char* QOBBaseUnknown::ClassName() { return MetaObject()->GetClassName(); }
QOBBaseUnknown* QOBBaseUnknown::CreateItself() { return nullptr; }
QOBMetaClass* QOBBaseUnknown::GetMetaObject() const { return MetaObject(); }
const char* QOBBaseUnknown::IsA() const { return MetaObject()->GetClassName(); }
int QOBBaseUnknown::IsAKindOf(const char* className) const {
  return MetaObject()->IsAKindOf(className);
}

QOBBaseUnknown::QOBBaseUnknown() { QOB_CHECK_UI_THREAD("an object's construction"); }

QOBBaseUnknown::~QOBBaseUnknown() {
  QOB_CHECK_UI_THREAD("an object's destruction");
  // Deleted directly while queued for the end of the transaction: forget the queued entry.
  if (_pendingDeletion != 0) QOBTransactionQueue::Cancel(this);
}

std::uint32_t QOBBaseUnknown::AddRef() {
  QOB_CHECK_UI_THREAD("QOBBaseUnknown::AddRef");
  if (_refCount == UINT32_MAX) return 0;  // refused: a wrap would let the next Release delete
  return ++_refCount;
}

std::uint32_t QOBBaseUnknown::Release() {
  QOB_CHECK_UI_THREAD("QOBBaseUnknown::Release");
  if (_refCount == 0) return 0;  // already being destroyed
  // Kept in a local because _refCount is gone once delete this has run.
  const std::uint32_t left = --_refCount;
  if (left == 0) delete this;
  return left;
}

namespace {
bool g_failureArmed = false;
int g_failNext = 0;  // this many allocations fail from now
int g_failAt = 0;    // the allocation this many steps ahead fails
std::uint64_t g_allocations = 0;
std::uint64_t g_failures = 0;
int g_failRegistrationAt = 0;  // the registration this many steps ahead finds no storage

// Both countdowns advance on the same call. With FailNext(1) and FailAt(3), the first call fails
// and leaves g_failAt at 2, the second leaves 1 and succeeds, and the third reaches 0, fails and
// clears g_failureArmed.
bool ShouldFail() {
  bool fail = false;
  if (g_failNext > 0) {
    --g_failNext;
    fail = true;
  }
  if (g_failAt > 0 && --g_failAt == 0) fail = true;
  g_failureArmed = g_failNext > 0 || g_failAt > 0;
  return fail;
}
}  // namespace

// Fires once: armed with 2, the first call leaves 1 and answers false, the second reaches 0 and
// answers true, and later calls stop at the first test.
bool qob_internal::RegistrationAllocationFails() noexcept {
  return g_failRegistrationAt > 0 && --g_failRegistrationAt == 0;
}

namespace {
int g_failStepAt[static_cast<int>(qob_internal::StorageStep::kCount)] = {};
}  // namespace

void qob_internal::FailStorageStepAt(StorageStep step, int k) noexcept {
  g_failStepAt[static_cast<int>(step)] = k > 0 ? k : 0;
}
bool qob_internal::StorageStepFails(StorageStep step) noexcept {
  int& at = g_failStepAt[static_cast<int>(step)];
  return at > 0 && --at == 0;
}
void qob_internal::ResetStorageSteps() noexcept {
  for (int& at : g_failStepAt) at = 0;
}

void* QOBBaseUnknown::operator new(std::size_t size) noexcept {
  ++g_allocations;
  // Tested before the size split, so pooled and malloc allocations can both be made to fail.
  // g_failures counts these only, not a null from malloc or the pools.
  if (g_failureArmed && ShouldFail()) [[unlikely]] {
    ++g_failures;
    return nullptr;
  }
  if (qob_internal::IsPooledSize(size)) {
    QOB_CHECK_UI_THREAD("an object's allocation");
    return qob_internal::AllocatePooled(size);
  }
  // malloc(0) may return null, which a caller would take for a failed allocation.
  return std::malloc(size != 0 ? size : 1);
}

std::size_t QOBBaseUnknown::GetPooledObjectCount() { return qob_internal::PooledObjectCount(); }

void QOBBaseUnknown::operator delete(void* memory, std::size_t size) noexcept {
  if (memory == nullptr) return;
  // Must choose as operator new did: FreePooled masks the address to find a block header, which
  // memory from malloc does not have.
  if (qob_internal::IsPooledSize(size)) {
    qob_internal::FreePooled(memory);
  } else {
    std::free(memory);
  }
}

void QOBAllocationFailure::FailNext(int count) {
  g_failNext = count > 0 ? count : 0;
  g_failureArmed = g_failNext > 0 || g_failAt > 0;
}
void QOBAllocationFailure::FailAt(int k) {
  g_failAt = k > 0 ? k : 0;
  g_failureArmed = g_failNext > 0 || g_failAt > 0;
}
void QOBAllocationFailure::FailRegistrationAt(int k) { g_failRegistrationAt = k > 0 ? k : 0; }
// The two totals keep running, so a test compares them before and after.
void QOBAllocationFailure::Reset() {
  g_failNext = 0;
  g_failAt = 0;
  g_failureArmed = false;
  g_failRegistrationAt = 0;
  qob_internal::ResetStorageSteps();
}
std::uint64_t QOBAllocationFailure::AllocationCount() { return g_allocations; }
std::uint64_t QOBAllocationFailure::FailureCount() { return g_failures; }
