// Identity queries after warm-up, beside C++'s dynamic_cast, Qt 5's identity queries, the
// floors of the calls they make (an exported call, a virtual call) and the read of a static
// pointer. Each benchmark first checks that the query no longer allocates, and fails when it
// does.
#include <benchmark/benchmark.h>
#include <platform/command/QOBCommand.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBMetaClass.h>
#include <platform/viewer/QOBVizViewer.h>

#include <memory>

#include "alloc_counter.h"
#include "benches.h"
#include "call_floor.h"
#include "world.h"
#ifdef HXNMRL_BENCH_HAVE_QT
#include "qt_identity_objects.h"
#endif

namespace {

BenchWorld& IdentityWorld() {
  static auto* world = new BenchWorld(1);  // kept: the last benchmark may still use it
  world->MakeCurrent();
  return *world;
}

// Opaque to the optimiser, so every call asks again. (DoNotOptimize on an lvalue is not used
// for this: with GCC its "+m,r" constraint may drop the store it should see.)
template <typename T>
T* Launder(T* pointer) {
  asm volatile("" : "+r"(pointer));
  return pointer;
}

// Warms up, checks that `query` does not allocate any more, then times it.
template <typename Query>
void Measure(benchmark::State& state, Query query) {
  query();
  const std::uint64_t before = bench_alloc::Count();
  for (int i = 0; i < 10000; ++i) query();
  const std::uint64_t checked = bench_alloc::Count() - before;
  if (checked != 0) {
    state.SkipWithError("an identity query allocated after the first query");
    return;
  }
  const std::uint64_t timedBefore = bench_alloc::Count();
  for (auto _ : state) query();
  const std::uint64_t timed = bench_alloc::Count() - timedBefore;
  state.counters["allocs"] = static_cast<double>(checked + timed);
  if (timed != 0) state.SkipWithError("an identity query allocated while timed");
}

QOBMetaClass* g_staticPointer = nullptr;

void ClassName(benchmark::State& state) {
  IdentityWorld();
  Measure(state, [] { benchmark::DoNotOptimize(HXNMrl3DImmersivePushButton::ClassName()); });
}

void IsA(benchmark::State& state) {
  HXNMrl3DImmersiveFrame* frame = Launder<HXNMrl3DImmersiveFrame>(IdentityWorld().buttons[0]);
  Measure(state, [frame] { benchmark::DoNotOptimize(Launder(frame)->IsA()); });
}

void IsAKindOf(benchmark::State& state, const char* name, bool expected) {
  HXNMrl3DImmersiveFrame* frame = Launder<HXNMrl3DImmersiveFrame>(IdentityWorld().buttons[0]);
  if ((frame->IsAKindOf(name) != 0) != expected) {
    state.SkipWithError("wrong answer");
    return;
  }
  Measure(state, [frame, name] { benchmark::DoNotOptimize(Launder(frame)->IsAKindOf(name)); });
}

template <typename Target>
void DynamicCast(benchmark::State& state, bool expected) {
  QOBBaseUnknown* object = Launder<QOBBaseUnknown>(IdentityWorld().buttons[0]);
  if ((dynamic_cast<Target*>(object) != nullptr) != expected) {
    state.SkipWithError("wrong answer");
    return;
  }
  Measure(state, [object] { benchmark::DoNotOptimize(dynamic_cast<Target*>(Launder(object))); });
}

void StaticRead(benchmark::State& state) {
  g_staticPointer = HXNMrl3DImmersivePushButton::MetaObject();
  // The value is loaded anew each time: DoNotOptimize clobbers memory.
  Measure(state, [] { benchmark::DoNotOptimize(static_cast<QOBMetaClass*>(g_staticPointer)); });
}

// The floor of ClassName: an exported function in a shared library, reached through the PLT.
void ExportedCallFloor(benchmark::State& state) {
  Measure(state, [] { benchmark::DoNotOptimize(FloorExportedName()); });
}

// The floor of IsA: a virtual call into a shared library on an object it made.
void VirtualCallFloor(benchmark::State& state) {
  static FloorObject* object = MakeFloorObject();  // kept, as the identity world is
  FloorObject* floor = Launder(object);
  Measure(state, [floor] { benchmark::DoNotOptimize(Launder(floor)->Name()); });
}

#ifdef HXNMRL_BENCH_HAVE_QT
// A Qt object as deep as the push button, seen through a pointer to QObject.
QObject* QtObject() {
  static auto* object = new QtIdPushButton;  // kept, as the identity world is
  return Launder<QObject>(object);
}

void QtClassName(benchmark::State& state) {
  QObject* object = QtObject();
  Measure(state,
          [object] { benchmark::DoNotOptimize(Launder(object)->metaObject()->className()); });
}

void QtInherits(benchmark::State& state, const char* name, bool expected) {
  QObject* object = QtObject();
  if (object->inherits(name) != expected) {
    state.SkipWithError("wrong answer");
    return;
  }
  Measure(state, [object, name] { benchmark::DoNotOptimize(Launder(object)->inherits(name)); });
}

template <typename Target>
void QtCast(benchmark::State& state, bool expected) {
  QObject* object = QtObject();
  if ((qobject_cast<Target*>(object) != nullptr) != expected) {
    state.SkipWithError("wrong answer");
    return;
  }
  Measure(state, [object] { benchmark::DoNotOptimize(qobject_cast<Target*>(Launder(object))); });
}
#endif

}  // namespace

void RegisterIdentityBenchmarks() {
  benchmark::RegisterBenchmark("identity/static_pointer_read", StaticRead);
  benchmark::RegisterBenchmark("identity/floor_exported_call", ExportedCallFloor);
  benchmark::RegisterBenchmark("identity/floor_virtual_call", VirtualCallFloor);
  benchmark::RegisterBenchmark("identity/ClassName", ClassName);
  benchmark::RegisterBenchmark("identity/IsA", IsA);
  benchmark::RegisterBenchmark("identity/IsAKindOf_QOBBaseUnknown", IsAKindOf, "QOBBaseUnknown",
                               true);
  benchmark::RegisterBenchmark("identity/IsAKindOf_QOBCommand", IsAKindOf, "QOBCommand", true);
  benchmark::RegisterBenchmark("identity/IsAKindOf_not_a_base", IsAKindOf, "QOBVizViewer", false);
  benchmark::RegisterBenchmark("identity/dynamic_cast_QOBCommand", DynamicCast<QOBCommand>, true);
  benchmark::RegisterBenchmark("identity/dynamic_cast_failing", DynamicCast<QOBVizViewer>, false);
#ifdef HXNMRL_BENCH_HAVE_QT
  // The same questions to a Qt object of the same depth: the class name, inherits() by name
  // (the deepest base, the base at QOBCommand's depth, not a base) and qobject_cast.
  benchmark::RegisterBenchmark("identity/qt5_className", QtClassName);
  benchmark::RegisterBenchmark("identity/qt5_inherits_QObject", QtInherits, "QObject", true);
  benchmark::RegisterBenchmark("identity/qt5_inherits_QtIdCommand", QtInherits, "QtIdCommand",
                               true);
  benchmark::RegisterBenchmark("identity/qt5_inherits_not_a_base", QtInherits, "QtIdViewer", false);
  benchmark::RegisterBenchmark("identity/qt5_qobject_cast_QtIdCommand", QtCast<QtIdCommand>, true);
  benchmark::RegisterBenchmark("identity/qt5_qobject_cast_failing", QtCast<QtIdViewer>, false);
#endif
}
