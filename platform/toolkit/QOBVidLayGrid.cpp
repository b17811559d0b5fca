// Grid layout: natural track sizes, spare room by weight, attachments inside the cell.
//
// Tracks (rows or columns) are kept sparse, keyed by index, so a far-away cell index costs
// nothing: a track that holds no shown child and has no weight is empty (size 0).
#include <platform/command/QOBJournalFormat_p.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/toolkit/QOBVidLayGrid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidLayGrid, QOBVidLayCollection)

QOBVidLayGridConstraints::QOBVidLayGridConstraints(int row_, int column_, int rowSpan_,
                                                   int columnSpan_, unsigned char attachLeft_,
                                                   unsigned char attachRight_,
                                                   unsigned char attachTop_,
                                                   unsigned char attachBottom_)
    : row(row_),
      column(column_),
      rowSpan(rowSpan_),
      columnSpan(columnSpan_),
      attachLeft(attachLeft_),
      attachRight(attachRight_),
      attachTop(attachTop_),
      attachBottom(attachBottom_) {}

QOBVidLayGridConstraints::~QOBVidLayGridConstraints() = default;

namespace {
using Cells = std::vector<std::pair<QOBVidWidget*, QOBVidLayGridConstraints>>;
using Tracks = std::map<std::int64_t, float>;  // track index -> size

float SanitiseWeight(float weight) {
  return std::isfinite(weight) && weight > 0.0f ? weight : 0.0f;
}

QOBVidLayGridConstraints Normalise(const QOBVidLayGridConstraints& c) {
  return QOBVidLayGridConstraints(std::max(c.row, 0), std::max(c.column, 0), std::max(c.rowSpan, 1),
                                  std::max(c.columnSpan, 1), c.attachLeft, c.attachRight,
                                  c.attachTop, c.attachBottom);
}

struct AxisView {
  bool rows;
  std::int64_t Start(const QOBVidLayGridConstraints& c) const { return rows ? c.row : c.column; }
  std::int64_t Span(const QOBVidLayGridConstraints& c) const {
    return rows ? c.rowSpan : c.columnSpan;
  }
  float Extent(const QOBMathPoint2Df& size) const { return rows ? size.y : size.x; }
};

// Natural sizes, into `store`: each track the largest extent of the shown single-track
// children it holds; then a spanning child whose tracks together are too small adds the
// shortfall to the last track of its span. `store.At(i)` gives track i's size (created as 0)
// and `store.Covered(first, end)` the sum of the tracks in [first, end), in index order.
template <typename Store>
void Natural(const Cells& cells, AxisView axis, Store& store) {
  for (const auto& [child, c] : cells) {
    if (!child->IsShown() || axis.Span(c) != 1) continue;
    float& size = store.At(axis.Start(c));
    size = std::max(size, axis.Extent(child->GetLayoutSize()));
  }
  for (const auto& [child, c] : cells) {
    if (!child->IsShown() || axis.Span(c) == 1) continue;
    const std::int64_t first = axis.Start(c), end = first + axis.Span(c);
    const float shortfall = axis.Extent(child->GetLayoutSize()) - store.Covered(first, end);
    if (shortfall > 0.0f) store.At(end - 1) += shortfall;
  }
}

// Tracks in a map: any number of cells.
struct MapStore {
  Tracks tracks;
  float& At(std::int64_t at) { return tracks[at]; }
  float Covered(std::int64_t first, std::int64_t end) const {
    float covered = 0.0f;
    for (auto it = tracks.lower_bound(first); it != tracks.end() && it->first < end; ++it)
      covered += it->second;
    return covered;
  }
};

// Tracks in a small sorted array, without allocating, for grids of a few cells (the widgets
// kept on a viewpoint are placed again on every camera change). Sorted by index like the map,
// so sums add the same values in the same order.
struct SmallStore {
  static constexpr std::size_t kCapacity = 16;  // at most two tracks per cell
  std::int64_t index[kCapacity];
  float size[kCapacity];
  std::size_t count = 0;
  float& At(std::int64_t at) {
    std::size_t i = 0;
    while (i < count && index[i] < at) ++i;
    if (i == count || index[i] != at) {
      for (std::size_t j = count; j > i; --j) {
        index[j] = index[j - 1];
        size[j] = size[j - 1];
      }
      index[i] = at;
      size[i] = 0.0f;
      ++count;
    }
    return size[i];
  }
  float Covered(std::int64_t first, std::int64_t end) const {
    float covered = 0.0f;
    for (std::size_t i = 0; i < count && index[i] < end; ++i)
      if (index[i] >= first) covered += size[i];
    return covered;
  }
};

float Sum(const Tracks& tracks) {
  float total = 0.0f;
  for (const auto& entry : tracks) total += entry.second;
  return total;
}

Tracks NaturalSizes(const Cells& cells, AxisView axis) {
  MapStore store;
  Natural(cells, axis, store);
  return std::move(store.tracks);
}

// The sum of the natural sizes.
float NaturalSum(const Cells& cells, AxisView axis) {
  if (cells.size() > SmallStore::kCapacity / 2) return Sum(NaturalSizes(cells, axis));
  float total = 0.0f;
  SmallStore store;
  Natural(cells, axis, store);
  for (std::size_t i = 0; i < store.count; ++i) total += store.size[i];
  return total;
}

// Final sizes when the axis is `available` long: natural sizes, plus the spare room shared by
// weight. Without spare room (or without weights) tracks keep their natural sizes.
template <typename Weights>
Tracks FinalSizes(const Cells& cells, AxisView axis, const Weights& weights, float available) {
  Tracks tracks = NaturalSizes(cells, axis);
  const float spare = available - Sum(tracks);
  float totalWeight = 0.0f;
  for (const auto& w : weights)
    if (w.rows == axis.rows) totalWeight += w.weight;
  if (!(spare > 0.0f) || !(totalWeight > 0.0f)) return tracks;
  for (const auto& w : weights)
    if (w.rows == axis.rows) tracks[w.index] += spare * (w.weight / totalWeight);
  return tracks;
}

// Offset and length of tracks [first, first + span).
void Locate(const Tracks& tracks, std::int64_t first, std::int64_t span, float& offset,
            float& length) {
  offset = 0.0f;
  length = 0.0f;
  for (const auto& [index, size] : tracks) {
    if (index < first) {
      offset += size;
    } else if (index < first + span) {
      length += size;
    } else {
      break;
    }
  }
}

// Places an extent of `size` in a cell [start, start + length) by its two attachments.
void Attach(bool nearSide, bool farSide, float start, float length, float size, float& outStart,
            float& outLength) {
  if (nearSide && farSide) {
    outStart = start;
    outLength = length;
  } else if (nearSide) {
    outStart = start;
    outLength = size;
  } else if (farSide) {
    outStart = start + length - size;
    outLength = size;
  } else {
    outStart = start + (length - size) / 2.0f;
    outLength = size;
  }
}
}  // namespace

QOBVidLayGrid::QOBVidLayGrid(QOBCommand* father, const QOBString& name)
    : QOBVidLayCollection(father, name) {
  QOB_JOURNAL_CALL("QOBVidLayGrid::QOBVidLayGrid", this);
}

// The collection's destructor lets the children go; the cell records simply end here.
QOBVidLayGrid::~QOBVidLayGrid() = default;

void QOBVidLayGrid::SetWeight(bool rows, unsigned int index, float weight) {
  QOB_CHECK_UI_THREAD("QOBVidLayGrid::SetWeight");
  const auto at = std::lower_bound(_weights.begin(), _weights.end(), std::pair{rows, index},
                                   [](const TrackWeight& w, const std::pair<bool, unsigned>& key) {
                                     return std::pair{w.rows, w.index} < key;
                                   });
  const bool found = at != _weights.end() && at->rows == rows && at->index == index;
  weight = SanitiseWeight(weight);
  if (weight == 0.0f) {
    if (found) _weights.erase(at);
  } else if (found) {
    at->weight = weight;
  } else {
    _weights.insert(at, TrackWeight{rows, index, weight});
  }
}

float QOBVidLayGrid::GetWeight(bool rows, unsigned int index) const {
  QOB_CHECK_UI_THREAD("QOBVidLayGrid::GetWeight");
  for (const TrackWeight& w : _weights)
    if (w.rows == rows && w.index == index) return w.weight;
  return 0.0f;
}

void QOBVidLayGrid::SetRowWeight(unsigned int index, float weight) {
  QOB_JOURNAL_CALL("QOBVidLayGrid::SetRowWeight", this, index, weight);
  SetWeight(true, index, weight);
}

void QOBVidLayGrid::SetColumnWeight(unsigned int index, float weight) {
  QOB_JOURNAL_CALL("QOBVidLayGrid::SetColumnWeight", this, index, weight);
  SetWeight(false, index, weight);
}

float QOBVidLayGrid::GetRowWeight(unsigned int index) const { return GetWeight(true, index); }

float QOBVidLayGrid::GetColumnWeight(unsigned int index) const { return GetWeight(false, index); }

HRESULT QOBVidLayGrid::SetConstraints(QOBVidWidget* child,
                                      const QOBVidLayConstraints& constraints) {
  QOB_CHECK_UI_THREAD("QOBVidLayGrid::SetConstraints");
  const auto* grid = dynamic_cast<const QOBVidLayGridConstraints*>(&constraints);
  if (grid != nullptr) {
    QOB_JOURNAL_CALL("QOBVidLayCollection::SetConstraints", this, child, grid->row, grid->column,
                     grid->rowSpan, grid->columnSpan, grid->attachLeft, grid->attachRight,
                     grid->attachTop, grid->attachBottom);
  } else {
    QOB_JOURNAL_CALL("QOBVidLayCollection::SetConstraints", this, child);
  }

  if (AdoptChild(child) != S_OK) return E_FAIL;
  // Other kinds of constraints: cell (0, 0), stretched over it.
  const QOBVidLayGridConstraints cell =
      grid != nullptr ? Normalise(*grid) : QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1);
  for (auto& entry : _cells) {
    if (entry.first == child) {
      entry.second = cell;
      return S_OK;
    }
  }
  _cells.emplace_back(child, cell);
  return S_OK;
}

const QOBVidLayGridConstraints* QOBVidLayGrid::GetChildConstraints(
    const QOBVidWidget* child) const {
  QOB_CHECK_UI_THREAD("QOBVidLayGrid::GetChildConstraints");
  for (const auto& entry : _cells)
    if (entry.first == child) return &entry.second;
  return nullptr;
}

QOBMathPoint2Df QOBVidLayGrid::GetLayoutSize() const {
  QOB_CHECK_UI_THREAD("QOBVidLayGrid::GetLayoutSize");
  const QOBMathPoint2Df own = QOBVidWidget::GetLayoutSize();
  const float width = NaturalSum(_cells, AxisView{false});
  const float height = NaturalSum(_cells, AxisView{true});
  return QOBMathPoint2Df(std::max(width, own.x), std::max(height, own.y));
}

bool QOBVidLayGrid::ComputeChildRect(const QOBVidWidget* child, const QOBVidRect& area,
                                     QOBVidRect& out) const {
  QOB_CHECK_UI_THREAD("QOBVidLayGrid::ComputeChildRect");
  const QOBVidLayGridConstraints* c = GetChildConstraints(child);
  if (c == nullptr || !child->IsShown()) return false;

  const Tracks columns = FinalSizes(_cells, AxisView{false}, _weights, area.width);
  const Tracks rows = FinalSizes(_cells, AxisView{true}, _weights, area.height);
  float cellX = 0.0f, cellWidth = 0.0f, cellY = 0.0f, cellHeight = 0.0f;
  Locate(columns, c->column, c->columnSpan, cellX, cellWidth);
  Locate(rows, c->row, c->rowSpan, cellY, cellHeight);

  const QOBMathPoint2Df size = child->GetLayoutSize();
  Attach(c->attachLeft != 0, c->attachRight != 0, area.x + cellX, cellWidth, size.x, out.x,
         out.width);
  Attach(c->attachTop != 0, c->attachBottom != 0, area.y + cellY, cellHeight, size.y, out.y,
         out.height);
  return true;
}

void QOBVidLayGrid::OnChildRemoved(QOBVidWidget* child) {
  _cells.erase(std::remove_if(_cells.begin(), _cells.end(),
                              [child](const auto& entry) { return entry.first == child; }),
               _cells.end());
  QOBVidLayCollection::OnChildRemoved(child);
}
