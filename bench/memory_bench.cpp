// Bytes allocated per push button once built and synchronised, counted through the replaced
// allocator, and what they consist of.
#include <HXNMrlSelectionUI/HXNMrlBtnDisapNotif.h>
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <benchmark/benchmark.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBRegistrationSlabs_p.h>
#include <platform/object/QOBObjectPools_p.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "alloc_counter.h"
#include "benches.h"
#include "memory_report.h"
#include "world.h"

namespace {

constexpr int kButtons = 1000;

// The step of AddButton that allocated a block.
enum Step : int {
  kNone = 0,
  kConstruct = 1,
  kLabel = 2,
  kAnchor = 3,
  kShowAndSync = 4,
  kHostRegistrations = 5,
};
const char* StepName(int step) {
  switch (step) {
    case kConstruct:
      return "construction";
    case kLabel:
      return "SetLabel";
    case kAnchor:
      return "SetAnchorPoint";
    case kShowAndSync:
      return "SetVisibility (synchronisation)";
    case kHostRegistrations:
      return "host registrations";
    default:
      return "other";
  }
}

// Reads the button's two owned notifications, which it keeps for subclasses.
struct OwnedNotifications : HXNMrl3DImmersivePushButton {
  static constexpr auto kDisappear = &OwnedNotifications::_disapNotif;
  static constexpr auto kTransparency = &OwnedNotifications::_transpNotif;
};

// The three notifications of each button, by address (the button and its control live in pool
// blocks, counted by size below).
std::map<const void*, const char*> g_objects;

void RememberObjects(HXNMrl3DImmersivePushButton* button) {
  const HXNMrl3DImmersiveButton* asButton = button;
  g_objects[button->GetPushBActivateNotification()] = "owned notifications (3)";
  g_objects[asButton->*OwnedNotifications::kDisappear] = "owned notifications (3)";
  g_objects[asButton->*OwnedNotifications::kTransparency] = "owned notifications (3)";
}

// What a block is, from its address, step and size.
const char* Kind(const void* pointer, int step, std::size_t size) {
  if (const auto it = g_objects.find(pointer); it != g_objects.end()) return it->second;
  if (step == kShowAndSync) return "viewer sync entry";
  // The platform keeps registrations in slabs of a little under 64 KiB; a slab shows up in the
  // step that needed a new one.
  if (size > qob_internal::kRegistrationSlabBytes - 1024 &&
      size <= qob_internal::kRegistrationSlabBytes)
    return "registrations, 7 per button (slabs)";
  // Objects of 128 to 1,024 bytes live in pools of 16 KiB blocks: here the button and the
  // control, one slot of whole cache lines each.
  if (size == qob_internal::kPoolBlockBytes) return "button and control (pool blocks)";
  if (step == kLabel) return "label text";
  if (step == kConstruct) return "other, construction";
  if (step == kHostRegistrations) return "other, host registrations";
  return "other";
}

struct Tally {
  // (step, size, kind) -> (blocks, bytes)
  std::map<std::tuple<int, std::size_t, std::string>, std::pair<std::uint64_t, std::uint64_t>>
      bySize;
  std::map<std::string, std::uint64_t> byKind;
  std::uint64_t bytes = 0;
  std::uint64_t blocks = 0;
};

void Visit(const bench_alloc::Block& block, void* context) {
  auto& tally = *static_cast<Tally*>(context);
  const char* kind = Kind(block.pointer, block.tag, block.size);
  auto& entry = tally.bySize[{block.tag, block.size, kind}];
  ++entry.first;
  entry.second += block.size;
  tally.byKind[kind] += block.size;
  tally.bytes += block.size;
  ++tally.blocks;
}

void PushButtonMemory(benchmark::State& state) {
  for (auto _ : state) {
    BenchWorld world(0);
    world.host.AddButton("warm-up", QOBMathPoint(0, 0, 0))->RequestDelayedDestruction();
    QOBTransaction::End();

    world.buttons.reserve(kButtons);
    const unsigned char yes = 1;
    char name[32];
    bench_alloc::ClearTracking();
    bench_alloc::StartTracking();
    for (int i = 0; i < kButtons; ++i) {
      std::snprintf(name, sizeof name, "B%d", i);
      bench_alloc::SetTag(kConstruct);
      auto* button = new HXNMrl3DImmersivePushButton(&world.host, name);
      bench_alloc::SetTag(kLabel);
      button->SetLabel(name);
      bench_alloc::SetTag(kAnchor);
      button->SetAnchorPoint(GridAnchor(i, kButtons), yes);
      bench_alloc::SetTag(kShowAndSync);
      button->SetVisibility(yes, yes);
      bench_alloc::SetTag(kHostRegistrations);
      using Method = QOBAnalyseNotificationMethod;
      world.host.AddAnalyseNotificationCB(button, button->GetPushBActivateNotification(),
                                          static_cast<Method>(&BenchHost::OnPush), nullptr);
      world.host.AddAnalyseNotificationCB(button, button->GetClickNotification(),
                                          static_cast<Method>(&BenchHost::OnClick), nullptr);
      bench_alloc::SetTag(kNone);
      world.buttons.push_back(button);
    }
    bench_alloc::StopTracking();
    g_objects.clear();
    for (HXNMrl3DImmersivePushButton* button : world.buttons) RememberObjects(button);

    Tally tally;
    // g_objects allocates: the table is read after tracking stopped, so it does not count.
    const bool complete = bench_alloc::ForEachLiveBlock(&Visit, &tally);
    bench_alloc::ClearTracking();
    if (!complete) state.SkipWithError("allocation table overflowed");
    if (world.viewer.GetSyncCount() != kButtons) state.SkipWithError("not all synchronised");

    state.counters["buttons"] = kButtons;
    state.counters["bytes_per_button"] = static_cast<double>(tally.bytes) / kButtons;
    state.counters["blocks_per_button"] = static_cast<double>(tally.blocks) / kButtons;

    std::string text;
    char line[160];
    std::snprintf(line, sizeof line,
                  "%d push buttons built and synchronised: %.1f bytes and %.2f blocks per "
                  "button (requested sizes, live after the build)\n",
                  kButtons, static_cast<double>(tally.bytes) / kButtons,
                  static_cast<double>(tally.blocks) / kButtons);
    text += line;
    text += "\n| what | bytes per button |\n| --- | ---: |\n";
    for (const auto& [kind, bytes] : tally.byKind) {
      std::snprintf(line, sizeof line, "| %s | %.1f |\n", kind.c_str(),
                    static_cast<double>(bytes) / kButtons);
      text += line;
    }
    text += "\n| step | block size | blocks per button | bytes per button | counted as |\n";
    text += "| --- | ---: | ---: | ---: | --- |\n";
    for (const auto& [key, value] : tally.bySize) {
      std::snprintf(line, sizeof line, "| %s | %zu | %.3f | %.1f | %s |\n",
                    StepName(std::get<0>(key)), std::get<1>(key),
                    static_cast<double>(value.first) / kButtons,
                    static_cast<double>(value.second) / kButtons, std::get<2>(key).c_str());
      text += line;
    }
    SetMemoryReport(text);
  }
}

}  // namespace

void RegisterMemoryBenchmarks() {
  benchmark::RegisterBenchmark("memory/push_button_bytes", PushButtonMemory)->Iterations(1);
}
