// The viewer's slot registry against a plain model: order, lookup through colliding and
// wrapping probe runs, compaction, and the option states that travel with their entries.
#include <gtest/gtest.h>
#include <platform/viewer/QOBVizSlotRegistry_p.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// The registry only compares widget addresses, so made-up ones serve: 16 bytes apart, as
// allocations are, so that their home buckets collide and runs wrap round the index.
QOBVidModelWidget* Fake(int id) {
  return reinterpret_cast<QOBVidModelWidget*>(std::uintptr_t{0x100000} +
                                              std::uintptr_t{16} * static_cast<std::uintptr_t>(id));
}

// What the registry should hold: live widgets in the order they were added, and the mark
// (kept in the option state's fadeStart) each was added with.
struct Model {
  std::vector<int> order;
  std::vector<double> marks;
};

void Check(const QOBVizSlotRegistry& registry, const Model& model, int pool) {
  ASSERT_EQ(registry.Count(), model.order.size());
  std::vector<int> seen;
  for (std::size_t slot = 0; slot < registry.Slots(); ++slot) {
    const QOBVidModelWidget* widget = registry.At(slot).widget;
    if (widget == nullptr) continue;
    const int id = static_cast<int>((reinterpret_cast<std::uintptr_t>(widget) - 0x100000) / 16);
    seen.push_back(id);
    const std::size_t* found = registry.Find(widget);
    ASSERT_NE(found, nullptr) << "widget " << id;
    EXPECT_EQ(*found, slot) << "widget " << id;
    EXPECT_EQ(registry.At(slot).serial, static_cast<std::uint32_t>(id) + 1) << "widget " << id;
    if (registry.StatesKept()) {
      ASSERT_EQ(registry.States().size(), registry.Slots());
      const auto at = std::find(model.order.begin(), model.order.end(), id) - model.order.begin();
      EXPECT_EQ(registry.StateAt(slot).fadeStart, model.marks[static_cast<std::size_t>(at)])
          << "widget " << id;
    } else {
      EXPECT_TRUE(registry.States().empty());
    }
  }
  EXPECT_EQ(seen, model.order);
  for (int id = 0; id < pool; ++id) {
    const bool live = std::find(model.order.begin(), model.order.end(), id) != model.order.end();
    EXPECT_EQ(registry.Find(Fake(id)) != nullptr, live) << "widget " << id;
  }
  // Blanks never outnumber live entries after an erase, and none is left at the end.
  EXPECT_LE(registry.Slots(), 2 * registry.Count() + 1);
  if (registry.Slots() > 0) {
    EXPECT_NE(registry.At(registry.Slots() - 1).widget, nullptr);
  }
}

struct Script {
  const char* name;
  int pool;          // widgets that come and go
  int steps;         // random additions and erasures
  int eraseShare;    // per cent of steps that erase a live widget
  bool keepStates;   // option states kept from the start
  int switchStates;  // the step at which states are switched on or off (-1: never)
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

class SlotRegistryScript : public ::testing::TestWithParam<Script> {};

TEST_P(SlotRegistryScript, MatchesTheModelAfterEveryStep) {
  const Script& script = GetParam();
  QOBVizSlotRegistry registry;
  registry.KeepStates(script.keepStates);
  Model model;
  std::mt19937 random(7);
  double marks = 0.0;
  for (int step = 0; step < script.steps; ++step) {
    SCOPED_TRACE(step);
    if (step == script.switchStates) {
      registry.KeepStates(!registry.StatesKept());
      // Fresh states: the marks start again from the default.
      std::fill(model.marks.begin(), model.marks.end(), QOBVizOptionState{}.fadeStart);
    }
    const bool erase = !model.order.empty() && static_cast<int>(random() % 100) < script.eraseShare;
    if (erase) {
      const std::size_t at = random() % model.order.size();
      const std::size_t* slot = registry.Find(Fake(model.order[at]));
      ASSERT_NE(slot, nullptr);
      registry.Erase(*slot);
      model.order.erase(model.order.begin() + static_cast<std::ptrdiff_t>(at));
      model.marks.erase(model.marks.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const int id = static_cast<int>(random() % static_cast<unsigned>(script.pool));
      if (registry.Find(Fake(id)) != nullptr) continue;
      QOBVizOptionState state;
      state.fadeStart = ++marks;
      const std::size_t slot = registry.Add(
          QOBVizSlotEntry{Fake(id), {}, {}, static_cast<std::uint32_t>(id) + 1}, state);
      EXPECT_EQ(slot, registry.Slots() - 1);
      model.order.push_back(id);
      model.marks.push_back(registry.StatesKept() ? marks : QOBVizOptionState{}.fadeStart);
    }
    if (step % 7 == 0) registry.Compact();  // as an indexed read does
    Check(registry, model, script.pool);
    if (HasFatalFailure()) return;
  }
  registry.Clear();
  Check(registry, Model{}, script.pool);
}

// Small pools keep the index at 16 buckets with long colliding runs; large ones make it grow
// while runs wrap; heavy erasing leaves blanks in the middle for compaction.
INSTANTIATE_TEST_SUITE_P(Scripts, SlotRegistryScript,
                         ::testing::Values(Script{"small_pool_churn", 8, 400, 45, true, -1},
                                           Script{"growing_index", 300, 900, 20, false, -1},
                                           Script{"heavy_erasing", 120, 1200, 60, true, -1},
                                           Script{"states_switched_on", 60, 600, 40, false, 300},
                                           Script{"states_switched_off", 60, 600, 40, true, 300}),
                         [](const ::testing::TestParamInfo<Script>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
