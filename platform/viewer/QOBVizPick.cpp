// Picking on a model: faces by a ray into its scene, edges and vertices on screen through a
// per-camera grid, each checked for visibility by a ray towards it.
//
// Contents: [camera] the viewer's projection, redone in doubles from its camera;
// [cache] the edges' segments and the vertices projected, bucketed in a uniform screen grid;
// [pick] faces, then the nearest visible edge or vertex among the grid's candidates.
//
// Promises: a pick with a warm cache allocates only while its candidate list grows past its
// largest size so far; the cache is rebuilt only when the camera (eye, target, up, field of
// view), the viewport's size or the model changes.
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/viewer/QOBVizCamera_p.h>
#include <platform/viewer/QOBVizPick.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace {
using namespace qob_viz;  // NOLINT(google-build-using-namespace): the viewer's own mathematics

// [camera] ------------------------------------------------------------------------------------
// An edge or a vertex is visible when no triangle crosses the ray to it short of this share of
// its distance: the viewer's occlusion allowance.
constexpr double kVisibleReach = 0.999;
// Grid cells, pixels: a reach of 6 or 8 pixels looks at one to four cells.
constexpr double kCell = 16.0;
// Stands for the unbounded outer sides of the grid's border cells.
constexpr double kFar = 1e30;

// The viewer's projection (QOBVizViewer::Project) in doubles, from its public camera.
struct Camera {
  V3 eye{}, right{}, up{}, forward{};
  double focal = 1.0, nearDepth = 0.0, halfWidth = 0.0, halfHeight = 0.0;

  // False when the viewer's values make no camera (it refuses such values, so never in use).
  bool Make(const QOBVizViewer& viewer) {
    Basis basis{};
    if (!MakeBasis(viewer.GetEye(), viewer.GetTarget(), viewer.GetUp(), viewer.GetFieldOfView(),
                   basis))
      return false;
    eye = From(viewer.GetEye());
    right = basis.right;
    up = basis.up;
    forward = basis.forward;
    halfWidth = viewer.GetViewportWidth() / 2.0;
    halfHeight = viewer.GetViewportHeight() / 2.0;
    focal = FocalLength(viewer.GetViewportHeight(), viewer.GetFieldOfView());
    nearDepth = kNearShare * Length(From(viewer.GetTarget()) - eye);
    return std::isfinite(focal) && focal > 0.0;
  }
  double Depth(V3 p) const { return Dot(p - eye, forward); }
  // Screen position of a point in front of the eye.
  void Screen(V3 p, double& sx, double& sy) const {
    const V3 d = p - eye;
    const double depth = Dot(d, forward);
    sx = halfWidth + focal * Dot(d, right) / depth;
    sy = halfHeight - focal * Dot(d, up) / depth;
  }
};

// [cache] -------------------------------------------------------------------------------------
// One straight piece of an edge's polyline, the part of it in front of the eye.
struct Segment {
  double ax, ay, bx, by;  // screen ends, pixels
  std::uint32_t edge;     // the edge's id
  std::uint32_t point;    // the piece runs from EdgePoints()[point] to [point + 1]
  float u0, u1;           // the part in front of the eye, as parameters along the piece
};
struct ScreenVertex {
  double x, y;
  std::uint32_t vertex;
};
// A candidate of a pick: an edge piece or a vertex within reach, by its distance on screen.
struct Candidate {
  double distance;
  std::uint32_t index;  // into the segments or the vertices
  double along;         // edges: where the nearest point lies on screen, 0 to 1 from a to b
  bool operator<(const Candidate& o) const {
    return distance < o.distance || (distance == o.distance && index < o.index);
  }
};

// Nearest point of segment ab to p, as a parameter in [0, 1], and the squared distance.
double Nearest(double ax, double ay, double bx, double by, double px, double py, double& t) {
  const double dx = bx - ax, dy = by - ay;
  const double lengthSquared = dx * dx + dy * dy;
  t = lengthSquared > 0.0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / lengthSquared, 0.0, 1.0)
                          : 0.0;
  const double ex = ax + dx * t - px, ey = ay + dy * t - py;
  return ex * ex + ey * ey;
}

// True when segment ab meets the closed box [x0, x1] x [y0, y1] (Liang-Barsky clipping).
bool Meets(double ax, double ay, double bx, double by, double x0, double y0, double x1, double y1) {
  double low = 0.0, high = 1.0;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - x0, x1 - ax, ay - y0, y1 - ay};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0.0) {
      low = std::max(low, r);
    } else {
      high = std::min(high, r);
    }
    if (low > high) return false;
  }
  return true;
}
}  // namespace

// The grid covers the viewport; its border cells reach out without bound, so the cells
// partition the plane and an element within reach of a point of the viewport lies in a cell
// the reach's square meets.
struct QOBVizPicker::Cache {
  bool valid = false;
  // What the cache was built for.
  QOBMathPoint eye, target, up;
  double fov = 0.0;
  int width = 0, height = 0;

  Camera camera;
  int columns = 0, rows = 0;
  std::vector<Segment> segments;
  std::vector<ScreenVertex> vertices;
  // Compressed rows: cell c holds segmentItems[segmentStart[c], segmentStart[c + 1]).
  std::vector<std::uint32_t> segmentStart, segmentItems;
  std::vector<std::uint32_t> vertexStart, vertexItems;
  std::vector<Candidate> candidates;                           // reused by every pick
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (cell, segment), while building

  bool Current(const QOBVizViewer& viewer) const {
    const auto same = [](const QOBMathPoint& a, const QOBMathPoint& b) {
      return a.x == b.x && a.y == b.y && a.z == b.z;
    };
    return valid && same(eye, viewer.GetEye()) && same(target, viewer.GetTarget()) &&
           same(up, viewer.GetUp()) && fov == viewer.GetFieldOfView() &&
           width == viewer.GetViewportWidth() && height == viewer.GetViewportHeight();
  }

  int Column(double x) const {
    return static_cast<int>(std::clamp(std::floor(x / kCell), 0.0, columns - 1.0));
  }
  int Row(double y) const {
    return static_cast<int>(std::clamp(std::floor(y / kCell), 0.0, rows - 1.0));
  }
  // Cell bounds, the border cells' outer sides at kFar.
  void Bounds(int column, int row, double& x0, double& y0, double& x1, double& y1) const {
    x0 = column == 0 ? -kFar : column * kCell;
    x1 = column == columns - 1 ? kFar : (column + 1) * kCell;
    y0 = row == 0 ? -kFar : row * kCell;
    y1 = row == rows - 1 ? kFar : (row + 1) * kCell;
  }
  // Calls visit(cell) for each cell the segment meets.
  template <typename Visit>
  void ForCells(const Segment& s, Visit&& visit) const {
    const int c0 = Column(std::min(s.ax, s.bx)), c1 = Column(std::max(s.ax, s.bx));
    const int r0 = Row(std::min(s.ay, s.by)), r1 = Row(std::max(s.ay, s.by));
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        Bounds(c, r, x0, y0, x1, y1);
        if (c0 == c1 || r0 == r1 || Meets(s.ax, s.ay, s.bx, s.by, x0, y0, x1, y1))
          visit(r * columns + c);
      }
    }
  }

  void Build(const QOBVizViewer& viewer, const QOBModel& model);

  // The 3-D point of a segment candidate: the screen parameter `along` undone through the
  // perspective (depth is linear in 3-D, its inverse in screen space).
  V3 OnEdge(const QOBModel& model, const Candidate& c) const {
    const Segment& s = segments[c.index];
    const V3 a = From(model.EdgePoints()[s.point]), b = From(model.EdgePoints()[s.point + 1]);
    const V3 p0 = a + (b - a) * s.u0, p1 = a + (b - a) * s.u1;
    const double z0 = camera.Depth(p0), z1 = camera.Depth(p1);
    const double denominator = (1.0 - c.along) * z1 + c.along * z0;
    const double u = denominator > 0.0 ? c.along * z0 / denominator : c.along;
    return p0 + (p1 - p0) * u;
  }

  // The nearest candidate within `reach` of (px, py) that the scene does not hide, from the
  // cells the reach's square meets; `distance` measures a candidate (and may fill `along`),
  // `position` gives its 3-D point. False when there is none.
  template <typename Distance, typename Position>
  bool NearestVisible(const QOBVizScene& scene, double px, double py, double reach,
                      const std::vector<std::uint32_t>& start,
                      const std::vector<std::uint32_t>& items, Distance&& distance,
                      Position&& position, Candidate& winner, V3& point) {
    candidates.clear();
    const int c0 = Column(px - reach), c1 = Column(px + reach);
    const int r0 = Row(py - reach), r1 = Row(py + reach);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        const std::size_t cell = static_cast<std::size_t>(r) * columns + c;
        for (std::uint32_t k = start[cell]; k < start[cell + 1]; ++k) {
          Candidate candidate{0.0, items[k], 0.0};
          candidate.distance = distance(candidate);
          if (!(candidate.distance <= reach)) continue;
          try {
            candidates.push_back(candidate);
          } catch (const std::bad_alloc&) {
            return false;
          }
        }
      }
    }
    std::sort(candidates.begin(), candidates.end());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (i > 0 && candidates[i].index == candidates[i - 1].index) continue;  // in two cells
      const V3 p = position(candidates[i]);
      if (scene.Blocks(To(camera.eye), To(p), kVisibleReach)) continue;
      winner = candidates[i];
      point = p;
      return true;
    }
    return false;
  }
};

void QOBVizPicker::Cache::Build(const QOBVizViewer& viewer, const QOBModel& model) {
  valid = false;
  segments.clear();
  vertices.clear();
  if (!camera.Make(viewer)) return;
  columns = static_cast<int>(std::ceil(viewer.GetViewportWidth() / kCell));
  rows = static_cast<int>(std::ceil(viewer.GetViewportHeight() / kCell));
  const std::size_t cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);

  // The edges' pieces in front of the eye, cut at the near depth.
  const std::vector<QOBMathPoint>& points = model.EdgePoints();
  const std::vector<QOBModelEdge>& edges = model.Edges();
  for (std::uint32_t e = 0; e < edges.size(); ++e) {
    const QOBModelEdge& edge = edges[e];
    if (edge.pointCount < 2 || edge.firstPoint > points.size() ||
        edge.pointCount > points.size() - edge.firstPoint)
      continue;
    for (std::uint32_t i = edge.firstPoint; i + 1 < edge.firstPoint + edge.pointCount; ++i) {
      const V3 a = From(points[i]), b = From(points[i + 1]);
      const double da = camera.Depth(a), db = camera.Depth(b);
      const double near = camera.nearDepth;
      if (!(da > near) && !(db > near)) continue;
      double u0 = 0.0, u1 = 1.0;
      if (!(da > near)) u0 = (near - da) / (db - da) + 1e-12;
      if (!(db > near)) u1 = (near - da) / (db - da) - 1e-12;
      if (!(u0 < u1)) continue;
      Segment s{};
      camera.Screen(a + (b - a) * u0, s.ax, s.ay);
      camera.Screen(a + (b - a) * u1, s.bx, s.by);
      if (!std::isfinite(s.ax) || !std::isfinite(s.ay) || !std::isfinite(s.bx) ||
          !std::isfinite(s.by))
        continue;
      s.edge = e;
      s.point = i;
      s.u0 = static_cast<float>(u0);
      s.u1 = static_cast<float>(u1);
      segments.push_back(s);
    }
  }
  for (std::uint32_t v = 0; v < model.Vertices().size(); ++v) {
    const V3 p = From(model.Vertices()[v].position);
    if (!(camera.Depth(p) > camera.nearDepth)) continue;
    ScreenVertex sv{0.0, 0.0, v};
    camera.Screen(p, sv.x, sv.y);
    if (std::isfinite(sv.x) && std::isfinite(sv.y)) vertices.push_back(sv);
  }

  // One pass finds each segment's cells, counting per cell; a counting sort then fills them.
  segmentStart.assign(cells + 1, 0);
  pairs.clear();
  for (std::uint32_t i = 0; i < segments.size(); ++i) {
    ForCells(segments[i], [&](std::size_t c) {
      ++segmentStart[c + 1];
      pairs.push_back({static_cast<std::uint32_t>(c), i});
    });
  }
  for (std::size_t c = 0; c < cells; ++c) segmentStart[c + 1] += segmentStart[c];
  segmentItems.resize(segmentStart[cells]);
  {
    std::vector<std::uint32_t> fill(segmentStart.begin(), segmentStart.end() - 1);
    for (const auto& [cell, segment] : pairs) segmentItems[fill[cell]++] = segment;
  }
  vertexStart.assign(cells + 1, 0);
  for (const ScreenVertex& v : vertices)
    ++vertexStart[static_cast<std::size_t>(Row(v.y)) * columns + Column(v.x) + 1];
  for (std::size_t c = 0; c < cells; ++c) vertexStart[c + 1] += vertexStart[c];
  vertexItems.resize(vertexStart[cells]);
  {
    std::vector<std::uint32_t> fill(vertexStart.begin(), vertexStart.end() - 1);
    for (std::uint32_t i = 0; i < vertices.size(); ++i) {
      vertexItems[fill[static_cast<std::size_t>(Row(vertices[i].y)) * columns +
                       Column(vertices[i].x)]++] = i;
    }
  }

  eye = viewer.GetEye();
  target = viewer.GetTarget();
  up = viewer.GetUp();
  fov = viewer.GetFieldOfView();
  width = viewer.GetViewportWidth();
  height = viewer.GetViewportHeight();
  valid = true;
}

// [pick] --------------------------------------------------------------------------------------
QOBVizPicker::QOBVizPicker() = default;

QOBVizPicker::~QOBVizPicker() {
  if (_scene != nullptr) _scene->Release();
}

HRESULT QOBVizPicker::SetModel(const QOBModel* model, QOBVizScene* scene) {
  QOB_CHECK_UI_THREAD("QOBVizPicker::SetModel");
  if (model != nullptr && scene != nullptr &&
      scene->GetTriangleCount() != model->Triangles().size())
    return E_FAIL;
  if (scene != nullptr) scene->AddRef();
  if (_scene != nullptr) _scene->Release();
  _scene = scene;
  _model = model;
  if (_cache) _cache->valid = false;
  return S_OK;
}

QOBVizPickResult QOBVizPicker::Pick(const QOBVizViewer& viewer, const QOBMathPoint2Df& at,
                                    int filter, const QOBVizPickOptions& options) const {
  QOB_CHECK_UI_THREAD("QOBVizPicker::Pick");
  QOBVizPickResult result;
  if (_model == nullptr || _scene == nullptr || _model->IsEmpty()) return result;
  if ((filter & ~QOBVizPickAny) != 0 || (filter & QOBVizPickAny) == 0) return result;
  if (!std::isfinite(at.x) || !std::isfinite(at.y)) return result;
  if (!(at.x >= 0.0f) || !(at.x < static_cast<float>(viewer.GetViewportWidth())) ||
      !(at.y >= 0.0f) || !(at.y < static_cast<float>(viewer.GetViewportHeight())))
    return result;
  if (viewer.GetSyncCount() > 0 && QOBVizPointer::HitTest(viewer, at) != nullptr) return result;

  const double edgeReach = std::isfinite(options.edgeReachPixels) ? options.edgeReachPixels : 0.0;
  const double vertexReach =
      std::isfinite(options.vertexReachPixels) ? options.vertexReachPixels : 0.0;
  const bool edges = (filter & QOBVizPickEdges) != 0 && edgeReach > 0.0;
  const bool vertices = (filter & QOBVizPickVertices) != 0 && vertexReach > 0.0;
  if (edges || vertices) {
    if (!_cache) {
      auto* cache = new (std::nothrow) Cache;
      if (cache == nullptr) return result;
      const_cast<QOBVizPicker*>(this)->_cache.reset(cache);
    }
    Cache& cache = *_cache;
    if (!cache.Current(viewer)) {
      try {
        cache.Build(viewer, *_model);
      } catch (const std::bad_alloc&) {
        cache.valid = false;
      }
      if (!cache.valid) return result;
    }
    const double px = at.x, py = at.y;
    Candidate winner{};
    V3 point{};
    if (vertices && cache.NearestVisible(
                        *_scene, px, py, vertexReach, cache.vertexStart, cache.vertexItems,
                        [&](Candidate& c) {
                          const ScreenVertex& v = cache.vertices[c.index];
                          return std::hypot(v.x - px, v.y - py);
                        },
                        [&](const Candidate& c) {
                          return From(_model->Vertices()[cache.vertices[c.index].vertex].position);
                        },
                        winner, point)) {
      result.element = {QOBModelElementVertex, cache.vertices[winner.index].vertex};
      result.point = To(point);
      result.distancePixels = winner.distance;
      return result;
    }
    if (edges && cache.NearestVisible(
                     *_scene, px, py, edgeReach, cache.segmentStart, cache.segmentItems,
                     [&](Candidate& c) {
                       const Segment& s = cache.segments[c.index];
                       return std::sqrt(Nearest(s.ax, s.ay, s.bx, s.by, px, py, c.along));
                     },
                     [&](const Candidate& c) { return cache.OnEdge(*_model, c); }, winner, point)) {
      result.element = {QOBModelElementEdge, cache.segments[winner.index].edge};
      result.point = To(point);
      result.distancePixels = winner.distance;
      return result;
    }
  }

  if ((filter & QOBVizPickFaces) != 0) {
    QOBMathPoint origin, direction;
    QOBVizSceneHit hit;
    if (!viewer.RayThrough(at, origin, direction)) return result;
    if (!_scene->Intersect(origin, direction, std::numeric_limits<double>::infinity(), hit))
      return result;
    if (hit.triangle >= _model->TriangleFaces().size() ||
        hit.triangle >= _model->TriangleNormals().size())
      return result;
    V3 normal = From(_model->TriangleNormals()[hit.triangle]);
    if (Dot(normal, From(direction)) > 0.0) normal = normal * -1.0;
    result.element = {QOBModelElementFace, _model->TriangleFaces()[hit.triangle]};
    result.point = hit.point;
    result.normal = To(normal);
  }
  return result;
}
