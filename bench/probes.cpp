// The children's side of the measurements in a process of their own (children.h).
#include <malloc.h>
#include <platform/command/QOBCleaner.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "chains.h"
#include "children.h"
#include "peer_widgets.h"
#include "world.h"

// Callgrind counts only inside this function (--toggle-collect), so set-up and warm-up are left
// out. noipa: neither inlined nor cloned per caller, so the symbol is the one counted.
extern "C" __attribute__((noipa)) void hxnmrl_measured_region(void (*body)(void*), void* context) {
  body(context);
  asm volatile("" ::: "memory");
}

PeerWidgets::~PeerWidgets() = default;

namespace {

struct ScaleProbe {
  BenchWorld* world;
  std::size_t rounds;  // passes over every button
  bool shifted;
  std::vector<std::string> names;
  std::vector<HXNMrl3DImmersivePushButton*> built;
};

void ClickAll(void* context) {
  auto& p = *static_cast<ScaleProbe*>(context);
  for (std::size_t round = 0; round < p.rounds; ++round) {
    for (QOBVidCtlButton* control : p.world->controls)
      control->DeliverPointerEvent(QOBVidPointerClick);
  }
}

void MoveAll(void* context) {
  auto& p = *static_cast<ScaleProbe*>(context);
  const unsigned char yes = 1;
  for (std::size_t round = 0; round < p.rounds; ++round) {
    for (std::size_t i = 0; i < p.world->buttons.size(); ++i) {
      const QOBMathPoint& a = p.world->anchors[i];
      p.world->buttons[i]->SetAnchorPoint(QOBMathPoint(a.x + (p.shifted ? 0.5 : 0.0), a.y, a.z),
                                          yes);
    }
    p.shifted = !p.shifted;
  }
}

void BuildDestroy(void* context) {
  auto& p = *static_cast<ScaleProbe*>(context);
  const auto n = static_cast<int>(p.names.size());
  for (std::size_t round = 0; round < p.rounds; ++round) {
    for (int i = 0; i < n; ++i) {
      p.built[static_cast<std::size_t>(i)] =
          p.world->host.AddButton(p.names[static_cast<std::size_t>(i)].c_str(), GridAnchor(i, n));
    }
    for (HXNMrl3DImmersivePushButton* button : p.built) button->RequestDelayedDestruction();
    QOBTransaction::End();
  }
}

struct ChainProbe {
  ClickChain* chain;
  int clicks;
};
void ClickChainRepeatedly(void* context) {
  auto& p = *static_cast<ChainProbe*>(context);
  for (int i = 0; i < p.clicks; ++i) p.chain->Click();
}

// Runs `body` once as warm-up (unless `warm` is false) and once counted.
void Counted(void (*body)(void*), void* context, bool warm = true) {
  if (warm) body(context);
  hxnmrl_measured_region(body, context);
}

}  // namespace

int RunMissProbe(const std::string& spec) {
  const std::size_t colon = spec.find(':');
  if (colon == std::string::npos) return 2;
  const std::string op = spec.substr(0, colon);
  const int n = std::atoi(spec.c_str() + colon + 1);
  if (n <= 0) return 2;
  long operations = 0;

  if (op == "click_floor") {
    // The floor's click: one widget's repeated, or N widgets' in turn; at least 10 000 counted.
    const std::unique_ptr<ClickChain> chain = n == 1 ? MakeFloorChain() : MakeFloorChainInTurn(n);
    ChainProbe p{chain.get(), n >= 10000 ? n : n * (10000 / n)};
    Counted(&ClickChainRepeatedly, &p);
    if (chain->Clicks() != 2 * static_cast<std::uint64_t>(p.clicks)) return 3;
    operations = p.clicks;
  } else if (op == "click" || op == "set_anchor_refresh" || op == "build_destroy") {
    // Operations over N buttons in turn, as the scale benchmarks do: at least 10 000 counted.
    const bool build = op == "build_destroy";
    BenchWorld world(build ? 0 : n);
    ScaleProbe p{&world, static_cast<std::size_t>(n >= 10000 ? 1 : 10000 / n), true, {}, {}};
    if (build) {
      p.rounds = 1;
      for (int i = 0; i < n; ++i) p.names.push_back(std::string(1, 'B').append(std::to_string(i)));
      p.built.resize(static_cast<std::size_t>(n));
    }
    const std::uint64_t clicksBefore = world.host.clicks;
    Counted(op == "click" ? &ClickAll : build ? &BuildDestroy : &MoveAll, &p);
    operations = static_cast<long>(p.rounds) * n;
    if (op == "click" &&
        world.host.clicks - clicksBefore != static_cast<std::uint64_t>(2 * operations))
      return 3;
  } else {
    return 2;
  }
  std::printf("operations %ld\n", operations);
  return 0;
}

namespace {
constexpr int kWidgets = 1000;

struct Live {
  std::uint64_t blocks = 0;
  std::uint64_t bytes = 0;
};
void Tally(const bench_alloc::Block& block, void* context) {
  auto& live = *static_cast<Live*>(context);
  ++live.blocks;
  live.bytes += block.size;
}

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Builds `kWidgets` with `add` (after one warm-up widget made and dropped by `warm`) and prints
// the heap in use that they added (mallinfo2), and the blocks and requested bytes still live.
template <typename Warm, typename Add>
int Report(Warm warm, Add add) {
  warm();
  const std::size_t before = HeapInUse();
  bench_alloc::ClearTracking();
  bench_alloc::StartTracking();
  for (int i = 0; i < kWidgets; ++i) add(i);
  bench_alloc::StopTracking();
  const std::size_t after = HeapInUse();
  Live live;
  if (!bench_alloc::ForEachLiveBlock(&Tally, &live)) return 4;
  std::printf(
      "heap %.1f blocks %.2f requested %.1f\n", static_cast<double>(after - before) / kWidgets,
      static_cast<double>(live.blocks) / kWidgets, static_cast<double>(live.bytes) / kWidgets);
  return 0;
}

int PeerReport(std::unique_ptr<PeerWidgets> (*make)(int)) {
  std::unique_ptr<PeerWidgets> widgets;
  return Report(
      [&] {
        make(1)->Add();
        widgets = make(kWidgets);
      },
      [&](int) { widgets->Add(); });
}
}  // namespace

int RunMemoryProbe(const std::string& kind) {
  if (kind == "platform") {
    BenchWorld world(0);
    world.buttons.reserve(kWidgets);
    char name[32];
    return Report(
        [&] {
          world.host.AddButton("warm-up", QOBMathPoint(0, 0, 0))->RequestDelayedDestruction();
          QOBTransaction::End();
        },
        [&](int i) {
          std::snprintf(name, sizeof name, "B%d", i);
          world.buttons.push_back(world.host.AddButton(name, GridAnchor(i, kWidgets)));
        });
  }
#ifdef HXNMRL_BENCH_HAVE_QT
  if (kind == HXNMRL_BENCH_QT_NAME) return PeerReport(&MakeQtWidgets);
#endif
#ifdef HXNMRL_BENCH_HAVE_SIGC
  if (kind == "sigc3") return PeerReport(&MakeSigcWidgets);
#endif
#ifdef HXNMRL_BENCH_HAVE_BOOST
  if (kind == "boost") return PeerReport(&MakeBoostWidgets);
#endif
  return 2;
}
