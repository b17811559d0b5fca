// The renderer's own rasteriser: the viewer's camera in view space, triangles shaded from their
// corners into a colour and inverse-depth buffer, lines and marks tested against that depth and
// drawn antialiased into the same picture. Private to the renderer (renderer.cpp).
//
// Every drawing call clips to the picture and widens the rectangle of pixels it touched, so
// that the next frame clears and copies only those.
//
// The faces may be drawn in parallel (Triangles): the picture is cut into bands of rows, each
// band draws, on one thread, every triangle that may reach it, in the triangles' order, and
// only into its own rows. A pixel's value depends only on the triangles drawn over it and their
// order, and each triangle's values on a row do not depend on which rows are drawn, so the
// picture is the serial one pixel for pixel, depth ties included.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidCtlRect.h>

#include <QImage>
#include <QLineF>
#include <QPointF>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class QOBVizViewer;
class QOBModel;

namespace hxdemo {

/// A point or a direction in model or view space.
struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 From(const QOBMathPoint& p) { return V3{p.x, p.y, p.z}; }
inline V3 operator-(V3 a, V3 b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator+(V3 a, V3 b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(V3 a, double s) { return V3{a.x * s, a.y * s, a.z * s}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
/// `a` scaled to length 1; zero stays zero.
inline V3 Unit(V3 a) {
  const double length = std::sqrt(Dot(a, a));
  return length > 0.0 ? a * (1.0 / length) : V3{};
}

/// The viewer's projection. View space: x right, y up, z the depth in front of the eye; the
/// screen in device pixels.
struct Camera {
  V3 eye, right, up, forward;
  double focal = 1.0;  ///< viewport pixels at depth 1
  double near = 1e-6;  ///< nearer than this is cut away
  double centreX = 0, centreY = 0, ratio = 1.0;

  Camera(const QOBVizViewer& viewer, double pixelRatio);
  /// `p` in view space.
  V3 ToView(const QOBMathPoint& p) const {
    const V3 d = From(p) - eye;
    return V3{Dot(d, right), Dot(d, up), Dot(d, forward)};
  }
  /// Device pixels of a view-space point in front of the near plane.
  QPointF Screen(const V3& v) const {
    return QPointF((centreX + focal * v.x / v.z) * ratio, (centreY - focal * v.y / v.z) * ratio);
  }
};

/// A colour being interpolated across a triangle, 0 to 255 per channel.
struct Shade {
  double red = 0, green = 0, blue = 0;
};

/// The faces as drawn this frame, in device pixels, with their inverse depths; lines and marks
/// are drawn into the same picture.
struct RendererScene {
  int width = 0, height = 0;
  /// The pixels drawn last frame: only they are cleared and copied.
  int dirtyX0 = 0, dirtyY0 = 0, dirtyX1 = 0, dirtyY1 = 0;
  QImage faces;
  std::vector<float> inverseDepth;  ///< 0 where no face
  std::vector<V3> view;             ///< the model's points in view space
  std::vector<V3> towards;          ///< unit directions from the eye to the model's points
  std::vector<V3> edgeView;         ///< the model's edge points in view space
  std::vector<std::uint8_t> faceMarks, edgeMarks;  ///< per element: 0, or its highlight
  /// The parallel face pass's triangles by chunk of the triangle list, then by band: kept
  /// between frames so that binning allocates nothing once warm.
  std::vector<std::vector<std::uint32_t>> bins;
  /// The parallel stroke pass's strokes by band, in their order: kept as `bins` are.
  std::vector<std::vector<std::uint32_t>> strokeBins;

  /// A triangle the parallel face pass draws, as its binning projected it, so that the bands
  /// it reaches draw it from here instead of projecting it again: its screen corners, their
  /// inverse depths, and the pixels it may take over the whole picture (its bounds, and those
  /// whose centre lies within them).
  struct Projected {
    QPointF screen[3];                             ///< its corners in device pixels
    double inverse[3] = {};                        ///< their inverse depths
    int left = 0, right = 0, top = 0, bottom = 0;  ///< its bounds' pixels
    int centreLeft = 0, centreRight = 0, centreTop = 0, centreBottom = 0;  ///< centres within
    std::uint32_t triangle = 0;  ///< its index in the pass's triangles
    bool whole = false;          ///< beyond the near plane: false when cut, projected again
  };
  /// The parallel face pass's drawn triangles by chunk of the triangle list, in their order;
  /// `bins` hold their places in their chunk's. Kept as `bins` are.
  std::vector<std::vector<Projected>> projected;

  /// A back face left out of a face pass, to be shown hidden once the pass is drawn: its
  /// pixels' columns [left, right] and rows [top, bottom] (those whose centre is within its
  /// bounds), and its largest inverse depth.
  struct LeftOut {
    std::uint32_t triangle = 0;  ///< its index in the pass's triangles
    bool boxed = false;          ///< wide enough for its corners to bound its pixels' depths
    int left = 0, right = 0, top = 0, bottom = 0;  ///< the pixels it may take
    double nearest = 0;                            ///< its largest inverse depth
  };
  /// The back faces left out of the face pass, by chunk of the triangle list: kept as `bins`.
  std::vector<std::vector<LeftOut>> leftOut;
  /// Triangles the last face pass (Triangles) left out: 0 when it drew them all, also when
  /// one it left out would have shown and it drew everything again.
  std::size_t trianglesLeftOut = 0;

  /// What HiddenSide found of the last model it was asked about: which one (its arrays'
  /// addresses and sizes), its winding when it is closed (+1 outwards, -1 inwards, 0 not
  /// closed or not consistently wound) and its points' bounds.
  struct Surface {
    const void* points = nullptr;
    const void* triangles = nullptr;
    std::size_t pointCount = 0, triangleCount = 0;
    int winding = 0;
    V3 low, high;
  };
  Surface surface;

  /// Sizes the buffers to `width` x `height` device pixels and clears what the last frame drew
  /// (rows on worker threads when `parallel`). False, with nothing to draw into, when the
  /// picture cannot be allocated.
  bool Begin(int newWidth, int newHeight, bool parallel = false);
};

namespace raster {

/// Clears the upper halves of the vector registers (vzeroupper) on processors with AVX. Code
/// that ran before on the thread (AVX paths of Qt and the C library) may leave them in use,
/// and then every SSE instruction of this build pays a state transition: the serial pass over
/// a million triangles took 330 to 370 ms instead of 220 to 230. Each pass calls it on every
/// thread it runs on before its loops.
void CleanVectorState();

/// An opaque colour as a premultiplied pixel.
std::uint32_t Opaque(const QOBVidColor& c);

/// The rows one face pass draws into, and the pixels it touched there. Bands on other threads
/// write other rows; their touched rectangles join the scene's once the pass ends.
struct Band {
  int top = 0, bottom = 0;          ///< rows [top, bottom) of the picture
  std::uint32_t* pixels = nullptr;  ///< the picture's first pixel (taken once, before threads)
  std::ptrdiff_t stride = 0;        ///< pixels from a row to the next
  float* depth = nullptr;           ///< the depth buffer's first pixel (rows of width)
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  ///< touched, [x0, x1) x [y0, y1)

  /// Rows [top, bottom) of `scene`'s picture, nothing touched yet.
  static Band Of(RendererScene& scene, int top, int bottom);
  /// Widens the scene's touched rectangle by this band's.
  void MergeInto(RendererScene& scene) const;
};

/// Fills view-space triangle `v` with the corner colours `shade` interpolated across it, where
/// it is nearer than what is drawn, on the rows of `band` only; the part nearer than the
/// camera's near plane is cut away.
void Triangle(const RendererScene& scene, const Camera& camera, const V3 (&v)[3],
              const Shade (&shade)[3], Band& band);

/// A frame's triangles, in the order they are drawn: depth ties go to the first drawn.
class TriangleSource {
 public:
  virtual ~TriangleSource() = default;
  /// How many triangles there are.
  virtual std::size_t Count() const = 0;
  /// The view-space corners of triangle `t` (below Count()).
  virtual void Corners(std::size_t t, V3 (&v)[3]) const = 0;
  /// The colours at the corners of triangle `t` (below Count()).
  virtual void Shades(std::size_t t, Shade (&shade)[3]) const = 0;
};

/// Draws every triangle of `source` as Triangle does, in their order. With `parallel`, the
/// triangles are first sorted into bands of rows by the rows they may reach (in parallel,
/// keeping their order within a band), then the bands are drawn on worker threads: the same
/// pixels and touched rectangle as the serial pass, in a fraction of its time.
///
/// With `backSide` +1 or -1 (HiddenSide's answer), on a picture with nothing drawn since
/// Begin, the triangles wholly beyond the near plane whose view-space corners a, b, c have
/// backSide * ((b - a) x (c - a)) . a above 0 (told from their screen corners, which turn
/// clockwise then) are left out, then shown hidden: each must be farther than the drawn depth
/// at every pixel it would take. When one is not, everything is cleared and drawn again with all
/// triangles, so the picture is always the one of all triangles, pixel for pixel.
void Triangles(RendererScene& scene, const Camera& camera, const TriangleSource& source,
               bool parallel, int backSide = 0);

/// The side, for Triangles, on which the triangles of `model` (seen by `camera`) are back faces
/// that its front faces hide: +1 or -1 when the model is a closed surface, wound the same way
/// throughout (every side of a triangle, its corners at the same positions, is met once
/// the other way round by one other triangle), and all of its bounds lie beyond the near plane;
/// otherwise 0. The model's analysis is kept in `scene` for the next frames.
int HiddenSide(RendererScene& scene, const Camera& camera, const QOBModel& model);

/// Appends to `runs` the parts of view-space segment a-b, in device pixels, that no face hides.
void TraceSegment(const RendererScene& scene, const Camera& camera, V3 a, V3 b,
                  std::vector<QLineF>& runs);

/// True when a point at `inverseDepth` on device pixel (x, y) is in front of, or on, the faces
/// there: it is hidden only when every face of its neighbourhood is clearly nearer.
bool Visible(const RendererScene& scene, double x, double y, double inverseDepth);

/// An antialiased line `width` device pixels wide, from `p` to `q` (device pixels).
void Line(RendererScene& scene, QPointF p, QPointF q, double width, std::uint32_t rgb);

/// A filled square `side` device pixels wide centred on `at`, framed one device pixel wide in
/// `frame`.
void Square(RendererScene& scene, QPointF at, double side, std::uint32_t rgb, std::uint32_t frame);

/// A line or a square mark to draw over the faces, as Line or Square draws it.
struct Stroke {
  enum Kind : std::uint8_t { kLine, kSquare };
  Kind kind = kLine;
  QPointF p, q;             ///< a line's ends; a square's centre is p
  double size = 0;          ///< a line's width, a square's side, device pixels
  std::uint32_t rgb = 0;    ///< its colour
  std::uint32_t frame = 0;  ///< a square's frame colour
};

/// Draws `strokes` in their order, each over those before it. With `parallel`, in bands of rows
/// on worker threads, each band drawing the strokes that reach it: the same pixels as one after
/// the other.
void Strokes(RendererScene& scene, const std::vector<Stroke>& strokes, bool parallel);

}  // namespace raster
}  // namespace hxdemo
