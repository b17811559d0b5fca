// Meta objects: one per registered class, created by fct_RetrieveMetaObject and never freed.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/object/QOBTypes.h>

#include <cstdint>

/// Describes one registered class. Holds first the class identifier, second the class name.
class QOB_PLATFORM_EXPORT QOBMetaClass {
 public:
  ///@{
  /// Meta objects are neither copied nor assigned: each class has one.
  QOBMetaClass(const QOBMetaClass&) = delete;
  QOBMetaClass& operator=(const QOBMetaClass&) = delete;
  ///@}

  /// The class identifier, derived from the class name.
  const GUID& GetClassId() const { return *_classId; }
  /// The name the class registered under.
  const char* GetClassName() const { return _className; }
  /// The base's meta object, or null for a root class.
  QOBMetaClass* GetBaseClass() const { return _base; }
  /// The kind given at registration.
  ENUMTypeOfClass GetTypeOfClass() const { return _kind; }
  /// The late type name given at registration ("QOBNull" for the classes of this repository).
  const char* GetLateTypeName() const { return _lateType; }
  /// The name of the module that registered the class.
  const char* GetModuleName() const { return _module; }
  /// The size of an instance in bytes, as registered.
  std::int32_t GetInstanceSize() const { return _size; }

  /// Non-zero when `name` is this class's name or a base's: 1 for the class itself, 2 for its
  /// base, 3 for the base's base, and so on. A null or unknown name answers 0.
  int IsAKindOf(const char* name) const;

 private:
  friend QOBMetaClass* fct_RetrieveMetaObject(const char*, ENUMTypeOfClass, QOBMetaClass*,
                                              const char*, const char*, std::int32_t);
  QOBMetaClass() = default;

  const GUID* _classId = nullptr;
  const char* _className = nullptr;
  QOBMetaClass* _base = nullptr;
  ENUMTypeOfClass _kind = TypeOfClassImplementation;
  const char* _lateType = nullptr;
  const char* _module = nullptr;
  std::int32_t _size = 0;
  std::uint64_t _nameHash = 0;
  GUID _id{};
};

/// Registers a class, or returns the meta object already registered under `className`; later
/// calls for the same name keep the first registration's base, module and size. Never null:
/// null texts are taken as empty.
QOB_PLATFORM_EXPORT QOBMetaClass* fct_RetrieveMetaObject(
    const char* className, ENUMTypeOfClass kind, QOBMetaClass* baseMetaObject,
    const char* lateTypeName, const char* moduleName, std::int32_t instanceSize);
