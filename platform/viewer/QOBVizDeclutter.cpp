// Decluttering: a sweep from the top with a skyline of bottom edges over compressed columns.
#include <platform/internal/QOBVizLayout.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace qob_viz_layout {
namespace {

// Maximum over column ranges with "raise to at least v" updates. `cover` holds what was raised
// over a node's whole range, `best` the highest value anywhere below it; nothing is pushed down.
class Skyline {
 public:
  explicit Skyline(std::size_t columns)
      : _n(columns), _cover(4 * columns, kNone), _best(4 * columns, kNone) {}
  float Query(std::size_t l, std::size_t r) const { return Query(1, 0, _n, l, r); }
  void Raise(std::size_t l, std::size_t r, float v) { Raise(1, 0, _n, l, r, v); }

 private:
  static constexpr float kNone = -std::numeric_limits<float>::infinity();
  float Query(std::size_t node, std::size_t lo, std::size_t hi, std::size_t l,
              std::size_t r) const {
    if (r <= lo || hi <= l) return kNone;
    if (l <= lo && hi <= r) return _best[node];
    const std::size_t mid = lo + (hi - lo) / 2;
    return std::max(
        {_cover[node], Query(2 * node, lo, mid, l, r), Query(2 * node + 1, mid, hi, l, r)});
  }
  void Raise(std::size_t node, std::size_t lo, std::size_t hi, std::size_t l, std::size_t r,
             float v) {
    if (r <= lo || hi <= l) return;
    _best[node] = std::max(_best[node], v);
    if (l <= lo && hi <= r) {
      _cover[node] = std::max(_cover[node], v);
      return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    Raise(2 * node, lo, mid, l, r, v);
    Raise(2 * node + 1, mid, hi, l, r, v);
  }
  std::size_t _n;
  std::vector<float> _cover, _best;
};

float Inside(float at, float extent, float room) {
  return extent <= room ? std::clamp(at, 0.0f, room - extent) : at;
}

}  // namespace

void Declutter(std::vector<DeclutterItem>& items, float width, float height) {
  std::vector<std::size_t> sorted;
  std::vector<float> edges;
  sorted.reserve(items.size());
  edges.reserve(2 * items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    QOBVidRect& r = items[i].rect;
    if (!(r.width > 0.0f) || !(r.height > 0.0f)) continue;
    r.x = Inside(r.x, r.width, width);
    r.y = Inside(r.y, r.height, height);
    sorted.push_back(i);
    edges.push_back(r.x);
    edges.push_back(r.x + r.width);
  }
  if (sorted.empty()) return;
  std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
    const QOBVidRect &p = items[a].rect, &q = items[b].rect;
    return std::tie(p.y, p.x, p.width, p.height, items[a].order) <
           std::tie(q.y, q.x, q.width, q.height, items[b].order);
  });
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  auto column = [&](float x) {
    return static_cast<std::size_t>(std::lower_bound(edges.begin(), edges.end(), x) -
                                    edges.begin());
  };
  Skyline skyline(edges.size() > 1 ? edges.size() - 1 : 1);
  for (std::size_t i : sorted) {
    QOBVidRect& r = items[i].rect;
    const std::size_t l = column(r.x), h = column(r.x + r.width);
    if (l >= h) continue;  // too narrow for float to tell its edges apart
    r.y = std::max(r.y, skyline.Query(l, h));
    skyline.Raise(l, h, r.y + r.height);
  }
}

}  // namespace qob_viz_layout
