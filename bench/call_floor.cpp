// The floors of an exported call and of a virtual call, built as a shared library.
#include "call_floor.h"

namespace {
struct Record {
  const char* name;
};
Record* g_cache = nullptr;

// The first call fills the cache, out of line as the platform's registration is.
__attribute__((noinline, cold)) Record* Fill() {
  static Record record{"FloorObject"};
  g_cache = &record;
  return g_cache;
}

Record* Cached() {
  Record* record = g_cache;
  return record != nullptr ? record : Fill();
}

class Derived final : public FloorObject {
 public:
  const char* Name() const override { return Cached()->name; }
};
}  // namespace

const char* FloorExportedName() { return Cached()->name; }

FloorObject::~FloorObject() = default;
const char* FloorObject::Name() const { return Cached()->name; }

FloorObject* MakeFloorObject() { return new Derived; }
