// Class registry: meta objects by name, created once and kept until the process ends.
#include <platform/object/QOBCallJournal.h>
#include <platform/object/QOBMetaClass.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

// Maps each class name to one meta object: the first registration builds it, and later ones get
// the same pointer back. The name is hashed with two seeds to fill the two halves of the
// identifier, and the first hash also serves as a quick filter when IsAKindOf walks the bases.
std::uint64_t HashName(const char* text, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    h ^= *p;
    h *= 0x100000001b3ull;
  }
  return h;
}

constexpr std::uint64_t kNameSeed = 0xcbf29ce484222325ull;

struct Registration {
  std::string lateType;
  std::string module;
  std::unique_ptr<QOBMetaClass> meta;
};

std::unordered_map<std::string, Registration>& Registry() {
  static std::unordered_map<std::string, Registration> registry;
  return registry;
}

}  // namespace

int QOBMetaClass::IsAKindOf(const char* name) const {
  QOB_JOURNAL("QOBMetaClass::IsAKindOf", name != nullptr ? name : "(null)");
  if (name == nullptr) return 0;
  const std::uint64_t h = HashName(name, kNameSeed);
  int depth = 1;
  // The hash rules out most names cheaply; strcmp then settles the case of two names with equal
  // hashes.
  for (const QOBMetaClass* m = this; m != nullptr; m = m->_base, ++depth)
    if (m->_nameHash == h && std::strcmp(m->_className, name) == 0) return depth;
  return 0;
}

QOBMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind,
                                     QOBMetaClass* baseMetaObject, const char* lateTypeName,
                                     const char* moduleName, std::int32_t instanceSize) {
  if (className == nullptr) className = "";
  QOB_JOURNAL("fct_RetrieveMetaObject", className);
  // An unordered_map keeps its elements in place when it grows, so pointers into an entry's key
  // and strings stay valid.
  auto [it, inserted] = Registry().try_emplace(className);
  Registration& r = it->second;
  if (!inserted) return r.meta.get();

  r.lateType = lateTypeName != nullptr ? lateTypeName : "";
  r.module = moduleName != nullptr ? moduleName : "";
  r.meta.reset(new QOBMetaClass);
  QOBMetaClass& m = *r.meta;
  // Points at the map's own key, so the caller's text need not outlive the call.
  m._className = it->first.c_str();
  m._nameHash = HashName(m._className, kNameSeed);
  const std::uint64_t hi = m._nameHash;
  const std::uint64_t lo = HashName(m._className, 0x84222325cbf29ce4ull);
  // A hash of 0x1122334455667788 gives Data1 0x11223344, Data2 0x5566 and Data3 0x7788; Data4
  // takes the second hash, lowest byte first.
  m._id.Data1 = static_cast<std::uint32_t>(hi >> 32);
  m._id.Data2 = static_cast<std::uint16_t>(hi >> 16);
  m._id.Data3 = static_cast<std::uint16_t>(hi);
  for (int i = 0; i < 8; ++i) m._id.Data4[i] = static_cast<std::uint8_t>(lo >> (8 * i));
  m._classId = &m._id;
  m._base = baseMetaObject;
  m._kind = kind;
  m._lateType = r.lateType.c_str();
  m._module = r.module.c_str();
  m._size = instanceSize;
  return &m;
}
