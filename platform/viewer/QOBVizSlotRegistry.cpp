// The viewer's registry of synchronised widgets: slots, their option states and the index.
#include <platform/viewer/QOBVizSlotRegistry_p.h>

#include <algorithm>

// Calling this with true while states are already kept resets them all to defaults. Blank slots
// get a state too, so both vectors stay the same length and share slot numbers.
void QOBVizSlotRegistry::KeepStates(bool keep) {
  _statesKept = keep;
  _states.clear();
  if (keep) {
    _states.resize(_entries.size());
  } else {
    _states.shrink_to_fit();
  }
}

// The widget must not be indexed yet: InsertSlot does not look for duplicates and would give it a
// second bucket.
std::size_t QOBVizSlotRegistry::Add(const Entry& entry, const State& state) {
  const std::size_t slot = _entries.size();
  _entries.push_back(entry);
  if (_statesKept) _states.push_back(state);
  InsertSlot(entry.widget, slot);
  return slot;
}

void QOBVizSlotRegistry::Erase(std::size_t slot) {
  // Comes first because the widget pointer, the key to its bucket, is lost once the entry is
  // blanked.
  EraseSlot(_entries[slot].widget);
  _entries[slot] = Entry{nullptr, {}, {}};
  if (_statesKept) _states[slot] = State{};
  ++_blanks;
  // Blanks at the end go at once; the rest when they outnumber the live entries.
  while (!_entries.empty() && _entries.back().widget == nullptr) {
    _entries.pop_back();
    if (_statesKept) _states.pop_back();
    --_blanks;
  }
  CompactIfSparse();
}

// Slides live entries down in order; `kept` never passes `slot`, so no unread entry is
// overwritten. With A, blank, B, the entry B moves from slot 2 to 1 and its bucket is rewritten to
// 1.
void QOBVizSlotRegistry::Compact() const {
  if (_blanks == 0) return;
  std::size_t kept = 0;
  for (std::size_t slot = 0; slot < _entries.size(); ++slot) {
    if (_entries[slot].widget == nullptr) continue;
    if (kept != slot) {
      _entries[kept] = _entries[slot];
      if (_statesKept) _states[kept] = _states[slot];
    }
    *Find(_entries[kept].widget) = kept;
    ++kept;
  }
  _entries.resize(kept);
  if (_statesKept) _states.resize(kept);
  _blanks = 0;
}

// Leaves `_statesKept` as it was, so later additions still store states if they did before.
void QOBVizSlotRegistry::Clear() {
  _entries.clear();
  _states.clear();
  _index.clear();
  _indexCount = 0;
  _blanks = 0;
}

void QOBVizSlotRegistry::InsertSlot(const QOBVidModelWidget* widget, std::size_t slot) {
  // Growing before more than half the buckets fill guarantees a free one to end each probe. With
  // 16 buckets, the ninth widget makes 18 > 16 and doubles them to 32.
  if ((_indexCount + 1) * 2 > _index.size()) {
    std::vector<IndexBucket> old(std::max<std::size_t>(16, _index.size() * 2),
                                 IndexBucket{nullptr, 0});
    old.swap(_index);
    const std::size_t mask = _index.size() - 1;
    // A home depends on the bucket count, so every widget is placed afresh.
    for (const IndexBucket& b : old) {
      if (b.widget == nullptr) continue;
      std::size_t i = Home(b.widget, _index.size());
      while (_index[i].widget != nullptr) i = (i + 1) & mask;
      _index[i] = b;
    }
  }
  const std::size_t mask = _index.size() - 1;
  std::size_t i = Home(widget, _index.size());
  while (_index[i].widget != nullptr) i = (i + 1) & mask;
  _index[i] = IndexBucket{widget, slot};
  ++_indexCount;
}

void QOBVizSlotRegistry::EraseSlot(const QOBVidModelWidget* widget) {
  if (widget == nullptr || _index.empty()) return;
  const std::size_t mask = _index.size() - 1;
  std::size_t hole = Home(widget, _index.size());
  while (_index[hole].widget != widget) {
    if (_index[hole].widget == nullptr) return;
    hole = (hole + 1) & mask;
  }
  // Backward shift: each later bucket of the run moves into the hole unless its home lies
  // after the hole (cyclically), so every widget stays reachable from its home.
  for (std::size_t j = (hole + 1) & mask; _index[j].widget != nullptr; j = (j + 1) & mask) {
    const std::size_t home = Home(_index[j].widget, _index.size());
    // The second case is a run that wraps. With 16 buckets, hole 14 and j 1, a widget with home 14
    // moves, but one with home 15 stays, since a probe from 15 never visits 14.
    const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (movable) {
      _index[hole] = _index[j];
      hole = j;
    }
  }
  _index[hole] = IndexBucket{nullptr, 0};
  --_indexCount;
}
