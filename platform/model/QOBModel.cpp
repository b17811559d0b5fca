// QOBModel::Build: validation, welding, derived or given topology, normals, edges and vertices.
//
// Map of this file:
//   [Geometry]   vector helpers on QOBMathPoint.
//   [Validation] everything that makes Build fail, checked before anything is built.
//   [Welding]    points at the same position (-0 == +0) share one representative, the lowest
//                index among them; the topology only sees representatives, while the built
//                model keeps the points and the triangles' indices as the mesh gave them.
//   [EdgeTable]  the triangle sides bucketed by their lower representative and sorted by the
//                other: the sides shared by the same two points are one run. O(n log d), d the
//                largest number of sides at one point; no hash map, no per-triangle allocation.
//   [Faces]      derived: union-find across runs of exactly two triangles of one part whose
//                normals differ by less than the feature angle, the runs walked in parallel;
//                given: the file's face numbers with empty numbers skipped.
//   [Chains]     derived edges: the border segments chained through the points where exactly
//                two segments with the same pair of faces meet.
//   [Build]      grouping by face, corner normals, faces, edges, vertices, box.
//
// Promises: `out` changes only on success; the result depends on the mesh alone (every order is
// an index order, every tie broken by index); no input makes it read out of bounds.
#include <platform/model/QOBModel.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <utility>

namespace {

// [Geometry]

QOBMathPoint Sub(const QOBMathPoint& a, const QOBMathPoint& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
QOBMathPoint Cross(const QOBMathPoint& a, const QOBMathPoint& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const QOBMathPoint& a, const QOBMathPoint& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
void AddScaled(QOBMathPoint& to, const QOBMathPoint& v, double s) {
  to.x += v.x * s;
  to.y += v.y * s;
  to.z += v.z * s;
}
// Lexicographic order of positions; -0 and +0 compare equal, as they do for doubles.
bool PositionLess(const QOBMathPoint& a, const QOBMathPoint& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}
bool PositionEqual(const QOBMathPoint& a, const QOBMathPoint& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Elements per task of the parallel loops: enough work to outweigh the scheduling.
constexpr std::uint32_t kGrain = 4096;

// [Validation]

// The reason `mesh` cannot be built with `options`, or nullptr. Triangles that are merely
// unusable (an index out of range, no area) are not a reason: they are dropped later.
const char* Invalid(const QOBModelMesh& mesh, const QOBModelOptions& options) {
  const double angle = options.featureAngleDegrees;
  if (!(angle > 0.0 && angle <= 180.0)) return "The feature angle is not in (0, 180] degrees.";
  // Triangle sides are numbered 3 t + s in 32 bits, points in 32 bits.
  if (mesh.points.size() >= kNone || mesh.triangles.size() >= kNone / 3)
    return "The mesh has too many points or triangles.";
  for (const QOBMathPoint& p : mesh.points)
    if (!p.IsFinite()) return "A point has a coordinate that is not finite.";
  const std::size_t n = mesh.triangles.size();
  if (!mesh.triangleColors.empty() && mesh.triangleColors.size() != n)
    return "The triangle colours are not one per triangle.";
  if (!mesh.triangleParts.empty() && mesh.triangleParts.size() != n)
    return "The triangle parts are not one per triangle.";
  const std::size_t partCount = std::max<std::size_t>(mesh.partNames.size(), 1);
  for (std::uint32_t part : mesh.triangleParts)
    if (part >= partCount) return "A triangle's part has no name.";
  if (mesh.triangleFaces.empty()) {
    if (!mesh.faceColors.empty() || !mesh.edges.empty())
      return "Face colours or edges are given without the triangles' faces.";
    return nullptr;
  }
  if (mesh.triangleFaces.size() != n) return "The triangle faces are not one per triangle.";
  std::size_t faceNumbers = 0;
  for (std::uint32_t face : mesh.triangleFaces)
    faceNumbers = std::max<std::size_t>(faceNumbers, std::size_t{face} + 1);
  if (!mesh.faceColors.empty()) {
    if (mesh.faceColors.size() < faceNumbers) return "The face colours are not one per face.";
    faceNumbers = mesh.faceColors.size();
  }
  for (const QOBModelMesh::Edge& edge : mesh.edges) {
    for (std::int32_t face : edge.faces) {
      if (face < -1 || (face >= 0 && static_cast<std::size_t>(face) >= faceNumbers))
        return "An edge names a face that does not exist.";
    }
    if (edge.points.size() < 2) return "An edge has fewer than two points.";
    for (const QOBMathPoint& p : edge.points)
      if (!p.IsFinite()) return "An edge point has a coordinate that is not finite.";
  }
  return nullptr;
}

// [Welding]

// A 64-bit mix of a position's canonical coordinate bits (-0 taken as +0): equal positions
// have equal keys. Only the grouping matters, not the order, so a fixed mix does: sorting 16-byte
// (key, index) pairs is several times faster than comparing points through their indices.
std::uint64_t PositionKey(const QOBMathPoint& p) {
  auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v + 0.0); };
  auto mix = [](std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
  };
  return mix(mix(mix(bits(p.x)) ^ bits(p.y)) ^ bits(p.z));
}

// weld[i]: the lowest index of a point at the same position as point i.
std::vector<std::uint32_t> Weld(const std::vector<QOBMathPoint>& points) {
  const auto n = static_cast<std::uint32_t>(points.size());
  struct Keyed {
    std::uint64_t key;
    std::uint32_t index;
  };
  std::vector<Keyed> order(n);
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, n, kGrain),
                    [&](const tbb::blocked_range<std::uint32_t>& r) {
                      for (std::uint32_t i = r.begin(); i < r.end(); ++i)
                        order[i] = {PositionKey(points[i]), i};
                    });
  // (key, index) pairs are distinct: the parallel sort gives the one order a serial sort does.
  tbb::parallel_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : a.index < b.index;
  });
  std::vector<std::uint32_t> weld(n);
  for (std::uint32_t i = 0; i < n;) {
    std::uint32_t j = i + 1;
    while (j < n && order[j].key == order[i].key) ++j;
    // One key, usually one position; points of another position under the same key (a
    // collision) are sorted out by position.
    bool one = true;
    for (std::uint32_t k = i + 1; k < j && one; ++k)
      one = PositionEqual(points[order[k].index], points[order[i].index]);
    if (!one) {
      std::sort(order.begin() + i, order.begin() + j, [&](const Keyed& a, const Keyed& b) {
        if (PositionLess(points[a.index], points[b.index])) return true;
        if (PositionLess(points[b.index], points[a.index])) return false;
        return a.index < b.index;
      });
    }
    for (std::uint32_t k = i; k < j;) {
      std::uint32_t l = k + 1;
      while (l < j && PositionEqual(points[order[l].index], points[order[k].index])) ++l;
      for (std::uint32_t m = k; m < l; ++m) weld[order[m].index] = order[k].index;
      k = l;
    }
    i = j;
  }
  return weld;
}

// [EdgeTable]

// One triangle side, filed under its lower welded point.
struct Side {
  std::uint32_t other;  // the higher welded point
  std::uint32_t half;   // 3 t + s: side s of triangle t runs from corner s to corner s + 1
};

// Sides bucketed by their lower welded point (CSR), each bucket sorted by (other, half).
struct EdgeTable {
  std::vector<std::uint32_t> start;  // bucket p is sides[start[p], start[p + 1])
  std::unique_ptr<Side[]> sides;     // every slot written once by the scatter
};

EdgeTable BuildEdgeTable(const std::vector<std::array<std::uint32_t, 3>>& tris,
                         std::size_t pointCount) {
  EdgeTable table;
  table.start.assign(pointCount + 1, 0);
  // Counted and scattered on all cores: the bucket's order before its sort does not matter, as
  // the sort below leaves one order whatever order the sides arrive in.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tris.size(), kGrain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t t = r.begin(); t < r.end(); ++t) {
                        for (int s = 0; s < 3; ++s) {
                          const std::uint32_t low = std::min(tris[t][s], tris[t][(s + 1) % 3]);
                          std::atomic_ref<std::uint32_t>(table.start[low + 1])
                              .fetch_add(1, std::memory_order_relaxed);
                        }
                      }
                    });
  for (std::size_t p = 0; p < pointCount; ++p) table.start[p + 1] += table.start[p];
  // Not cleared first: clearing tens of megabytes on one thread cost more than the scatter.
  table.sides = std::make_unique_for_overwrite<Side[]>(tris.size() * 3);
  std::vector<std::uint32_t> fill(table.start.begin(), table.start.end() - 1);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tris.size(), kGrain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t t = r.begin(); t < r.end(); ++t) {
                        for (int s = 0; s < 3; ++s) {
                          const std::uint32_t a = tris[t][s], b = tris[t][(s + 1) % 3];
                          const std::uint32_t at =
                              std::atomic_ref<std::uint32_t>(fill[std::min(a, b)])
                                  .fetch_add(1, std::memory_order_relaxed);
                          table.sides[at] = {std::max(a, b), static_cast<std::uint32_t>(t * 3 + s)};
                        }
                      }
                    });
  // Each bucket is sorted on its own; (other, half) pairs are distinct, so the order is one.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pointCount, kGrain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t p = r.begin(); p < r.end(); ++p) {
                        Side* first = table.sides.get() + table.start[p];
                        Side* last = table.sides.get() + table.start[p + 1];
                        if (last - first > 1) {
                          std::sort(first, last, [](const Side& x, const Side& y) {
                            return x.other != y.other ? x.other < y.other : x.half < y.half;
                          });
                        }
                      }
                    });
  return table;
}

// Calls run(a, b, first, count) for each run of sides between welded points a < b, a in
// [first, last), in (a, b) order.
template <class Run>
void ForEachRun(const EdgeTable& table, std::size_t first, std::size_t last, Run&& run) {
  for (std::size_t p = first; p < last; ++p) {
    std::uint32_t i = table.start[p];
    const std::uint32_t end = table.start[p + 1];
    while (i < end) {
      std::uint32_t j = i + 1;
      while (j < end && table.sides[j].other == table.sides[i].other) ++j;
      run(static_cast<std::uint32_t>(p), table.sides[i].other, &table.sides[i], j - i);
      i = j;
    }
  }
}

// [Faces]

std::uint32_t Find(std::vector<std::uint32_t>& parent, std::uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Union-find shared by threads. A link only ever hangs a higher root under a lower one (and
// halving a path only moves a triangle to an ancestor), so parent[x] <= x throughout and each
// set ends with its lowest triangle as root: the sets and roots a serial walk makes, whatever
// the threads' order.
std::uint32_t FindShared(std::vector<std::uint32_t>& parent, std::uint32_t x) {
  for (;;) {
    std::atomic_ref<std::uint32_t> up(parent[x]);
    std::uint32_t p = up.load(std::memory_order_acquire);
    if (p == x) return x;
    const std::uint32_t g =
        std::atomic_ref<std::uint32_t>(parent[p]).load(std::memory_order_acquire);
    if (g != p) up.compare_exchange_weak(p, g, std::memory_order_acq_rel);
    x = g;
  }
}
void UniteShared(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
  for (;;) {
    a = FindShared(parent, a);
    b = FindShared(parent, b);
    if (a == b) return;
    if (a < b) std::swap(a, b);  // a: the higher root, hung under b
    std::uint32_t expected = a;
    if (std::atomic_ref<std::uint32_t>(parent[a]).compare_exchange_strong(
            expected, b, std::memory_order_acq_rel))
      return;
  }
}

// [Chains]

// A border segment between welded points a < b, with the faces on either side (f1 = -1 for an
// open border).
struct Segment {
  std::uint32_t a, b;
  std::int32_t f0, f1;
};
bool SamePair(const Segment& x, const Segment& y) { return x.f0 == y.f0 && x.f1 == y.f1; }

// A chained edge: welded points chainPoints[first, first + count), and its faces.
struct Chain {
  std::uint32_t first, count;
  std::int32_t f0, f1;
};

// Chains `segments` into polylines that end where the number of segments is not 2 or the pair
// of faces changes. Open chains start at their lower break point; closed loops without a break
// start at their lowest point and go towards its lower neighbour, and repeat it last.
void ChainSegments(const std::vector<Segment>& segments, std::size_t pointCount,
                   std::vector<std::uint32_t>& chainPoints, std::vector<Chain>& chains) {
  std::vector<std::uint32_t> start(pointCount + 1, 0);
  for (const Segment& s : segments) {
    ++start[s.a + 1];
    ++start[s.b + 1];
  }
  for (std::size_t p = 0; p < pointCount; ++p) start[p + 1] += start[p];
  std::vector<std::uint32_t> incident(segments.size() * 2);
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < segments.size(); ++i) {
      incident[fill[segments[i].a]++] = i;
      incident[fill[segments[i].b]++] = i;
    }
  }
  auto degree = [&](std::uint32_t p) { return start[p + 1] - start[p]; };
  auto isBreak = [&](std::uint32_t p) {
    return degree(p) != 2 ||
           !SamePair(segments[incident[start[p]]], segments[incident[start[p] + 1]]);
  };
  auto other = [&](std::uint32_t s, std::uint32_t p) {
    return segments[s].a == p ? segments[s].b : segments[s].a;
  };
  std::vector<char> used(segments.size(), 0);
  // Walks from p along s until a break point or back at p.
  auto walk = [&](std::uint32_t p, std::uint32_t s) {
    Chain chain{static_cast<std::uint32_t>(chainPoints.size()), 1, segments[s].f0, segments[s].f1};
    chainPoints.push_back(p);
    std::uint32_t q = p;
    for (;;) {
      used[s] = 1;
      q = other(s, q);
      chainPoints.push_back(q);
      ++chain.count;
      if (q == p || isBreak(q)) break;
      const std::uint32_t i = start[q];
      s = incident[i] == s ? incident[i + 1] : incident[i];
      if (used[s]) break;  // cannot happen on a consistent table; keeps the walk finite
    }
    chains.push_back(chain);
  };
  for (std::uint32_t p = 0; p < pointCount; ++p) {
    if (degree(p) == 0 || !isBreak(p)) continue;
    for (std::uint32_t i = start[p]; i < start[p + 1]; ++i)
      if (!used[incident[i]]) walk(p, incident[i]);
  }
  for (std::uint32_t p = 0; p < pointCount; ++p) {
    if (degree(p) != 2) continue;
    const std::uint32_t s0 = incident[start[p]], s1 = incident[start[p] + 1];
    if (used[s0]) continue;
    walk(p, other(s0, p) < other(s1, p) ? s0 : s1);
  }
}

}  // namespace

// [Build]

HRESULT QOBModel::Build(QOBModelMesh&& mesh, const QOBModelOptions& options, QOBModel& out,
                        std::string& error) {
  return Make(mesh, &mesh, options, out, error);
}

HRESULT QOBModel::Build(const QOBModelMesh& mesh, const QOBModelOptions& options, QOBModel& out,
                        std::string& error) {
  return Make(mesh, nullptr, options, out, error);
}

HRESULT QOBModel::Make(const QOBModelMesh& mesh, QOBModelMesh* spent,
                       const QOBModelOptions& options, QOBModel& out, std::string& error) {
  if (const char* why = Invalid(mesh, options)) {
    error = why;
    return E_FAIL;
  }
  const std::vector<QOBMathPoint>& points = mesh.points;
  const auto pointCount = static_cast<std::uint32_t>(points.size());
  const bool given = !mesh.triangleFaces.empty();

  // Kept triangles, in the mesh's order: indices in range and a representable, non-zero area.
  // Each triangle's normal and area are found in parallel; the kept ones are then gathered in
  // order.
  const std::size_t meshTriangles = mesh.triangles.size();
  std::vector<QOBMathPoint> allNormals(meshTriangles);
  std::vector<double> allAreas(meshTriangles);
  std::vector<char> inUse(meshTriangles);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, meshTriangles, kGrain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t t = r.begin(); t < r.end(); ++t) {
                        const auto& tri = mesh.triangles[t];
                        inUse[t] = 0;
                        if (tri[0] >= pointCount || tri[1] >= pointCount || tri[2] >= pointCount)
                          continue;
                        const QOBMathPoint c = Cross(Sub(points[tri[1]], points[tri[0]]),
                                                     Sub(points[tri[2]], points[tri[0]]));
                        const double length = std::sqrt(Dot(c, c));
                        if (!(length > 0.0) || !std::isfinite(length)) continue;
                        inUse[t] = 1;
                        allNormals[t] = {c.x / length, c.y / length, c.z / length};
                        allAreas[t] = 0.5 * length;
                      }
                    });
  std::vector<std::uint32_t> kept;
  kept.reserve(meshTriangles);
  for (std::size_t t = 0; t < meshTriangles; ++t)
    if (inUse[t] != 0) kept.push_back(static_cast<std::uint32_t>(t));
  std::vector<QOBMathPoint> normals;
  std::vector<double> areas;
  if (kept.size() == meshTriangles) {
    normals = std::move(allNormals);
    areas = std::move(allAreas);
  } else {
    normals.reserve(kept.size());
    areas.reserve(kept.size());
    for (std::uint32_t t : kept) {
      normals.push_back(allNormals[t]);
      areas.push_back(allAreas[t]);
    }
  }
  if (kept.empty()) {
    error = "No triangle is left once those out of range or without area are dropped.";
    return E_FAIL;
  }
  const auto count = static_cast<std::uint32_t>(kept.size());
  // The model's per-triangle arrays are allocated and cleared on other threads while the
  // topology is found: clearing their hundred megabytes of fresh pages takes tens of
  // milliseconds.
  QOBModel model;
  tbb::task_group allocation;
  allocation.run([&] {
    model._triangles.resize(count);
    model._triangleFaces.resize(count);
  });
  allocation.run([&] { model._triangleNormals.resize(count); });
  allocation.run([&] { model._cornerNormals.resize(count); });
  // A mesh that is only read gives a copy of its points, made meanwhile too.
  if (spent == nullptr) allocation.run([&] { model._points = mesh.points; });

  const std::vector<std::uint32_t> weld = Weld(points);
  std::vector<std::array<std::uint32_t, 3>> welded(count);
  for (std::uint32_t k = 0; k < count; ++k)
    for (int c = 0; c < 3; ++c) welded[k][c] = weld[mesh.triangles[kept[k]][c]];
  auto partOf = [&](std::uint32_t k) {
    return mesh.triangleParts.empty() ? 0u : mesh.triangleParts[kept[k]];
  };

  // faceOf[k]: the face of kept triangle k; faceSource[f]: the face number (given) or the first
  // kept triangle (derived) it came from.
  std::vector<std::uint32_t> faceOf(count);
  std::vector<std::uint32_t> faceSource;
  std::vector<Segment> segments;
  std::vector<std::array<std::int32_t, 2>> edgeFaces;  // given: each edge's faces, renumbered
  if (given) {
    std::size_t numbers = mesh.faceColors.size();
    for (std::uint32_t k = 0; k < count; ++k)
      numbers = std::max<std::size_t>(numbers, std::size_t{mesh.triangleFaces[kept[k]]} + 1);
    for (const QOBModelMesh::Edge& edge : mesh.edges) {
      for (std::int32_t f : edge.faces)
        if (f >= 0) numbers = std::max<std::size_t>(numbers, static_cast<std::size_t>(f) + 1);
    }
    std::vector<std::uint32_t> faceOfNumber(numbers, kNone);
    for (std::uint32_t k = 0; k < count; ++k) faceOfNumber[mesh.triangleFaces[kept[k]]] = 0;
    for (std::uint32_t number = 0; number < numbers; ++number) {
      if (faceOfNumber[number] == kNone) continue;
      faceOfNumber[number] = static_cast<std::uint32_t>(faceSource.size());
      faceSource.push_back(number);
    }
    for (std::uint32_t k = 0; k < count; ++k) faceOf[k] = faceOfNumber[mesh.triangleFaces[kept[k]]];
    // Edge faces are renumbered with the faces; a number left without triangles names none.
    edgeFaces.reserve(mesh.edges.size());
    for (const QOBModelMesh::Edge& edge : mesh.edges) {
      std::array<std::int32_t, 2> faces = edge.faces;
      for (std::int32_t& f : faces)
        if (f >= 0) f = faceOfNumber[f] == kNone ? -1 : static_cast<std::int32_t>(faceOfNumber[f]);
      edgeFaces.push_back(faces);
    }
  } else {
    const EdgeTable table = BuildEdgeTable(welded, pointCount);
    const double cosLimit = std::cos(options.featureAngleDegrees * (std::numbers::pi / 180.0));
    std::vector<std::uint32_t> parent(count);
    std::iota(parent.begin(), parent.end(), 0u);
    // Two triangles that run along their shared side in the same direction are wound against
    // each other: one's normal is flipped before the angle is measured.
    auto forward = [&](std::uint32_t half) {
      const std::uint32_t t = half / 3, s = half % 3;
      return welded[t][s] < welded[t][(s + 1) % 3];
    };
    // The sides' runs are independent: the points' buckets are walked in parallel.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pointCount, kGrain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        ForEachRun(
                            table, r.begin(), r.end(),
                            [&](std::uint32_t, std::uint32_t, const Side* run, std::uint32_t n) {
                              if (n != 2) return;
                              const std::uint32_t t0 = run[0].half / 3, t1 = run[1].half / 3;
                              if (partOf(t0) != partOf(t1)) return;
                              double cosine = Dot(normals[t0], normals[t1]);
                              if (forward(run[0].half) == forward(run[1].half)) cosine = -cosine;
                              if (cosine > cosLimit) UniteShared(parent, t0, t1);
                            });
                      });
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t root = Find(parent, k);
      if (root == k) {
        faceOf[k] = static_cast<std::uint32_t>(faceSource.size());
        faceSource.push_back(k);
      } else {
        faceOf[k] = faceOf[root];  // root < k: already numbered
      }
    }
    // Border segments: sides of one or of three and more triangles, and sides between faces.
    // Found for blocks of points in parallel, each block into its own list, joined in block
    // order: the order of a serial walk.
    auto border = [&](std::uint32_t a, std::uint32_t b, const Side* run, std::uint32_t n,
                      std::vector<Segment>& into) {
      std::int32_t f0 = static_cast<std::int32_t>(faceOf[run[0].half / 3]), f1 = -1;
      for (std::uint32_t i = 1; i < n; ++i) {
        const auto f = static_cast<std::int32_t>(faceOf[run[i].half / 3]);
        if (f < f0) {  // the old lowest becomes the second lowest
          f1 = f0;
          f0 = f;
        } else if (f > f0 && (f1 < 0 || f < f1)) {
          f1 = f;
        }
      }
      if (n == 2 && f1 < 0) return;    // inside a face
      if (n >= 3 && f1 < 0) f1 = f0;   // non-manifold within one face
      into.push_back({a, b, f0, f1});  // n == 1: an open border, f1 == -1
    };
    const std::size_t blockPoints = std::size_t{kGrain} * 4;
    std::vector<std::vector<Segment>> blocks((pointCount + blockPoints - 1) / blockPoints);
    tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t k) {
      ForEachRun(table, k * blockPoints, std::min<std::size_t>(pointCount, (k + 1) * blockPoints),
                 [&](std::uint32_t a, std::uint32_t b, const Side* run, std::uint32_t n) {
                   border(a, b, run, n, blocks[k]);
                 });
    });
    std::size_t total = 0;
    for (const std::vector<Segment>& block : blocks) total += block.size();
    segments.reserve(total);
    for (const std::vector<Segment>& block : blocks)
      segments.insert(segments.end(), block.begin(), block.end());
  }
  const auto faceCount = static_cast<std::uint32_t>(faceSource.size());

  // Triangles grouped by face, stable within a face.
  std::vector<std::uint32_t> faceStart(faceCount + 1, 0);
  for (std::uint32_t k = 0; k < count; ++k) ++faceStart[faceOf[k] + 1];
  for (std::uint32_t f = 0; f < faceCount; ++f) faceStart[f + 1] += faceStart[f];
  std::vector<std::uint32_t> order(count);
  {
    std::vector<std::uint32_t> fill(faceStart.begin(), faceStart.end() - 1);
    for (std::uint32_t k = 0; k < count; ++k) order[fill[faceOf[k]]++] = k;
  }

  allocation.wait();
  model._faces.resize(faceCount);
  // The triangles grouped by face, each written on its own; then the faces, each summing its
  // area in its triangles' order, as a serial loop sums it.
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, count, kGrain),
                    [&](const tbb::blocked_range<std::uint32_t>& r) {
                      for (std::uint32_t i = r.begin(); i < r.end(); ++i) {
                        const std::uint32_t k = order[i];
                        model._triangles[i] = mesh.triangles[kept[k]];
                        model._triangleFaces[i] = faceOf[k];
                        model._triangleNormals[i] = normals[k];
                      }
                    });
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, faceCount, 64),
                    [&](const tbb::blocked_range<std::uint32_t>& faces) {
                      for (std::uint32_t f = faces.begin(); f < faces.end(); ++f) {
                        QOBModelFace& face = model._faces[f];
                        face.firstTriangle = faceStart[f];
                        face.triangleCount = faceStart[f + 1] - faceStart[f];
                        const std::uint32_t first = order[faceStart[f]];
                        if (given && !mesh.faceColors.empty()) {
                          face.color = mesh.faceColors[faceSource[f]];
                        } else if (!mesh.triangleColors.empty()) {
                          face.color = mesh.triangleColors[kept[first]];
                        }
                        face.part = partOf(first);
                        for (std::uint32_t i = faceStart[f]; i < faceStart[f + 1]; ++i)
                          face.area += areas[order[i]];
                      }
                    });
  // Corner normals: at each welded point, the area-weighted normals of the triangles of one
  // face around it, summed in the face's triangle order. Each point lists its corners in
  // triangle order, in which a face's triangles are one run, so one face's corners at a point
  // are one run too; points are independent, so they are summed in parallel, each sum in the
  // order a walk over the faces would add it.
  std::vector<std::uint32_t> cornerStart(std::size_t{pointCount} + 1, 0);
  for (std::uint32_t k = 0; k < count; ++k)
    for (std::uint32_t p : welded[k]) ++cornerStart[p + 1];
  for (std::uint32_t p = 0; p < pointCount; ++p) cornerStart[p + 1] += cornerStart[p];
  std::vector<std::uint32_t> corners(std::size_t{count} * 3);  // 3 i + c, i the built triangle
  {
    std::vector<std::uint32_t> fill(cornerStart.begin(), cornerStart.end() - 1);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::array<std::uint32_t, 3>& w = welded[order[i]];
      for (std::uint32_t c = 0; c < 3; ++c) corners[fill[w[c]]++] = 3 * i + c;
    }
  }
  tbb::parallel_for(
      tbb::blocked_range<std::uint32_t>(0, pointCount, kGrain),
      [&](const tbb::blocked_range<std::uint32_t>& range) {
        for (std::uint32_t p = range.begin(); p < range.end(); ++p) {
          for (std::uint32_t j = cornerStart[p]; j < cornerStart[p + 1];) {
            const std::uint32_t face = model._triangleFaces[corners[j] / 3];
            std::uint32_t end = j + 1;
            while (end < cornerStart[p + 1] && model._triangleFaces[corners[end] / 3] == face)
              ++end;
            QOBMathPoint s;
            for (std::uint32_t m = j; m < end; ++m) {
              const std::uint32_t k = order[corners[m] / 3];
              AddScaled(s, normals[k], areas[k]);
            }
            const double length = std::sqrt(Dot(s, s));
            const bool usable = length > 0.0 && std::isfinite(length);
            for (std::uint32_t m = j; m < end; ++m) {
              const std::uint32_t i = corners[m] / 3, c = corners[m] % 3;
              const QOBMathPoint& own = normals[order[i]];
              // A sum that cancels out, or that turns away from the triangle (a face wound
              // both ways), falls back to the triangle's own normal.
              model._cornerNormals[i][c] =
                  usable && Dot(s, own) > 0.0
                      ? QOBMathPoint{s.x / length, s.y / length, s.z / length}
                      : own;
            }
            j = end;
          }
        }
      });

  // Edges, then vertices numbered in the order the edges first reach them.
  auto addLength = [](QOBModelEdge& edge, const QOBMathPoint* p) {
    for (std::uint32_t i = 1; i < edge.pointCount; ++i) edge.length += p[i - 1].DistanceTo(p[i]);
  };
  if (given) {
    model._edges.resize(mesh.edges.size());
    std::size_t total = 0;
    for (const QOBModelMesh::Edge& edge : mesh.edges) total += edge.points.size();
    model._edgePoints.reserve(total);
    // Ends matched by exact position (-0 == +0): (position, edge end) sorted, equal runs merged.
    std::vector<std::uint32_t> ends(mesh.edges.size() * 2);
    std::iota(ends.begin(), ends.end(), 0u);
    auto endPoint = [&](std::uint32_t end) -> const QOBMathPoint& {
      const auto& pts = mesh.edges[end / 2].points;
      return end % 2 == 0 ? pts.front() : pts.back();
    };
    for (std::size_t e = 0; e < mesh.edges.size(); ++e) {
      QOBModelEdge& edge = model._edges[e];
      edge.firstPoint = static_cast<std::uint32_t>(model._edgePoints.size());
      edge.pointCount = static_cast<std::uint32_t>(mesh.edges[e].points.size());
      edge.faces = edgeFaces[e];
      model._edgePoints.insert(model._edgePoints.end(), mesh.edges[e].points.begin(),
                               mesh.edges[e].points.end());
      addLength(edge, model._edgePoints.data() + edge.firstPoint);
    }
    std::sort(ends.begin(), ends.end(), [&](std::uint32_t x, std::uint32_t y) {
      if (PositionLess(endPoint(x), endPoint(y))) return true;
      if (PositionLess(endPoint(y), endPoint(x))) return false;
      return x < y;
    });
    // Each run's lowest end is where the edges first reach it.
    std::vector<std::uint32_t> firstEnd(ends.size());
    for (std::size_t i = 0; i < ends.size();) {
      std::size_t j = i + 1;
      while (j < ends.size() && PositionEqual(endPoint(ends[i]), endPoint(ends[j]))) ++j;
      for (std::size_t k = i; k < j; ++k) firstEnd[ends[k]] = ends[i];
      i = j;
    }
    std::vector<std::uint32_t> vertexOfEnd(ends.size(), kNone);
    for (std::uint32_t end = 0; end < ends.size(); ++end) {
      std::uint32_t& v = vertexOfEnd[firstEnd[end]];
      if (v == kNone) {
        v = static_cast<std::uint32_t>(model._vertices.size());
        model._vertices.push_back({endPoint(end)});
      }
      model._edges[end / 2].vertices[end % 2] = v;
    }
  } else {
    std::vector<std::uint32_t> chainPoints;
    std::vector<Chain> chains;
    ChainSegments(segments, pointCount, chainPoints, chains);
    // Edges ordered by their first point, then their second: one segment joins two points, so
    // no two chains tie.
    std::sort(chains.begin(), chains.end(), [&](const Chain& x, const Chain& y) {
      const std::uint32_t* px = &chainPoints[x.first];
      const std::uint32_t* py = &chainPoints[y.first];
      return px[0] != py[0] ? px[0] < py[0] : px[1] < py[1];
    });
    model._edges.resize(chains.size());
    model._edgePoints.reserve(chainPoints.size());
    std::vector<std::uint32_t> vertexOfPoint(pointCount, kNone);
    for (std::size_t e = 0; e < chains.size(); ++e) {
      const Chain& chain = chains[e];
      QOBModelEdge& edge = model._edges[e];
      edge.firstPoint = static_cast<std::uint32_t>(model._edgePoints.size());
      edge.pointCount = chain.count;
      edge.faces = {chain.f0, chain.f1};
      for (std::uint32_t i = 0; i < chain.count; ++i)
        model._edgePoints.push_back(points[chainPoints[chain.first + i]]);
      addLength(edge, model._edgePoints.data() + edge.firstPoint);
      for (int end = 0; end < 2; ++end) {
        const std::uint32_t p = chainPoints[chain.first + (end == 0 ? 0 : chain.count - 1)];
        if (vertexOfPoint[p] == kNone) {
          vertexOfPoint[p] = static_cast<std::uint32_t>(model._vertices.size());
          model._vertices.push_back({points[p]});
        }
        edge.vertices[end] = vertexOfPoint[p];
      }
    }
  }

  model._boxLow = model._boxHigh = points.front();  // kept triangles imply points
  for (const QOBMathPoint& p : points) {
    model._boxLow = {std::min(model._boxLow.x, p.x), std::min(model._boxLow.y, p.y),
                     std::min(model._boxLow.z, p.z)};
    model._boxHigh = {std::max(model._boxHigh.x, p.x), std::max(model._boxHigh.y, p.y),
                      std::max(model._boxHigh.z, p.z)};
  }
  // A mesh given as an rvalue gives up its points and names; a shared one's are copied.
  if (mesh.partNames.empty()) {
    model._partNames = {""};
  } else if (spent != nullptr) {
    model._partNames = std::move(spent->partNames);
  } else {
    model._partNames = mesh.partNames;
  }
  if (spent != nullptr) model._points = std::move(spent->points);
  out = std::move(model);
  return S_OK;
}
