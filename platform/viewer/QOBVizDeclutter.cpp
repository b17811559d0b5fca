// Decluttering: a sweep from the top with a skyline of bottom edges over compressed columns.
#include <platform/viewer/QOBVizLayout_p.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

namespace qob_viz_layout {
namespace {

// Maximum over column ranges with "raise to at least v" updates, bottom-up over a power-of-two
// tree. `cover` holds what was raised over a node's whole range, `best` the highest value
// anywhere below it; nothing is pushed down, so a query also reads the covers above its ends.
class Skyline {
 public:
  // Over `columns` columns, in the storage given (kept by the caller between passes).
  Skyline(std::size_t columns, std::vector<float>& cover, std::vector<float>& best)
      : _n(std::bit_ceil(std::max<std::size_t>(columns, 1))), _cover(cover), _best(best) {
    _cover.assign(2 * _n, kNone);
    _best.assign(2 * _n, kNone);
  }
  float Query(std::size_t l, std::size_t r) const {  // over [l, r), not empty
    float out = Covers(l + _n, r - 1 + _n);
    for (l += _n, r += _n; l < r; l /= 2, r /= 2) {
      if (l & 1) out = std::max(out, _best[l++]);
      if (r & 1) out = std::max(out, _best[--r]);
    }
    return out;
  }
  void Raise(std::size_t l, std::size_t r, float v) {  // over [l, r), not empty
    const std::size_t first = l + _n, last = r - 1 + _n;
    for (l += _n, r += _n; l < r; l /= 2, r /= 2) {
      if (l & 1) Apply(l++, v);
      if (r & 1) Apply(--r, v);
    }
    Rebuild(first, last);
  }

 private:
  static constexpr float kNone = -std::numeric_limits<float>::infinity();
  void Apply(std::size_t node, float v) {
    _cover[node] = std::max(_cover[node], v);
    _best[node] = std::max(_best[node], v);
  }
  void Update(std::size_t node) {
    _best[node] = std::max(std::max(_best[2 * node], _best[2 * node + 1]), _cover[node]);
  }
  // The ancestors of leaves a <= b, from the bottom up; those they share, once.
  void Rebuild(std::size_t a, std::size_t b) {
    for (a /= 2, b /= 2; a != b; a /= 2, b /= 2) {
      Update(a);
      Update(b);
    }
    for (; a >= 1; a /= 2) Update(a);
  }
  float Covers(std::size_t a, std::size_t b) const {  // of the ancestors of leaves a <= b
    float out = kNone;
    for (a /= 2, b /= 2; a != b; a /= 2, b /= 2)
      out = std::max(out, std::max(_cover[a], _cover[b]));
    for (; a >= 1; a /= 2) out = std::max(out, _cover[a]);
    return out;
  }
  std::size_t _n;
  std::vector<float>&_cover, &_best;
};

// Maximum over the first k positions with "raise position i to at least v" updates (a Fenwick
// tree: a raise and a query each walk one path of about log2 n nodes).
class PrefixMax {
 public:
  // Over `n` positions, in the storage given (kept by the caller between passes).
  PrefixMax(std::size_t n, std::vector<float>& tree) : _tree(tree) { _tree.assign(n + 1, kNone); }
  void Raise(std::size_t i, float v) {
    for (++i; i < _tree.size(); i += i & (~i + 1)) _tree[i] = std::max(_tree[i], v);
  }
  float Query(std::size_t k) const {  // over [0, k)
    float best = kNone;
    for (; k > 0; k &= k - 1) best = std::max(best, _tree[k]);
    return best;
  }

 private:
  static constexpr float kNone = -std::numeric_limits<float>::infinity();
  std::vector<float>& _tree;
};

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// How far past a shoulder's hold a rectangle may lie before the hold moves it: well above the
// rounding of the hold's offsets (a few units in the last place of the slope times an edge), far
// below anything a person sees.
constexpr float kShoulderSlack = 1.0f / 64.0f;

// Shifted inside [lo, hi) when it fits there; left alone otherwise.
float Inside(float at, float extent, float lo, float hi) {
  return extent <= hi - lo ? std::clamp(at, lo, hi - extent) : at;
}

// Where a rectangle lies among the sorted edges, found once for every sweep.
struct Span {
  std::size_t l, h;         // its columns [l, h)
  std::size_t left, right;  // its own left edge among the lefts, right among the rights
  std::size_t rightLo;      // the first left edge at or right of its right edge
  std::size_t leftHi;       // the rights at or left of its left edge: [0, leftHi)
};

// Working storage of a pass, kept for the next: once the layouts stop growing, a pass allocates
// nothing. Decluttering runs on the UI thread and calls no code that could start another pass,
// so one set serves every viewer.
struct Scratch {
  std::vector<std::size_t> order, byLeft, byRight;
  std::vector<float> edges, lefts, rights, start;
  std::vector<Span> spans;
  std::vector<float> cover, best, toTheRight, toTheLeft;  // the trees of a sweep
};

// Allocated once and kept, like the registration slabs: a viewer may declutter during static
// destruction.
Scratch& TheScratch() {
  static auto* scratch = new Scratch;
  return *scratch;
}

// The rectangles to lay out, in stacking order, with their edges sorted and deduplicated.
struct Stack {
  std::vector<DeclutterItem>& items;
  Scratch& scratch;
  std::vector<std::size_t>& order;
  std::vector<float>&edges, &lefts, &rights;
  std::vector<Span>& spans;  // by item
  float width, height;       // the right and bottom edges of the bounds
};

// The shoulders of the rectangles swept so far, for a sweep that keeps each new rectangle past
// an edge value (the bottom edge going down; the negated top edge going up): beside a swept one,
// its value less kShoulderSlope per pixel of gap. Values are kept as value -/+ slope * edge, so
// that one prefix query serves every gap; those to the right are indexed from the right end.
class Shoulders {
 public:
  explicit Shoulders(const Stack& s)
      : _lefts(s.lefts.size()),
        _toTheRight(_lefts, s.scratch.toTheRight),
        _toTheLeft(s.rights.size(), s.scratch.toTheLeft) {}
  float Query(const Span& at, const QOBVidRect& r) const {
    return std::max(_toTheRight.Query(_lefts - at.rightLo) + kShoulderSlope * (r.x + r.width),
                    _toTheLeft.Query(at.leftHi) - kShoulderSlope * r.x);
  }
  void Raise(const Span& at, const QOBVidRect& r, float value) {
    _toTheRight.Raise(_lefts - 1 - at.left, value - kShoulderSlope * r.x);
    _toTheLeft.Raise(at.right, value + kShoulderSlope * (r.x + r.width));
  }

 private:
  std::size_t _lefts;
  PrefixMax _toTheRight, _toTheLeft;
};

// Pushes each rectangle down, in stacking order, below every earlier one that shares part of its
// column, and to an earlier one's shoulder. Sliding apart sideways then lets a rectangle rise
// gradually instead of jumping up by a height.
void PushDown(Stack& s, bool shoulders) {
  Skyline skyline(s.edges.size() > 1 ? s.edges.size() - 1 : 1, s.scratch.cover, s.scratch.best);
  Shoulders beside(s);
  for (std::size_t i : s.order) {
    QOBVidRect& r = s.items[i].rect;
    const Span& at = s.spans[i];
    if (at.l >= at.h) continue;  // too narrow for float to tell its edges apart
    r.y = std::max(r.y, skyline.Query(at.l, at.h));
    // A shoulder's hold is computed through offsets by the slope, rounded differently going
    // down and lifting up: one a sweep's rounding alone puts above the rectangle is not a push,
    // so that a layout a pass gave is one the next identical pass keeps.
    if (const float hold = shoulders ? beside.Query(at, r) : -kInfinity;
        hold > r.y + kShoulderSlack)
      r.y = hold;
    const float bottom = r.y + r.height;
    skyline.Raise(at.l, at.h, bottom);
    if (shoulders) beside.Raise(at, r, bottom);
  }
}

// Lifts, in reverse stacking order, each rectangle above the viewport's bottom edge, above every
// later one that shares part of its column, and to a later one's shoulder: a column pushed past
// the bottom moves up into the room above it, what lies above moves only as far as it must, and
// a neighbour sliding away sideways lets it down gradually.
void LiftUp(Stack& s) {
  // Of negated top edges.
  Skyline ceiling(s.edges.size() > 1 ? s.edges.size() - 1 : 1, s.scratch.cover, s.scratch.best);
  Shoulders beside(s);
  for (auto it = s.order.rbegin(); it != s.order.rend(); ++it) {
    QOBVidRect& r = s.items[*it].rect;
    const Span& at = s.spans[*it];
    if (at.l >= at.h) continue;
    float top = std::min(s.height, -ceiling.Query(at.l, at.h));
    if (const float hold = -beside.Query(at, r); hold + kShoulderSlack < r.y + r.height)
      top = std::min(top, hold);  // as going down: rounding alone does not lift
    if (r.y + r.height > top) {
      r.y = top - r.height;
      // The subtraction rounds: step down until the bottom edge, as the checks add it, fits.
      while (r.y + r.height > top) r.y = std::nextafter(r.y, -kInfinity);
    }
    ceiling.Raise(at.l, at.h, -r.y);
    beside.Raise(at, r, -r.y);
  }
}

}  // namespace

void Declutter(std::vector<DeclutterItem>& items, float width, float height, float band) {
  const float leftEdge = -band, top = -band;
  width += band;
  height += band;
  Scratch& w = TheScratch();
  Stack s{items, w, w.order, w.edges, w.lefts, w.rights, w.spans, width, height};
  for (std::vector<float>* v : {&w.edges, &w.lefts, &w.rights}) v->clear();
  s.order.clear();
  // Each rectangle starts where it was, relative to where it is wanted: at the last pass's
  // offset below its wanted top edge (none for one new to the layout).
  for (std::size_t i = 0; i < items.size(); ++i) {
    QOBVidRect& r = items[i].rect;
    if (!(r.width > 0.0f) || !(r.height > 0.0f)) continue;
    r.x = Inside(r.x, r.width, leftEdge, width);
    const float wanted = Inside(r.y, r.height, top, height);
    // The wanted place's move since the last pass, added to the last top edge (the offset kept
    // exactly, and rounded once however far below the viewport a column hangs).
    const float from = items[i].placedTop + (wanted - items[i].wantedTop);
    items[i].wantedTop = wanted;
    // Kept below the top edge; what sticks out below the bottom edge is lifted by the sweeps,
    // which leave a column too tall for the viewport out there, so that it stays put.
    r.y = std::isfinite(from) && r.height <= height - top ? std::max(from, top) : wanted;
    s.order.push_back(i);
  }
  if (s.order.empty()) return;
  // From the top down, by the middle of each rectangle's height: a rectangle above another stays
  // above it while their places do not cross. Taken by the middle, two rectangles beside each
  // other that the pushes left in either order also meet each other's shoulders in that order,
  // so a layout a pass gives is one the next identical pass keeps; taken by the top edge, a short
  // rectangle held high by a tall one's shoulder would come first and push the tall one down.
  std::sort(s.order.begin(), s.order.end(), [&](std::size_t a, std::size_t b) {
    const QOBVidRect &p = items[a].rect, &q = items[b].rect;
    const float pc = p.y + 0.5f * p.height, qc = q.y + 0.5f * q.height;
    return std::tie(pc, p.y, p.x, p.width, p.height, items[a].order) <
           std::tie(qc, q.y, q.x, q.width, q.height, items[b].order);
  });
  // Every search below is for keys in ascending order, so each is one walk along its values.
  std::vector<std::size_t>&byLeft = w.byLeft, &byRight = w.byRight;
  byLeft.assign(s.order.begin(), s.order.end());
  byRight.assign(s.order.begin(), s.order.end());
  auto left = [&](std::size_t i) { return items[i].rect.x; };
  auto right = [&](std::size_t i) { return items[i].rect.x + items[i].rect.width; };
  std::sort(byLeft.begin(), byLeft.end(), [&](auto a, auto b) { return left(a) < left(b); });
  std::sort(byRight.begin(), byRight.end(), [&](auto a, auto b) { return right(a) < right(b); });
  for (std::size_t i : byLeft) s.lefts.push_back(left(i));
  for (std::size_t i : byRight) s.rights.push_back(right(i));
  s.edges.resize(s.lefts.size() + s.rights.size());
  std::merge(s.lefts.begin(), s.lefts.end(), s.rights.begin(), s.rights.end(), s.edges.begin());
  for (std::vector<float>* v : {&s.edges, &s.lefts, &s.rights})
    v->erase(std::unique(v->begin(), v->end()), v->end());
  // Sets field(i) to the number of `values` below key(i), or at or below it, for every item.
  auto ranks = [&](const std::vector<std::size_t>& by, const std::vector<float>& values, auto key,
                   std::size_t Span::*field, bool orEqual) {
    std::size_t k = 0;
    for (std::size_t i : by) {
      const float x = key(i);
      while (k < values.size() && (values[k] < x || (orEqual && values[k] == x))) ++k;
      s.spans[i].*field = k;
    }
  };
  s.spans.resize(items.size());
  ranks(byLeft, s.edges, left, &Span::l, false);
  ranks(byRight, s.edges, right, &Span::h, false);
  ranks(byLeft, s.lefts, left, &Span::left, false);
  ranks(byRight, s.rights, right, &Span::right, false);
  ranks(byRight, s.lefts, right, &Span::rightLo, false);
  ranks(byLeft, s.rights, left, &Span::leftHi, true);
  std::vector<float>& start = w.start;
  start.resize(items.size());
  for (std::size_t i : s.order) start[i] = items[i].rect.y;
  PushDown(s, true);
  auto any = [&](auto&& past) {
    return std::any_of(s.order.begin(), s.order.end(),
                       [&](std::size_t i) { return past(items[i].rect); });
  };
  if (any([&](const QOBVidRect& r) { return r.y + r.height > height; })) {
    LiftUp(s);
    // A column too tall for the viewport was lifted past the top edge: what went past it goes
    // back to where it started, and a sweep down moves what lies below it only as far as it
    // must, so that what does not fit is left below the bottom edge and stays there. Shoulders
    // are left out here: only what those rectangles moved should move.
    if (any([&](const QOBVidRect& r) { return r.y < top; })) {
      for (std::size_t i : s.order) {
        if (items[i].rect.y < top) items[i].rect.y = start[i];
      }
      PushDown(s, false);
    }
  }
  for (std::size_t i : s.order) items[i].placedTop = items[i].rect.y;
}

}  // namespace qob_viz_layout
