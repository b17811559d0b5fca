// Root of every platform and library class: identity queries, reference counting, allocation.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/object/QOBClassIdentity.h>
#include <platform/object/QOBTypes.h>

#include <cstddef>
#include <cstdint>

class QOBMetaClass;

class QOB_PLATFORM_EXPORT QOBBaseUnknown {
 public:
  static const GUID& ClassId();
  static const char* ClassName();
  static QOBMetaClass* MetaObject();
  /// Always null: classes are not created by name.
  static QOBBaseUnknown* CreateItself();

  /// A new object holds one reference, its creator's.
  QOBBaseUnknown();
  QOBBaseUnknown(const QOBBaseUnknown&) = delete;
  QOBBaseUnknown& operator=(const QOBBaseUnknown&) = delete;

  virtual ~QOBBaseUnknown();
  virtual QOBMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* className) const;

  /// Adds a reference; returns the new count. At the largest count (2^32 - 1) the call is
  /// refused instead of wrapping: the count stays and the call returns 0.
  std::uint32_t AddRef();
  /// Drops a reference and deletes the object when none is left; returns the new count.
  std::uint32_t Release();

  /// May yield null (see QOBAllocationFailure); a new-expression then constructs nothing.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;

 private:
  static QOBMetaClass* meta_object;
  std::uint32_t _refCount = 1;

  friend struct QOBTransactionQueue;
  std::uint8_t _pendingDeletion = 0;  // queued for the end of the transaction
};

/// Failure injection for the class-level operator new, off by default. When off, an allocation
/// costs one test of a global flag.
class QOB_PLATFORM_EXPORT QOBAllocationFailure {
 public:
  /// The next `count` allocations yield null.
  static void FailNext(int count);
  /// The `k`-th allocation from now (1 = the next one) yields null, the others succeed.
  static void FailAt(int k);
  /// The `k`-th callback registration from now (1 = the next one) finds no storage, as when its
  /// allocation fails: AddAnalyseNotificationCB registers nothing and returns a null handle.
  /// Registrations are counted apart from the allocations above.
  static void FailRegistrationAt(int k);
  /// Back to normal allocation, for objects and registrations.
  static void Reset();
  /// Allocations made through QOBBaseUnknown::operator new since the process started,
  /// including those that were made to fail.
  static std::uint64_t AllocationCount();
  /// Allocations made to fail since the process started.
  static std::uint64_t FailureCount();
};
