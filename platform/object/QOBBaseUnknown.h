// Root of every platform and library class: identity queries, reference counting, allocation.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/object/QOBClassIdentity.h>
#include <platform/object/QOBTypes.h>

#include <cstddef>
#include <cstdint>

class QOBMetaClass;

/// The root class. Every class below it declares, through QOB_DECLARE_CLASS, its own ClassId,
/// ClassName, MetaObject and CreateItself and overrides GetMetaObject, IsA and IsAKindOf, with
/// the meaning documented here; the reference pages of those classes do not repeat them.
class QOB_PLATFORM_EXPORT QOBBaseUnknown {
 public:
  /// The class identifier, derived from the class name (registers the class on first use).
  static const GUID& ClassId();
  /// The class name, e.g. "QOBBaseUnknown" (registers the class on first use).
  static const char* ClassName();
  /// The class's meta object, registered on first use with its base registered first.
  static QOBMetaClass* MetaObject();
  /// Always null: classes are not created by name.
  static QOBBaseUnknown* CreateItself();

  /// A new object holds one reference, its creator's.
  QOBBaseUnknown();
  ///@{
  /// Objects are not copied: they have an identity and a reference count.
  QOBBaseUnknown(const QOBBaseUnknown&) = delete;
  QOBBaseUnknown& operator=(const QOBBaseUnknown&) = delete;
  ///@}

  /// Withdraws the object from the transaction if it was handed to QOBCleaner.
  virtual ~QOBBaseUnknown();
  /// The meta object of the object's most-derived class.
  virtual QOBMetaClass* GetMetaObject() const;
  /// The name of the object's most-derived class.
  virtual const char* IsA() const;
  /// Non-zero when `className` names the object's class or one of its bases (see
  /// QOBMetaClass::IsAKindOf); 0 for a null or unknown name.
  virtual int IsAKindOf(const char* className) const;

  /// Adds a reference; returns the new count. At the largest count (2^32 - 1) the call is
  /// refused instead of wrapping: the count stays and the call returns 0.
  std::uint32_t AddRef();
  /// Drops a reference and deletes the object when none is left; returns the new count.
  std::uint32_t Release();

  /// May yield null (see QOBAllocationFailure); a new-expression then constructs nothing.
  /// Objects of 128 to 1,024 bytes start on a 64-byte cache line and come from pools by size,
  /// where the objects of one class made one after the other follow each other in memory;
  /// others come from malloc.
  static void* operator new(std::size_t size) noexcept;
  /// Frees memory from operator new for an object of `size` bytes (the deleted object's
  /// class's size, which a delete-expression passes); null does nothing.
  static void operator delete(void* memory, std::size_t size) noexcept;
  /// Objects living in the pools of operator new now, for memory checks (LeakSanitizer sees
  /// a pool's blocks, not the objects in them).
  static std::size_t GetPooledObjectCount();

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
