// The class identity pattern: QOB_DECLARE_CLASS in the class body, QOB_IMPLEMENT_CLASS in its
// source. Registration is lazy: the first identity query registers the base first, then the class.
#pragma once

#include <cstdint>
#include <type_traits>

class QOBMetaClass;
class QOBBaseUnknown;
struct GUID;

/// Declares the class-level ClassId, ClassName, MetaObject and CreateItself, the overrides of
/// GetMetaObject, IsA and IsAKindOf, and the private static cache `meta_object`.
/// Leaves the access specifier public.
#define QOB_DECLARE_CLASS(Class, Base)                 \
 public:                                               \
  static const GUID& ClassId();                        \
  static const char* ClassName();                      \
  static QOBMetaClass* MetaObject();                   \
  static QOBBaseUnknown* CreateItself();               \
  QOBMetaClass* GetMetaObject() const override;        \
  const char* IsA() const override;                    \
  int IsAKindOf(const char* className) const override; \
                                                       \
 private:                                              \
  static QOBMetaClass* meta_object;                    \
                                                       \
 public:

/// Defines what QOB_DECLARE_CLASS declared. `Module` is the registering module's name.
/// The registration passes: name, kind 1, the base's meta object, "QOBNull", module, size.
#define QOB_IMPLEMENT_CLASS(Class, Base, Module) \
  QOB_IMPLEMENT_CLASS_WITH_HOOK(Class, Base, Module, )

/// As QOB_IMPLEMENT_CLASS; `Hook` is a statement run on every call of MetaObject.
#define QOB_IMPLEMENT_CLASS_WITH_HOOK(Class, Base, Module, Hook)                                   \
  static_assert(std::is_base_of_v<Base, Class> && !std::is_same_v<Base, Class>,                    \
                #Class " must derive from " #Base);                                                \
  QOBMetaClass* Class::meta_object = nullptr;                                                      \
  QOBMetaClass* Class::MetaObject() {                                                              \
    Hook;                                                                                          \
    if (meta_object == nullptr)                                                                    \
      meta_object =                                                                                \
          fct_RetrieveMetaObject(#Class, TypeOfClassImplementation, Base::MetaObject(), "QOBNull", \
                                 Module, static_cast<std::int32_t>(sizeof(Class)));                \
    return meta_object;                                                                            \
  }                                                                                                \
  const GUID& Class::ClassId() { return MetaObject()->GetClassId(); }                              \
  const char* Class::ClassName() { return MetaObject()->GetClassName(); }                          \
  QOBBaseUnknown* Class::CreateItself() { return nullptr; }                                        \
  QOBMetaClass* Class::GetMetaObject() const { return MetaObject(); }                              \
  const char* Class::IsA() const { return MetaObject()->GetClassName(); }                          \
  int Class::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
