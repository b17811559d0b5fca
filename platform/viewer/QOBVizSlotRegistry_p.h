// The viewer's registry of synchronised widgets (private): one slot per widget in the order they
// were added, the option state beside each slot while it is kept, and an index from widget to
// slot.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizPlacementOptions_p.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class QOBVidModelWidget;

// What a pass stores of a placement; GetPlacement completes it.
struct QOBVizStored {
  QOBVizPlacementStatus status = QOBVizNotSynchronised;
  QOBMathPoint2Df anchorOnScreen;
  QOBVidRect rect;
};

// One line per widget: what a projection needs and writes. A refresh withdraws a widget and adds
// it again, so these stream through the registry; the options' state lives apart.
struct QOBVizSlotEntry {
  QOBVidModelWidget* widget;  // null in a blank slot
  QOBVidLay2DSyncToViewpointConstraints constraints;
  QOBVizStored placement;
  // Unique among the additions a pass or a delivery can see (it wraps after 2^32 additions):
  // tells an entry apart from a later one for the same widget after widget code ran.
  std::uint32_t serial = 0;
};
static_assert(sizeof(QOBVizSlotEntry) <= 64, "an entry fills one cache line at most");

// Removal leaves a blank slot (a null widget) that is squeezed out later: at once at the end,
// otherwise when blanks outnumber live entries or on the next Compact. Adding and removing cost
// O(1) amortised and keep the order. Squeezing changes no observable state, so it runs from
// const members too; slots are renumbered then, so a slot is good only until the next Erase or
// Compact. Exported for its unit test only; no public header names it.
class QOB_PLATFORM_EXPORT QOBVizSlotRegistry {
 public:
  using Entry = QOBVizSlotEntry;
  using State = QOBVizOptionState;

  /// Slots, blank ones included.
  std::size_t Slots() const { return _entries.size(); }
  /// Live entries.
  std::size_t Count() const { return _entries.size() - _blanks; }
  /// The entry in `slot` (below Slots()); a blank one has a null widget.
  Entry& At(std::size_t slot) const { return _entries[slot]; }
  /// Every slot, in order.
  std::span<Entry> Entries() const { return _entries; }

  /// True while an option state is kept beside every slot.
  bool StatesKept() const { return _statesKept; }
  /// Starts keeping a default state beside every slot, or stops and frees them all.
  void KeepStates(bool keep);
  /// The state beside `slot`; only while kept.
  State& StateAt(std::size_t slot) const { return _states[slot]; }
  /// The state beside every slot while kept; empty otherwise.
  std::span<State> States() const { return _states; }

  /// The widget's slot, or null when it is not here (null included). One probe in the usual
  /// case.
  std::size_t* Find(const QOBVidModelWidget* widget) const {
    if (widget == nullptr || _index.empty()) return nullptr;
    const std::size_t mask = _index.size() - 1;
    for (std::size_t i = Home(widget, _index.size());; i = (i + 1) & mask) {
      if (_index[i].widget == widget) return &_index[i].slot;
      if (_index[i].widget == nullptr) return nullptr;
    }
  }
  /// Appends `entry`, whose widget is not here, and `state` beside it while states are kept.
  /// Returns its slot.
  std::size_t Add(const Entry& entry, const State& state);
  /// Blanks `slot` (below Slots(), live) and its state, and forgets its widget.
  void Erase(std::size_t slot);
  /// Squeezes blank slots out when they outnumber the live entries.
  void CompactIfSparse() const {
    if (_blanks * 2 > _entries.size()) Compact();
  }
  /// Squeezes every blank slot out, moving the states with their entries, and renumbers the
  /// index.
  void Compact() const;
  /// Drops every entry and state.
  void Clear();

 private:
  // Widget -> slot, open addressing with linear probing (a null widget is a free bucket); a
  // power-of-two number of buckets, at most half in use: no allocation per widget.
  struct IndexBucket {
    const QOBVidModelWidget* widget;
    std::size_t slot;
  };
  // Home bucket of a widget among `buckets` (a power of two).
  static std::size_t Home(const QOBVidModelWidget* widget, std::size_t buckets) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(widget));
    return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ull) >> 32) & (buckets - 1);
  }
  void InsertSlot(const QOBVidModelWidget* widget, std::size_t slot);
  void EraseSlot(const QOBVidModelWidget* widget);

  mutable std::vector<Entry> _entries;
  mutable std::vector<State> _states;  // by slot while kept
  bool _statesKept = false;
  mutable std::vector<IndexBucket> _index;
  std::size_t _indexCount = 0;
  mutable std::size_t _blanks = 0;
};
