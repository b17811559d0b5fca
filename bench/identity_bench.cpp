// Identity queries after warm-up, beside C++'s dynamic_cast and the read of a static pointer.
// Each benchmark first checks that the query no longer allocates, and fails when it does.
#include <benchmark/benchmark.h>
#include <platform/command/QOBCommand.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBMetaClass.h>
#include <platform/viewer/QOBVizViewer.h>

#include <memory>

#include "alloc_counter.h"
#include "benches.h"
#include "world.h"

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

}  // namespace

void RegisterIdentityBenchmarks() {
  benchmark::RegisterBenchmark("identity/static_pointer_read", StaticRead);
  benchmark::RegisterBenchmark("identity/ClassName", ClassName);
  benchmark::RegisterBenchmark("identity/IsA", IsA);
  benchmark::RegisterBenchmark("identity/IsAKindOf_QOBBaseUnknown", IsAKindOf, "QOBBaseUnknown",
                               true);
  benchmark::RegisterBenchmark("identity/IsAKindOf_QOBCommand", IsAKindOf, "QOBCommand", true);
  benchmark::RegisterBenchmark("identity/IsAKindOf_not_a_base", IsAKindOf, "QOBVizViewer", false);
  benchmark::RegisterBenchmark("identity/dynamic_cast_QOBCommand", DynamicCast<QOBCommand>, true);
  benchmark::RegisterBenchmark("identity/dynamic_cast_failing", DynamicCast<QOBVizViewer>, false);
}
