// The rasteriser: camera, shaded triangles through the depth buffer, depth-tested segments,
// antialiased lines and square marks (see raster.h).
#include "raster.h"

#include <platform/model/QOBModel.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

// oneTBB names a member `emit`, which Qt defines away as a keyword.
#pragma push_macro("emit")
#undef emit
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#pragma pop_macro("emit")

namespace hxdemo {

Camera::Camera(const QOBVizViewer& viewer, double pixelRatio) : ratio(pixelRatio) {
  // The viewer's own axes and focal length: the picture projects exactly as the viewer places.
  const QOBVizCameraFrame frame = viewer.GetCameraFrame();
  eye = From(viewer.GetEye());
  right = From(frame.right);
  up = From(frame.up);
  forward = From(frame.forward);
  focal = frame.focal;
  const V3 view = From(viewer.GetTarget()) - eye;
  // Far enough from the eye to keep projections in range.
  near = 1e-3 * std::sqrt(Dot(view, view));
  centreX = viewer.GetViewportWidth() / 2.0;
  centreY = viewer.GetViewportHeight() / 2.0;
}

bool RendererScene::Begin(int newWidth, int newHeight, bool parallel) {
  raster::CleanVectorState();
  if (width != newWidth || height != newHeight) {
    width = newWidth;
    height = newHeight;
    faces = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (faces.isNull()) {
      width = height = 0;
      return false;
    }
    faces.fill(Qt::transparent);
    inverseDepth.assign(static_cast<std::size_t>(width) * height, 0.0f);
  } else if (dirtyX0 < dirtyX1 && dirtyY0 < dirtyY1) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(faces.bits());
    const std::ptrdiff_t stride = faces.bytesPerLine() / 4;
    auto clear = [&](int from, int to) {
      for (int y = from; y < to; ++y) {
        std::uint32_t* row = pixels + y * stride;
        std::fill(row + dirtyX0, row + dirtyX1, 0u);
        float* depth = inverseDepth.data() + static_cast<std::ptrdiff_t>(y) * width;
        std::fill(depth + dirtyX0, depth + dirtyX1, 0.0f);
      }
    };
    if (parallel) {
      tbb::parallel_for(
          tbb::blocked_range<int>(dirtyY0, dirtyY1, 32),
          [&](const tbb::blocked_range<int>& rows) { clear(rows.begin(), rows.end()); });
    } else {
      clear(dirtyY0, dirtyY1);
    }
  }
  dirtyX0 = width;
  dirtyY0 = height;
  dirtyX1 = dirtyY1 = 0;
  return true;
}

namespace raster {

void CleanVectorState() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx")) asm volatile("vzeroupper");
#endif
}

std::uint32_t Opaque(const QOBVidColor& c) {
  return 0xff000000u | (static_cast<std::uint32_t>(c.red) << 16) |
         (static_cast<std::uint32_t>(c.green) << 8) | c.blue;
}

namespace {

inline void Touch(RendererScene& scene, int x0, int y0, int x1, int y1) {
  scene.dirtyX0 = std::min(scene.dirtyX0, x0);
  scene.dirtyY0 = std::min(scene.dirtyY0, y0);
  scene.dirtyX1 = std::max(scene.dirtyX1, x1);
  scene.dirtyY1 = std::max(scene.dirtyY1, y1);
}

inline void Touch(Band& band, int x0, int y0, int x1, int y1) {
  band.x0 = std::min(band.x0, x0);
  band.y0 = std::min(band.y0, y0);
  band.x1 = std::max(band.x1, x1);
  band.y1 = std::max(band.y1, y1);
}

// A channel of an interpolated colour, given half a level up so that truncating rounds it
// (std::lround is a library call, and this runs once per pixel), as 0 to 255: interpolation
// may step just outside.
inline std::uint32_t Channel(double raised) {
  const int i = static_cast<int>(raised);
  return static_cast<std::uint32_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// A shade half a level up, for Channel.
inline Shade Raised(const Shade& s) { return Shade{s.red + 0.5, s.green + 0.5, s.blue + 0.5}; }

inline std::uint32_t Pack(const Shade& raised) {
  return 0xff000000u | (Channel(raised.red) << 16) | (Channel(raised.green) << 8) |
         Channel(raised.blue);
}

// std::floor and std::ceil, without the library call they are without SSE 4.1: the same
// value for every number (through the library beyond the range of a 64-bit integer).
inline double Floor(double v) {
  if (!(v > -1e15 && v < 1e15)) return std::floor(v);
  const auto t = static_cast<double>(static_cast<std::int64_t>(v));
  return t > v ? t - 1.0 : t;
}
inline double Ceil(double v) {
  if (!(v > -1e15 && v < 1e15)) return std::ceil(v);
  const auto t = static_cast<double>(static_cast<std::int64_t>(v));
  return t < v ? t + 1.0 : t;
}

// Where screen triangle a, b, c goes on rows [top, bottom) of a band: the pixels of its bounds,
// which Rasterise marks touched, and among them those whose centre lies within the bounds, the
// only ones its edge functions take. Worked out once for a triangle, so that one left out for
// want of such pixels still marks the same rectangle and one drawn is not bounded again.
struct Reach {
  bool touches = false;  ///< the triangle has an area, and bounds over these rows
  int left = 0, right = 0, top = 0,
      bottom = 0;                 ///< its bounds' pixels, [left, right] x [top, bottom]
  int firstRow = 0, lastRow = 0;  ///< [top, bottom] within the band's rows
  bool centres = false;           ///< some pixel centre of those rows lies within the bounds
  int centreLeft = 0, centreRight = 0, centreTop = 0, centreBottom = 0;  ///< those pixels
};

Reach ReachOf(const RendererScene& scene, QPointF a, QPointF b, QPointF c, int top, int bottom) {
  Reach reach;
  const double area = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
  if (!(std::fabs(area) > 1e-12)) return reach;
  const double lowX = std::min({a.x(), b.x(), c.x()}), highX = std::max({a.x(), b.x(), c.x()});
  const double lowY = std::min({a.y(), b.y(), c.y()}), highY = std::max({a.y(), b.y(), c.y()});
  const double minX = std::max(0.0, Floor(lowX));
  const double maxX = std::min(static_cast<double>(scene.width - 1), Ceil(highX));
  const double minY = std::max(0.0, Floor(lowY));
  const double maxY = std::min(static_cast<double>(scene.height - 1), Ceil(highY));
  if (minX > maxX || minY > maxY) return reach;
  const int firstRow = std::max(static_cast<int>(minY), top);
  const int lastRow = std::min(static_cast<int>(maxY), bottom - 1);
  if (firstRow > lastRow) return reach;
  reach.touches = true;
  reach.left = static_cast<int>(minX);
  reach.right = static_cast<int>(maxX);
  reach.top = static_cast<int>(minY);
  reach.bottom = static_cast<int>(maxY);
  reach.firstRow = firstRow;
  reach.lastRow = lastRow;
  // Pixel x's centre is x + 0.5: within [low, high] for x from ceil(low - 0.5) to
  // floor(high - 0.5).
  const double fromX = std::max(minX, Ceil(lowX - 0.5));
  const double toX = std::min(maxX, Floor(highX - 0.5));
  const double fromY = std::max(static_cast<double>(firstRow), Ceil(lowY - 0.5));
  const double toY = std::min(static_cast<double>(lastRow), Floor(highY - 0.5));
  if (fromX <= toX && fromY <= toY) {
    reach.centres = true;
    reach.centreLeft = static_cast<int>(fromX);
    reach.centreRight = static_cast<int>(toX);
    reach.centreTop = static_cast<int>(fromY);
    reach.centreBottom = static_cast<int>(toY);
  }
  return reach;
}

// Screen triangle a, b, c with inverse depths and corner colours, where `reach` (its ReachOf
// the band's rows) says it goes. Pixels whose centre is inside and nearer than the depth buffer
// take the colour interpolated there (linear in the screen, as Gouraud shading is); a triangle
// whose corners pack to one colour is filled flat. Only the band's rows are drawn, each exactly
// as when the whole triangle is: every quantity is set up from the triangle's own first row and
// column, never from the band's. Rows and columns without a pixel centre within the bounds are
// not searched: no pixel there is inside.
//
// With kCheck nothing is drawn or touched: false as soon as a pixel the triangle would take is
// at least as near as the depth buffer there (drawn earlier, a tie would go to it), true when
// the triangle is behind the buffer at every one of its pixels.
template <bool kCheck = false>
bool Rasterise(const RendererScene& scene, const Reach& reach, Band& band, QPointF a, QPointF b,
               QPointF c, double ia, double ib, double ic, Shade sa, Shade sb, Shade sc) {
  if (!reach.touches) return true;
  const int left = reach.left, right = reach.right, top = reach.top;
  if constexpr (!kCheck) Touch(band, left, reach.firstRow, right + 1, reach.lastRow + 1);
  if (!reach.centres) return true;
  double area = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
  sa = Raised(sa);
  sb = Raised(sb);
  sc = Raised(sc);
  if (area < 0) {
    std::swap(b, c);
    std::swap(ib, ic);
    std::swap(sb, sc);
    area = -area;
  }
  const double minX = left, maxX = right, minY = top, maxY = reach.bottom;
  // Edge functions, positive inside; each steps by a constant per pixel.
  struct Edge {
    double dx, dy, start;
  };
  auto edge = [](QPointF p, QPointF q, double x, double y) {
    return Edge{-(q.y() - p.y()), q.x() - p.x(),
                (q.x() - p.x()) * (y - p.y()) - (q.y() - p.y()) * (x - p.x())};
  };
  const double x0 = minX + 0.5, y0 = minY + 0.5;
  const Edge e0 = edge(b, c, x0, y0), e1 = edge(c, a, x0, y0), e2 = edge(a, b, x0, y0);
  const double inv = 1.0 / area;
  // A corner-weighted quantity as a plane over the pixels: its value at the first pixel and
  // its steps along x and y.
  struct Plane {
    double start, dx, dy;
  };
  auto plane = [&](double qa, double qb, double qc) {
    return Plane{(e0.start * qa + e1.start * qb + e2.start * qc) * inv,
                 (e0.dx * qa + e1.dx * qb + e2.dx * qc) * inv,
                 (e0.dy * qa + e1.dy * qb + e2.dy * qc) * inv};
  };
  // A triangle within a few pixels, or whose corners differ by less than a level in every
  // channel (most planar faces), is filled with its mean colour: shading across it would not
  // show, and it is filled at less cost.
  auto spread = [](double p, double q, double r) {
    return std::max({p, q, r}) - std::min({p, q, r});
  };
  const bool smooth =
      !kCheck && (maxX - minX > 2.0 || maxY - minY > 2.0) &&
      (spread(sa.red, sb.red, sc.red) >= 1.0 || spread(sa.green, sb.green, sc.green) >= 1.0 ||
       spread(sa.blue, sb.blue, sc.blue) >= 1.0);
  const std::uint32_t flat =
      Pack(Shade{(sa.red + sb.red + sc.red) / 3.0, (sa.green + sb.green + sc.green) / 3.0,
                 (sa.blue + sb.blue + sc.blue) / 3.0});
  const Plane red = smooth ? plane(sa.red, sb.red, sc.red) : Plane{};
  const Plane green = smooth ? plane(sa.green, sb.green, sc.green) : Plane{};
  const Plane blue = smooth ? plane(sa.blue, sb.blue, sc.blue) : Plane{};
  const Plane depthPlane = plane(ia, ib, ic);
  const Edge* edges[3] = {&e0, &e1, &e2};
  for (int y = reach.centreTop; y <= reach.centreBottom; ++y) {
    const double dy = y - top;
    const double w[3] = {e0.start + e0.dy * dy, e1.start + e1.dy * dy, e2.start + e2.dy * dy};
    auto inside = [&](int x) {
      const double dx = x - left;
      return w[0] + e0.dx * dx >= 0 && w[1] + e1.dx * dx >= 0 && w[2] + e2.dx * dx >= 0;
    };
    // The row's pixels inside the three edges, each a linear function of x; the divisions may
    // put an end a pixel off, so the edge functions themselves settle both ends. A narrow
    // triangle's rows are found by the edge functions alone.
    // A narrow one's search starts from the columns of centres within its bounds: the pixels
    // inside form one run, which the search then widens to its ends.
    const bool narrow = right - left <= 8;
    double from = narrow ? reach.centreLeft : left, to = narrow ? reach.centreRight : right;
    for (int k = 0; k < 3 && !narrow; ++k) {
      const double slope = edges[k]->dx;
      if (slope > 0) {
        from = std::max(from, left + Ceil(-w[k] / slope));
      } else if (slope < 0) {
        to = std::min(to, left + Floor(w[k] / -slope));
      } else if (w[k] < 0) {
        from = right + 1.0;
      }
    }
    if (from > to + 1.0) continue;
    int xs = static_cast<int>(std::clamp(from, minX, maxX));
    int xe = std::max(xs, static_cast<int>(std::clamp(to, minX, maxX)));
    while (xs <= xe && !inside(xs)) ++xs;
    while (xe >= xs && !inside(xe)) --xe;
    if (xs > xe) continue;
    while (xs > left && inside(xs - 1)) --xs;
    while (xe < right && inside(xe + 1)) ++xe;

    const double offset = xs - left;
    const int count = xe - xs;
    double z = depthPlane.start + depthPlane.dy * dy + depthPlane.dx * offset;
    float* depth = band.depth + static_cast<std::ptrdiff_t>(y) * scene.width;
    if constexpr (kCheck) {
      for (int x = xs; x <= xe; ++x, z += depthPlane.dx) {
        if (static_cast<float>(z) >= depth[x]) return false;
      }
      continue;
    }
    std::uint32_t* row = band.pixels + y * band.stride;
    if (!smooth) {
      for (int x = xs; x <= xe; ++x, z += depthPlane.dx) {
        const auto near = static_cast<float>(z);
        if (near <= depth[x]) continue;
        depth[x] = near;
        row[x] = flat;
      }
      continue;
    }
    // Channels in 16.16 fixed point along the row, from their values at its two ends held in
    // range: a step truncated towards zero keeps every pixel between the two, so no pixel
    // needs clamping.
    auto fixed = [&](const Plane& p, std::int32_t& value, std::int32_t& step) {
      const double at = p.start + p.dy * dy;
      const double first = std::clamp(at + p.dx * offset, 0.25, 255.75);
      const double last = std::clamp(at + p.dx * (offset + count), 0.25, 255.75);
      value = static_cast<std::int32_t>(first * 65536.0);
      step = count > 0 ? static_cast<std::int32_t>((last - first) / count * 65536.0) : 0;
    };
    std::int32_t cr = 0, cg = 0, cb = 0, dr = 0, dg = 0, db = 0;
    fixed(red, cr, dr);
    fixed(green, cg, dg);
    fixed(blue, cb, db);
    for (int x = xs; x <= xe; ++x, z += depthPlane.dx, cr += dr, cg += dg, cb += db) {
      const auto near = static_cast<float>(z);
      if (near <= depth[x]) continue;
      depth[x] = near;
      row[x] = 0xff000000u | (static_cast<std::uint32_t>(cr) & 0x00ff0000u) |
               ((static_cast<std::uint32_t>(cg) >> 8) & 0x0000ff00u) |
               (static_cast<std::uint32_t>(cb) >> 16);
    }
  }
  return true;
}

Shade Mix(const Shade& p, const Shade& q, double t) {
  return Shade{p.red + (q.red - p.red) * t, p.green + (q.green - p.green) * t,
               p.blue + (q.blue - p.blue) * t};
}

// Floor of a value not below -8 (points clipped to the picture's margin): without SSE 4.1,
// std::floor is a library call, and these run once per pixel.
inline int FloorNear(double v) { return static_cast<int>(v + 8.0) - 8; }

// The part of segment a-b at or beyond the near plane; false when none.
bool ClipNear(V3& a, V3& b, double near) {
  if (a.z < near && b.z < near) return false;
  if (a.z < near) a = a + (b - a) * ((near - a.z) / (b.z - a.z));
  if (b.z < near) b = b + (a - b) * ((near - b.z) / (a.z - b.z));
  return true;
}

// Narrows [t0, t1] to the part of the segment from `p` to `q` that lies over the picture, with
// a margin of 2 pixels (Liang and Barsky's clipping). False when no part does.
bool ClipToPicture(const RendererScene& scene, QPointF p, QPointF q, double& t0, double& t1) {
  const double d[2] = {q.x() - p.x(), q.y() - p.y()}, o[2] = {p.x(), p.y()};
  const double hi[2] = {scene.width + 2.0, scene.height + 2.0};
  for (int k = 0; k < 2; ++k) {
    for (const auto& [bound, sign] : {std::pair{-2.0, 1.0}, std::pair{hi[k], -1.0}}) {
      // sign * (o + t d - bound) >= 0
      const double num = sign * (o[k] - bound), den = sign * d[k];
      if (den == 0.0) {
        if (num < 0) return false;
      } else if (den > 0) {
        t0 = std::max(t0, -num / den);
      } else {
        t1 = std::min(t1, -num / den);
      }
    }
  }
  return t0 <= t1;
}

// Blends the opaque `rgb` with `alpha` (0 to 256) over a premultiplied pixel: two channels
// per multiplication.
inline std::uint32_t Blend(std::uint32_t dst, std::uint32_t rgb, std::uint32_t alpha) {
  const std::uint32_t keep = 256 - alpha;
  const std::uint32_t rb = ((rgb & 0x00ff00ffu) * alpha + (dst & 0x00ff00ffu) * keep) >> 8;
  const std::uint32_t ag = (((rgb >> 8) & 0x00ff00ffu) * alpha + ((dst >> 8) & 0x00ff00ffu) * keep);
  return (rb & 0x00ff00ffu) | (ag & 0xff00ff00u);
}

}  // namespace

namespace {

// A triangle cut at the near plane: the part in front, a polygon of up to four corners. Each
// corner is corner `from` of the triangle, or the point at `t` on its side to the next corner.
struct NearPart {
  V3 corners[4];
  int from[4] = {};
  bool cut[4] = {};  // on a side, at t
  double t[4] = {};
  int count = 0;

  bool whole = false;  // every corner at or beyond the near plane: the triangle itself

  NearPart(const Camera& camera, const V3 (&v)[3]) {
    // Nearly every triangle is whole: kept as it is, without the general walk below.
    if (v[0].z >= camera.near && v[1].z >= camera.near && v[2].z >= camera.near) {
      whole = true;
      count = 3;
      for (int k = 0; k < 3; ++k) {
        corners[k] = v[k];
        from[k] = k;
      }
      return;
    }
    for (int k = 0; k < 3; ++k) {
      const int n = (k + 1) % 3;
      const V3& p = v[k];
      const V3& q = v[n];
      if (p.z >= camera.near) {
        from[count] = k;
        corners[count++] = p;
      }
      if ((p.z >= camera.near) != (q.z >= camera.near)) {
        const double at = (camera.near - p.z) / (q.z - p.z);
        from[count] = k;
        cut[count] = true;
        t[count] = at;
        corners[count++] = p + (q - p) * at;
      }
    }
  }
};

// The near part of a triangle on the screen: up to two triangles fanned from its first corner.
struct ScreenPart {
  NearPart part;
  QPointF screen[4];

  ScreenPart(const Camera& camera, const V3 (&v)[3]) : part(camera, v) {
    for (int k = 0; k < part.count; ++k) screen[k] = camera.Screen(part.corners[k]);
  }
  /// Where triangle k (0 or 1, below count - 2) goes on rows [top, bottom).
  Reach ReachOf(const RendererScene& scene, int k, int top, int bottom) const {
    return raster::ReachOf(scene, screen[0], screen[k + 1], screen[k + 2], top, bottom);
  }
};

// Triangle, projected as `screen`, with the corner colours asked of `shades` only when some
// pixel centre of the band may be drawn: a triangle between pixel centres (most of a dense
// model's) costs its bounds.
template <class Shades>
void DrawTriangle(const RendererScene& scene, const ScreenPart& screen, Band& band,
                  const Shades& shades) {
  const NearPart& part = screen.part;
  const int triangles = part.count - 2;
  if (triangles <= 0) return;
  Reach reach[2];
  bool centres = false;
  for (int k = 0; k < triangles; ++k) {
    reach[k] = screen.ReachOf(scene, k, band.top, band.bottom);
    centres = centres || reach[k].centres;
  }
  if (!centres) {
    for (int k = 0; k < triangles; ++k) {
      if (reach[k].touches)
        Touch(band, reach[k].left, reach[k].firstRow, reach[k].right + 1, reach[k].lastRow + 1);
    }
    return;
  }
  Shade shade[3];
  shades(shade);
  Shade keptShade[4];
  for (int k = 0; k < part.count; ++k) {
    const int from = part.from[k];
    keptShade[k] = part.cut[k] ? Mix(shade[from], shade[(from + 1) % 3], part.t[k]) : shade[from];
  }
  const V3* kept = part.corners;
  for (int k = 0; k < triangles; ++k) {
    Rasterise(scene, reach[k], band, screen.screen[0], screen.screen[k + 1], screen.screen[k + 2],
              1.0 / kept[0].z, 1.0 / kept[k + 1].z, 1.0 / kept[k + 2].z, keptShade[0],
              keptShade[k + 1], keptShade[k + 2]);
  }
}

}  // namespace

Band Band::Of(RendererScene& scene, int top, int bottom) {
  Band band;
  band.top = top;
  band.bottom = bottom;
  // Taken once, on the calling thread: QImage::bits() detaches and counts, which is not for
  // several threads at once.
  band.pixels = reinterpret_cast<std::uint32_t*>(scene.faces.bits());
  band.stride = scene.faces.bytesPerLine() / 4;
  band.depth = scene.inverseDepth.data();
  return band;
}

void Band::MergeInto(RendererScene& scene) const {
  if (x0 >= x1 || y0 >= y1) return;
  Touch(scene, x0, y0, x1, y1);
}

void Triangle(const RendererScene& scene, const Camera& camera, const V3 (&v)[3],
              const Shade (&shade)[3], Band& band) {
  DrawTriangle(scene, ScreenPart(camera, v), band, [&](Shade(&into)[3]) {
    for (int k = 0; k < 3; ++k) into[k] = shade[k];
  });
}

namespace {

// Rows per band of the parallel pass: small enough that the bands over a model outnumber the
// cores several times (work is stolen band by band), large enough that few small triangles
// fall on two bands and are set up twice.
constexpr int kBandRows = 8;
// Triangles per chunk of the binning: each chunk sorts its own into bands, so that the bins
// are filled in parallel and read back chunk after chunk, in the triangles' order.
constexpr std::size_t kChunkTriangles = 8192;

// Runs `work(band, index)` for every band of kBandRows rows of the picture, on worker threads,
// then widens the scene's touched rectangle by the bands'. Each band is the thread's own while
// it works: neighbours in one array would share cache lines, and a band's touched rectangle
// changes with nearly every triangle.
template <class Work>
void InBands(RendererScene& scene, const Work& work) {
  const int bands = (scene.height + kBandRows - 1) / kBandRows;
  const Band pattern = Band::Of(scene, 0, 0);
  std::vector<Band> drawn(static_cast<std::size_t>(bands), pattern);
  tbb::parallel_for(tbb::blocked_range<int>(0, bands, 1),
                    [&](const tbb::blocked_range<int>& range) {
                      CleanVectorState();
                      for (int b = range.begin(); b != range.end(); ++b) {
                        Band band = pattern;
                        band.top = b * kBandRows;
                        band.bottom = std::min(scene.height, band.top + kBandRows);
                        work(band, b);
                        drawn[static_cast<std::size_t>(b)] = band;
                      }
                    });
  for (const Band& band : drawn) band.MergeInto(scene);
}

}  // namespace

namespace {

inline V3 Cross(V3 a, V3 b) {
  return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// True for a triangle a face pass may leave out: wholly beyond the near plane (so that it is
// not cut, and drawn as one screen triangle) and facing away on `side`. Told from its screen
// corners, which the pass projects anyway: the screen turns y round, so a triangle whose
// view-space corners a, b, c have side * ((b - a) x (c - a)) . a above 0 turns clockwise
// there, and its signed area is below 0.
inline bool IsBack(const ScreenPart& screen, int side) {
  if (side == 0 || !screen.part.whole) return false;
  const QPointF a = screen.screen[0], b = screen.screen[1], c = screen.screen[2];
  const double area = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
  return side * area < 0.0;
}

// A triangle's pixels, once the corners' largest inverse depth is raised by this share, are no
// nearer than it when its bounds are at most kBoxedExtent times its area: the depth plane's
// rounding stays within a few units of the last place of the double per unit of that ratio.
constexpr double kNearestMargin = 1e-6;
constexpr double kBoxedExtent = 1e4;

// The record of left-out triangle `t`, whose reach over the whole picture is `reach` (with
// pixel centres).
RendererScene::LeftOut LeftOutOf(std::size_t t, const V3 (&v)[3], const ScreenPart& screen,
                                 const Reach& reach) {
  RendererScene::LeftOut out;
  out.triangle = static_cast<std::uint32_t>(t);
  out.left = reach.left;
  out.right = reach.right;
  out.top = reach.centreTop;
  out.bottom = reach.centreBottom;
  out.nearest = 1.0 / std::min({v[0].z, v[1].z, v[2].z});
  const QPointF a = screen.screen[0], b = screen.screen[1], c = screen.screen[2];
  const double area =
      std::fabs((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x())) / 2.0;
  const double extent = (std::max({a.x(), b.x(), c.x()}) - std::min({a.x(), b.x(), c.x()})) *
                        (std::max({a.y(), b.y(), c.y()}) - std::min({a.y(), b.y(), c.y()}));
  out.boxed = area * kBoxedExtent >= extent;
  return out;
}

// The projection of whole triangle `t`, drawn in the bands that `reach` (over the whole picture,
// with pixel centres) says it reaches.
RendererScene::Projected ProjectedOf(std::size_t t, const V3 (&v)[3], const ScreenPart& screen,
                                     const Reach& reach) {
  RendererScene::Projected kept;
  for (int k = 0; k < 3; ++k) {
    kept.screen[k] = screen.screen[k];
    kept.inverse[k] = 1.0 / v[k].z;
  }
  kept.left = reach.left;
  kept.right = reach.right;
  kept.top = reach.top;
  kept.bottom = reach.bottom;
  kept.centreLeft = reach.centreLeft;
  kept.centreRight = reach.centreRight;
  kept.centreTop = reach.centreTop;
  kept.centreBottom = reach.centreBottom;
  kept.triangle = static_cast<std::uint32_t>(t);
  kept.whole = true;
  return kept;
}

// Projected triangle `kept` on the band's rows, as DrawTriangle draws it there: its reach over
// the band's rows is its reach over the picture's, narrowed to them.
template <class Shades>
void DrawProjected(const RendererScene& scene, const RendererScene::Projected& kept, Band& band,
                   const Shades& shades) {
  Reach reach;
  reach.firstRow = std::max(kept.top, band.top);
  reach.lastRow = std::min(kept.bottom, band.bottom - 1);
  if (reach.firstRow > reach.lastRow) return;
  reach.touches = true;
  reach.left = kept.left;
  reach.right = kept.right;
  reach.top = kept.top;
  reach.bottom = kept.bottom;
  reach.centreLeft = kept.centreLeft;
  reach.centreRight = kept.centreRight;
  reach.centreTop = std::max(kept.centreTop, reach.firstRow);
  reach.centreBottom = std::min(kept.centreBottom, reach.lastRow);
  reach.centres = reach.centreTop <= reach.centreBottom;
  if (!reach.centres) {
    Touch(band, reach.left, reach.firstRow, reach.right + 1, reach.lastRow + 1);
    return;
  }
  Shade shade[3];
  shades(shade);
  Rasterise(scene, reach, band, kept.screen[0], kept.screen[1], kept.screen[2], kept.inverse[0],
            kept.inverse[1], kept.inverse[2], shade[0], shade[1], shade[2]);
}

// True when left-out triangle `out` would take no pixel of the picture drawn without it: it is
// behind the depth buffer at each (a tie counts as taken). First by its nearest corner against
// the depths of the pixels it may take, then, when that does not settle it, pixel by pixel as
// Rasterise draws it.
bool Hidden(const RendererScene& scene, const Camera& camera, const TriangleSource& source,
            const Band& pattern, const RendererScene::LeftOut& out) {
  if (out.boxed) {
    const auto bound = static_cast<float>(out.nearest * (1.0 + kNearestMargin));
    bool behind = true;
    for (int y = out.top; y <= out.bottom && behind; ++y) {
      const float* depth = scene.inverseDepth.data() + static_cast<std::ptrdiff_t>(y) * scene.width;
      for (int x = out.left; x <= out.right; ++x) behind = behind && bound < depth[x];
    }
    if (behind) return true;
  }
  V3 v[3];
  source.Corners(out.triangle, v);
  const ScreenPart screen(camera, v);
  Band band = pattern;
  return Rasterise<true>(scene, screen.ReachOf(scene, 0, 0, scene.height), band, screen.screen[0],
                         screen.screen[1], screen.screen[2], 1.0 / v[0].z, 1.0 / v[1].z,
                         1.0 / v[2].z, Shade{}, Shade{}, Shade{});
}

// Triangles' pass, leaving out the back faces on `side` (none for 0). True when every one left
// out is hidden by what was drawn; `leftOut` counts those left out.
bool DrawTriangles(RendererScene& scene, const Camera& camera, const TriangleSource& source,
                   bool parallel, int side, std::size_t& leftOutCount) {
  const std::size_t count = source.Count();
  auto draw = [&](std::size_t t, const ScreenPart& screen, Band& band) {
    DrawTriangle(scene, screen, band, [&](Shade(&shade)[3]) { source.Shades(t, shade); });
  };
  const int bands = (scene.height + kBandRows - 1) / kBandRows;
  const std::size_t chunks =
      parallel && bands >= 2 ? (count + kChunkTriangles - 1) / kChunkTriangles : 1;
  if (scene.leftOut.size() < chunks) scene.leftOut.resize(chunks);
  const Band pattern = Band::Of(scene, 0, scene.height);
  if (!parallel || bands < 2) {
    std::vector<RendererScene::LeftOut>& leftOut = scene.leftOut[0];
    leftOut.clear();
    Band whole = pattern;
    for (std::size_t t = 0; t < count; ++t) {
      V3 v[3];
      source.Corners(t, v);
      const ScreenPart screen(camera, v);
      if (!IsBack(screen, side)) {
        draw(t, screen, whole);
        continue;
      }
      // Marked touched as Rasterise would, so that the touched rectangle stays the same.
      ++leftOutCount;
      const Reach reach = screen.ReachOf(scene, 0, 0, scene.height);
      if (reach.touches)
        Touch(whole, reach.left, reach.firstRow, reach.right + 1, reach.lastRow + 1);
      if (reach.centres) leftOut.push_back(LeftOutOf(t, v, screen, reach));
    }
    whole.MergeInto(scene);
    return std::all_of(leftOut.begin(), leftOut.end(), [&](const RendererScene::LeftOut& out) {
      return Hidden(scene, camera, source, pattern, out);
    });
  }

  // Binning: each chunk of the list, in parallel, files its triangles under every band they
  // may reach, in their order.
  const auto perChunk = static_cast<std::size_t>(bands);
  if (scene.bins.size() < chunks * perChunk) scene.bins.resize(chunks * perChunk);
  if (scene.projected.size() < chunks) scene.projected.resize(chunks);
  // A triangle goes only to the bands holding the pixel centres within its bounds; the
  // rectangle Rasterise would mark touched is marked here for the bands left out (and for the
  // triangles left out), so that the touched rectangle stays the serial pass's.
  std::vector<Band> chunkTouched(chunks, pattern);
  std::vector<std::size_t> chunkLeftOut(chunks, 0);
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, chunks, 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        CleanVectorState();
        for (std::size_t c = range.begin(); c != range.end(); ++c) {
          std::vector<std::uint32_t>* bins = scene.bins.data() + c * perChunk;
          for (int b = 0; b < bands; ++b) bins[b].clear();
          std::vector<RendererScene::LeftOut>& leftOut = scene.leftOut[c];
          leftOut.clear();
          Band touched = pattern;
          const std::size_t end = std::min(count, (c + 1) * kChunkTriangles);
          std::vector<RendererScene::Projected>& projected = scene.projected[c];
          projected.clear();
          for (std::size_t t = c * kChunkTriangles; t < end; ++t) {
            V3 v[3];
            source.Corners(t, v);
            const ScreenPart screen(camera, v);
            const bool back = IsBack(screen, side);
            int top = scene.height, bottom = 0;  // rows [top, bottom) of the bands to draw it in
            Reach first;  // the reach of its first part, the whole triangle when it is not cut
            for (int k = 0; k + 2 < screen.part.count; ++k) {
              const Reach reach = screen.ReachOf(scene, k, 0, scene.height);
              if (k == 0) first = reach;
              if (reach.touches)
                Touch(touched, reach.left, reach.firstRow, reach.right + 1, reach.lastRow + 1);
              if (reach.centres) {
                if (back) leftOut.push_back(LeftOutOf(t, v, screen, reach));
                top = std::min(top, reach.centreTop);
                bottom = std::max(bottom, reach.centreBottom + 1);
              }
            }
            if (back) {
              ++chunkLeftOut[c];
              continue;
            }
            if (top >= bottom) continue;
            const auto slot = static_cast<std::uint32_t>(projected.size());
            if (screen.part.whole) {
              projected.push_back(ProjectedOf(t, v, screen, first));
            } else {
              RendererScene::Projected cut;
              cut.triangle = static_cast<std::uint32_t>(t);
              projected.push_back(cut);
            }
            for (int b = top / kBandRows; b * kBandRows < bottom; ++b) bins[b].push_back(slot);
          }
          chunkTouched[c] = touched;
        }
      });
  for (const Band& touched : chunkTouched) touched.MergeInto(scene);

  // Drawing: each band, on a thread of its own, draws its triangles chunk after chunk, from
  // their projections (a triangle cut by the near plane is projected again).
  InBands(scene, [&](Band& band, int b) {
    for (std::size_t c = 0; c < chunks; ++c) {
      for (const std::uint32_t slot : scene.bins[c * perChunk + static_cast<std::size_t>(b)]) {
        const RendererScene::Projected& kept = scene.projected[c][slot];
        if (kept.whole) {
          DrawProjected(scene, kept, band,
                        [&](Shade(&shade)[3]) { source.Shades(kept.triangle, shade); });
          continue;
        }
        V3 v[3];
        source.Corners(kept.triangle, v);
        draw(kept.triangle, ScreenPart(camera, v), band);
      }
    }
  });
  for (const std::size_t left : chunkLeftOut) leftOutCount += left;
  if (side == 0) return true;
  std::atomic<bool> shown{false};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      CleanVectorState();
                      for (std::size_t c = range.begin(); c != range.end(); ++c) {
                        for (const RendererScene::LeftOut& out : scene.leftOut[c]) {
                          if (shown.load(std::memory_order_relaxed)) return;
                          if (!Hidden(scene, camera, source, pattern, out)) shown = true;
                        }
                      }
                    });
  return !shown;
}

// Whether the triangles of `points` form a closed surface wound the same way throughout, as
// HiddenSide asks: +1 wound outwards (their signed volume is positive), -1 inwards, 0 neither.
// Holes whose areas together are below kHoleShare of the square of the bounds' diagonal count
// as closed: a sphere's pole of points that differ by rounding leaves slits of no area. This
// only chooses when leaving back faces out is worth trying: where a hole shows one, Triangles
// finds it showing and draws everything.
constexpr double kHoleShare = 1e-9;

int Winding(const std::vector<QOBMathPoint>& points,
            const std::vector<std::array<std::uint32_t, 3>>& triangles, V3 low, V3 high) {
  const std::size_t n = points.size();
  if (n == 0 || triangles.empty() || n > std::numeric_limits<std::uint32_t>::max()) return 0;
  // Corners at the same position are one.
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  auto position = [&](std::uint32_t i) {
    const QOBMathPoint& p = points[i];
    return std::tuple(p.x, p.y, p.z);
  };
  tbb::parallel_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return position(a) < position(b); });
  std::vector<std::uint32_t> weld(n);
  for (std::size_t i = 0, first = 0; i < n; ++i) {
    if (position(order[i]) != position(order[first])) first = i;
    weld[order[i]] = order[first];
  }
  // Wound the same way: no side, as (from, to), appears twice. Closed: each side's turned-round
  // (to, from) appears too, but on the holes' borders.
  std::vector<std::uint64_t> sides, turned;
  sides.reserve(triangles.size() * 3);
  turned.reserve(triangles.size() * 3);
  double volume = 0.0;
  for (const std::array<std::uint32_t, 3>& t : triangles) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t p = t[k], q = t[(k + 1) % 3];
      if (p >= n || q >= n || weld[p] == weld[q]) return 0;
      sides.push_back(std::uint64_t{weld[p]} << 32 | weld[q]);
      turned.push_back(std::uint64_t{weld[q]} << 32 | weld[p]);
    }
    volume += Dot(From(points[t[0]]), Cross(From(points[t[1]]), From(points[t[2]])));
  }
  tbb::parallel_sort(sides.begin(), sides.end());
  if (std::adjacent_find(sides.begin(), sides.end()) != sides.end()) return 0;
  tbb::parallel_sort(turned.begin(), turned.end());
  std::vector<std::uint64_t> open;
  std::set_difference(sides.begin(), sides.end(), turned.begin(), turned.end(),
                      std::back_inserter(open));
  // The holes: loops of open sides, each followed from side to side. A loop's area vector is
  // the sum of its sides' (from x to) / 2; a slit (out and back) has none.
  const V3 diagonal = high - low;
  const double holes = kHoleShare * Dot(diagonal, diagonal);
  std::vector<bool> followed(open.size(), false);
  double area = 0.0;
  for (std::size_t first = 0; first < open.size(); ++first) {
    V3 loop;
    for (std::size_t at = first; !followed[at];) {
      followed[at] = true;
      const auto from = static_cast<std::uint32_t>(open[at] >> 32);
      const auto to = static_cast<std::uint32_t>(open[at] & 0xffffffffu);
      loop = loop + Cross(From(points[from]), From(points[to])) * 0.5;
      // The next side: an open one from `to` not yet followed.
      auto next = std::lower_bound(open.begin(), open.end(), std::uint64_t{to} << 32);
      while (next != open.end() && (*next >> 32) == to && followed[next - open.begin()]) ++next;
      if (next == open.end() || (*next >> 32) != to) break;
      at = static_cast<std::size_t>(next - open.begin());
    }
    area += std::sqrt(Dot(loop, loop));
    if (!(area <= holes)) return 0;
  }
  return volume > 0.0 ? 1 : (volume < 0.0 ? -1 : 0);
}

}  // namespace

void Triangles(RendererScene& scene, const Camera& camera, const TriangleSource& source,
               bool parallel, int backSide) {
  const std::size_t count = source.Count();
  if (count == 0 || scene.width <= 0 || scene.height <= 0) return;
  if (count > std::numeric_limits<std::uint32_t>::max()) parallel = false;
  scene.trianglesLeftOut = 0;
  // Leaving faces out needs a blank picture to start again from.
  const bool blank = !(scene.dirtyX0 < scene.dirtyX1 && scene.dirtyY0 < scene.dirtyY1);
  if (backSide == 0 || !blank || count > std::numeric_limits<std::uint32_t>::max()) {
    DrawTriangles(scene, camera, source, parallel, 0, scene.trianglesLeftOut);
    return;
  }
  if (DrawTriangles(scene, camera, source, parallel, backSide > 0 ? 1 : -1, scene.trianglesLeftOut))
    return;
  scene.trianglesLeftOut = 0;
  // A face left out would show: the picture is cleared (the rectangle drawn) and drawn whole.
  scene.Begin(scene.width, scene.height, parallel);
  DrawTriangles(scene, camera, source, parallel, 0, scene.trianglesLeftOut);
}

int HiddenSide(RendererScene& scene, const Camera& camera, const QOBModel& model) {
  const std::vector<QOBMathPoint>& points = model.Points();
  const std::vector<std::array<std::uint32_t, 3>>& triangles = model.Triangles();
  RendererScene::Surface& surface = scene.surface;
  if (surface.points != points.data() || surface.pointCount != points.size() ||
      surface.triangles != triangles.data() || surface.triangleCount != triangles.size()) {
    surface = RendererScene::Surface{};
    surface.points = points.data();
    surface.triangles = triangles.data();
    surface.pointCount = points.size();
    surface.triangleCount = triangles.size();
    if (!points.empty()) {
      surface.low = surface.high = From(points.front());
      for (const QOBMathPoint& p : points) {
        surface.low = V3{std::min(surface.low.x, p.x), std::min(surface.low.y, p.y),
                         std::min(surface.low.z, p.z)};
        surface.high = V3{std::max(surface.high.x, p.x), std::max(surface.high.y, p.y),
                          std::max(surface.high.z, p.z)};
      }
      surface.winding = Winding(points, triangles, surface.low, surface.high);
    }
  }
  if (surface.winding == 0) return 0;
  // Every corner of the bounds beyond the near plane: then every point is, and the eye is
  // outside the bounds.
  for (int k = 0; k < 8; ++k) {
    const V3 corner{(k & 1) ? surface.high.x : surface.low.x,
                    (k & 2) ? surface.high.y : surface.low.y,
                    (k & 4) ? surface.high.z : surface.low.z};
    if (!(Dot(corner - camera.eye, camera.forward) >= camera.near)) return 0;
  }
  // The view space's handedness turns the winding's sign.
  const double handed = Dot(Cross(camera.right, camera.up), camera.forward);
  if (!(handed != 0.0)) return 0;
  return handed > 0.0 ? surface.winding : -surface.winding;
}

bool Visible(const RendererScene& scene, double x, double y, double inverseDepth) {
  const int cx = FloorNear(x), cy = FloorNear(y);
  float farthest = std::numeric_limits<float>::max();
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = cx + dx, py = cy + dy;
      if (px < 0 || py < 0 || px >= scene.width || py >= scene.height) return true;
      farthest =
          std::min(farthest, scene.inverseDepth[static_cast<std::size_t>(py) * scene.width + px]);
    }
  }
  return inverseDepth * 1.004 >= farthest;
}

void TraceSegment(const RendererScene& scene, const Camera& camera, V3 a, V3 b,
                  std::vector<QLineF>& runs) {
  if (!ClipNear(a, b, camera.near)) return;
  const QPointF sa = camera.Screen(a), sb = camera.Screen(b);
  const double ia = 1.0 / a.z, ib = 1.0 / b.z;
  // Only the part over the picture (with a margin) is sampled, one sample a pixel.
  double t0 = 0.0, t1 = 1.0;
  if (!ClipToPicture(scene, sa, sb, t0, t1)) return;
  const double d[2] = {sb.x() - sa.x(), sb.y() - sa.y()};
  const double p0[2] = {sa.x(), sa.y()};
  const double length = std::hypot(d[0], d[1]) * (t1 - t0);
  const int steps = std::max(1, static_cast<int>(std::ceil(length)));
  std::optional<QPointF> first, last;
  for (int s = 0; s <= steps; ++s) {
    const double t = t0 + (t1 - t0) * s / steps;
    const QPointF at(p0[0] + d[0] * t, p0[1] + d[1] * t);
    if (Visible(scene, at.x(), at.y(), ia + (ib - ia) * t)) {
      if (!first) first = at;
      last = at;
    } else if (first) {
      runs.emplace_back(*first, *last);
      first.reset();
    }
  }
  if (first) runs.emplace_back(*first, *last);
}

namespace {

// A line clipped to the picture, along its major axis (y for a steep line, else x): pixels
// [from, to) of that axis, and where its centre crosses each, across it.
struct LinePlan {
  bool steep = false;
  int from = 0, to = 0;
  double slope = 0;   ///< the centre's step from a pixel to the next
  double half = 0;    ///< half the line's extent across the major axis
  double start = 0;   ///< the centre at pixel `from`
  int minorSize = 0;  ///< the picture's pixels across the major axis
};

// Each pixel column (or row, for a steep line) whose centre lies within the line's extent is
// drawn once, so lines that continue one another join without gaps or double pixels. False when
// the line draws nothing.
bool PlanLine(const RendererScene& scene, QPointF p, QPointF q, double width, LinePlan& plan) {
  if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(q.x()) ||
      !std::isfinite(q.y()))
    return false;
  // Only the part over the picture, with a margin, is drawn.
  double t0 = 0.0, t1 = 1.0;
  if (!ClipToPicture(scene, p, q, t0, t1)) return false;
  const double d[2] = {q.x() - p.x(), q.y() - p.y()}, o[2] = {p.x(), p.y()};
  q = QPointF(o[0] + d[0] * t1, o[1] + d[1] * t1);
  p = QPointF(o[0] + d[0] * t0, o[1] + d[1] * t0);
  const bool steep = std::fabs(q.y() - p.y()) > std::fabs(q.x() - p.x());
  auto major = [steep](QPointF v) { return steep ? v.y() : v.x(); };
  auto minor = [steep](QPointF v) { return steep ? v.x() : v.y(); };
  if (major(p) > major(q)) std::swap(p, q);
  const double span = major(q) - major(p);
  plan.steep = steep;
  plan.slope = span > 0 ? (minor(q) - minor(p)) / span : 0.0;
  plan.half = width / 2.0 * std::sqrt(1.0 + plan.slope * plan.slope);
  const int majorSize = steep ? scene.height : scene.width;
  plan.minorSize = steep ? scene.width : scene.height;
  int from = static_cast<int>(std::ceil(major(p) - 0.5));
  int to = std::max(from + 1, static_cast<int>(std::ceil(major(q) - 0.5)));  // at least a pixel
  from = std::max(from, 0);
  to = std::min(to, majorSize);
  plan.from = from;
  plan.to = to;
  plan.start = minor(p) + (from + 0.5 - major(p)) * plan.slope;
  return from < to;
}

// Blends the pixels of line `plan` at pixel `m` of its major axis, its centre there at `centre`,
// that lie within [minorLow, minorHigh] across it; `first` and `last` are those bounds narrowed
// to the line's extent (last below first when it covers none).
inline void Across(Band& band, const LinePlan& plan, int m, double centre, int minorLow,
                   int minorHigh, std::uint32_t rgb, int& first, int& last) {
  const std::ptrdiff_t majorStep = plan.steep ? band.stride : 1;
  const std::ptrdiff_t minorStep = plan.steep ? 1 : band.stride;
  const double low = centre - plan.half, high = centre + plan.half;
  first = std::max(minorLow, FloorNear(low));
  last = std::min(minorHigh, FloorNear(high));
  std::uint32_t* pixel = band.pixels + m * majorStep + first * minorStep;
  for (int n = first; n <= last; ++n, pixel += minorStep) {
    const double coverage = std::min(high, n + 1.0) - std::max(low, static_cast<double>(n));
    if (coverage <= 0.0) continue;
    *pixel = Blend(*pixel, rgb, static_cast<std::uint32_t>(std::min(1.0, coverage) * 256.0));
  }
}

// The line from `p` to `q` on the band's rows; the position along a steep line is still stepped
// from its first row, so that each row's pixels are those of the whole line.
void LineIn(const RendererScene& scene, Band& band, QPointF p, QPointF q, double width,
            std::uint32_t rgb) {
  LinePlan plan;
  if (!PlanLine(scene, p, q, width, plan)) return;
  const bool steep = plan.steep;
  const int minorSize = plan.minorSize;
  // The band's part: its rows along a steep line, its rows across a shallow one.
  const int drawFrom = steep ? std::max(plan.from, band.top) : plan.from;
  const int drawTo = steep ? std::min(plan.to, band.bottom) : plan.to;
  const int minorLow = steep ? 0 : band.top;
  const int minorHigh = steep ? minorSize - 1 : std::min(minorSize, band.bottom) - 1;
  int lowest = minorSize, highest = -1;
  // Along the major axis one pixel at a time; across it the pixels the line covers.
  double centre = plan.start;
  for (int m = plan.from; m < drawTo; ++m, centre += plan.slope) {
    if (m < drawFrom) continue;
    int first = 0, last = 0;
    Across(band, plan, m, centre, minorLow, minorHigh, rgb, first, last);
    lowest = std::min(lowest, first);
    highest = std::max(highest, last);
  }
  if (highest < lowest) return;
  if (steep) {
    Touch(band, lowest, drawFrom, highest + 1, drawTo);
  } else {
    Touch(band, drawFrom, lowest, drawTo, highest + 1);
  }
}

// A line of the parallel stroke pass, stepped once along its whole length: for each band it may
// reach, the pixels of its major axis that draw there and its centre at the first of them, so
// that a band steps over its own part only, from the very centre the whole line's stepping
// gives.
struct BandRun {
  int from = 0, to = 0;  ///< pixels [from, to) of the major axis
  double centre = 0;     ///< the centre at `from`
};
struct PlannedLine {
  enum State : std::uint8_t { kNone, kRuns, kWhole };
  State state = kNone;  ///< nothing to draw; drawn by runs; drawn by LineIn in each band
  LinePlan plan;
  int firstBand = 0;  ///< the band of runs[offset]
  std::size_t offset = 0;
  int lowest = INT_MAX, highest = INT_MIN;  ///< a shallow line's FloorNear of its extent's ends
};

// Fills `runs` (one per band from line.firstBand to lastBand) for `line`, already planned. False,
// with the line to be drawn whole in each band, when it steps beyond those bands.
bool StepLine(PlannedLine& line, int lastBand, int height, BandRun* runs) {
  const LinePlan& plan = line.plan;
  double centre = plan.start;
  for (int m = plan.from; m < plan.to; ++m, centre += plan.slope) {
    int top = m, bottom = m;  // the rows of pixel m
    if (!plan.steep) {
      const int first = FloorNear(centre - plan.half), last = FloorNear(centre + plan.half);
      line.lowest = std::min(line.lowest, first);
      line.highest = std::max(line.highest, last);
      top = std::max(0, first);
      bottom = std::min(height - 1, last);
    }
    if (top > bottom) continue;
    for (int b = top / kBandRows; b <= bottom / kBandRows; ++b) {
      if (b < line.firstBand || b > lastBand) return false;
      BandRun& run = runs[b - line.firstBand];
      if (run.from >= run.to) {
        run.from = m;
        run.centre = centre;
      }
      run.to = m + 1;
    }
  }
  return true;
}

// Line `line` (kRuns) on the band of `run`, as LineIn draws it there.
void LineRun(Band& band, const PlannedLine& line, const BandRun& run, std::uint32_t rgb) {
  const LinePlan& plan = line.plan;
  const int minorLow = plan.steep ? 0 : band.top;
  const int minorHigh = plan.steep ? plan.minorSize - 1 : std::min(plan.minorSize, band.bottom) - 1;
  int lowest = plan.minorSize, highest = -1;
  double centre = run.centre;
  for (int m = run.from; m < run.to; ++m, centre += plan.slope) {
    int first = 0, last = 0;
    Across(band, plan, m, centre, minorLow, minorHigh, rgb, first, last);
    lowest = std::min(lowest, first);
    highest = std::max(highest, last);
  }
  if (plan.steep) {
    if (highest >= lowest) Touch(band, lowest, run.from, highest + 1, run.to);
    return;
  }
  // LineIn steps a shallow line's every column in each band, each narrowed to the band's rows:
  // the same rows, from the whole line's ends.
  lowest = std::min(plan.minorSize, std::max(minorLow, line.lowest));
  highest = std::max(-1, std::min(minorHigh, line.highest));
  if (highest >= lowest) Touch(band, plan.from, lowest, plan.to, highest + 1);
}

void SquareIn(const RendererScene& scene, Band& band, QPointF at, double side, std::uint32_t rgb,
              std::uint32_t frame) {
  if (!std::isfinite(at.x()) || !std::isfinite(at.y()) || !(side >= 1.0)) return;
  // Whole pixels, so that the mark is crisp; far-off centres are clipped before conversion.
  const double half = side / 2.0;
  const double left = std::clamp(std::round(at.x() - half), -1.0, scene.width + 1.0);
  const double top = std::clamp(std::round(at.y() - half), -1.0, scene.height + 1.0);
  const double size = std::round(side);
  const int x0 = static_cast<int>(left), y0 = static_cast<int>(top);
  const int x1 = static_cast<int>(std::min(left + size, scene.width + 1.0));
  const int y1 = static_cast<int>(std::min(top + size, scene.height + 1.0));
  const int cx0 = std::max(x0, 0), cy0 = std::max({y0, 0, band.top});
  const int cx1 = std::min(x1, scene.width), cy1 = std::min({y1, scene.height, band.bottom});
  if (cx0 >= cx1 || cy0 >= cy1) return;
  for (int y = cy0; y < cy1; ++y) {
    std::uint32_t* row = band.pixels + y * band.stride;
    for (int x = cx0; x < cx1; ++x)
      row[x] = (x == x0 || y == y0 || x == x1 - 1 || y == y1 - 1) ? frame : rgb;
  }
  Touch(band, cx0, cy0, cx1, cy1);
}

void Draw(const RendererScene& scene, Band& band, const Stroke& stroke) {
  if (stroke.kind == Stroke::kLine) {
    LineIn(scene, band, stroke.p, stroke.q, stroke.size, stroke.rgb);
  } else {
    SquareIn(scene, band, stroke.p, stroke.size, stroke.rgb, stroke.frame);
  }
}

// Rows [top, bottom) a stroke may draw on, held to the picture; none when it draws nothing.
std::pair<int, int> RowsOf(const RendererScene& scene, const Stroke& stroke) {
  const QPointF q = stroke.kind == Stroke::kLine ? stroke.q : stroke.p;
  if (!std::isfinite(stroke.p.y()) || !std::isfinite(q.y()) || !std::isfinite(stroke.size))
    return {0, 0};
  // A line's width across its direction is at most its width times the square root of 2; a
  // square reaches half its side, rounded, from its centre.
  const double reach = std::fabs(stroke.size) + 2.0;
  const double low = std::max(0.0, std::floor(std::min(stroke.p.y(), q.y()) - reach));
  const double high = std::min(static_cast<double>(scene.height),
                               std::ceil(std::max(stroke.p.y(), q.y()) + reach) + 1.0);
  if (!(low < high)) return {0, 0};
  return {static_cast<int>(low), static_cast<int>(high)};
}

}  // namespace

void Line(RendererScene& scene, QPointF p, QPointF q, double width, std::uint32_t rgb) {
  Band whole = Band::Of(scene, 0, scene.height);
  LineIn(scene, whole, p, q, width, rgb);
  whole.MergeInto(scene);
}

void Square(RendererScene& scene, QPointF at, double side, std::uint32_t rgb, std::uint32_t frame) {
  Band whole = Band::Of(scene, 0, scene.height);
  SquareIn(scene, whole, at, side, rgb, frame);
  whole.MergeInto(scene);
}

void Strokes(RendererScene& scene, const std::vector<Stroke>& strokes, bool parallel) {
  if (strokes.empty() || scene.width <= 0 || scene.height <= 0) return;
  const int bands = (scene.height + kBandRows - 1) / kBandRows;
  if (!parallel || bands < 2 || strokes.size() > std::numeric_limits<std::uint32_t>::max()) {
    Band whole = Band::Of(scene, 0, scene.height);
    for (const Stroke& stroke : strokes) Draw(scene, whole, stroke);
    whole.MergeInto(scene);
    return;
  }
  // Each stroke is filed under the bands its rows reach, and each line stepped along once, on a
  // worker, into the parts each band draws.
  const std::size_t count = strokes.size();
  std::vector<std::pair<int, int>> rows(count);
  std::vector<PlannedLine> lines(count);
  std::size_t runCount = 0;
  for (std::size_t i = 0; i < count; ++i) {
    rows[i] = RowsOf(scene, strokes[i]);
    if (strokes[i].kind != Stroke::kLine || rows[i].first >= rows[i].second) continue;
    lines[i].firstBand = rows[i].first / kBandRows;
    lines[i].offset = runCount;
    runCount += static_cast<std::size_t>((rows[i].second - 1) / kBandRows - lines[i].firstBand + 1);
  }
  std::vector<BandRun> runs(runCount);
  // Each band's strokes, in their order.
  if (scene.strokeBins.size() < static_cast<std::size_t>(bands))
    scene.strokeBins.resize(static_cast<std::size_t>(bands));
  for (int b = 0; b < bands; ++b) scene.strokeBins[static_cast<std::size_t>(b)].clear();
  for (std::size_t i = 0; i < count; ++i) {
    for (int b = rows[i].first / kBandRows; b * kBandRows < rows[i].second; ++b)
      scene.strokeBins[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(i));
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 16),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      CleanVectorState();
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        const Stroke& stroke = strokes[i];
                        PlannedLine& line = lines[i];
                        if (stroke.kind != Stroke::kLine || rows[i].first >= rows[i].second ||
                            !PlanLine(scene, stroke.p, stroke.q, stroke.size, line.plan))
                          continue;
                        const int lastBand = (rows[i].second - 1) / kBandRows;
                        line.state = StepLine(line, lastBand, scene.height, &runs[line.offset])
                                         ? PlannedLine::kRuns
                                         : PlannedLine::kWhole;
                      }
                    });
  InBands(scene, [&](Band& band, int b) {
    for (const std::uint32_t i : scene.strokeBins[static_cast<std::size_t>(b)]) {
      const PlannedLine& line = lines[i];
      if (strokes[i].kind != Stroke::kLine || line.state == PlannedLine::kWhole) {
        Draw(scene, band, strokes[i]);
      } else if (line.state == PlannedLine::kRuns) {
        LineRun(band, line, runs[line.offset + static_cast<std::size_t>(b - line.firstBand)],
                strokes[i].rgb);
      }
    }
  });
}

}  // namespace raster
}  // namespace hxdemo
