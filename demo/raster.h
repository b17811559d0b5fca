// The renderer's own rasteriser: the viewer's camera in view space, triangles shaded from their
// corners into a colour and inverse-depth buffer, lines and marks tested against that depth and
// drawn antialiased into the same picture. Private to the renderer (renderer.cpp).
//
// Every drawing call clips to the picture and widens the rectangle of pixels it touched, so
// that the next frame clears and copies only those.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidCtlRect.h>

#include <QImage>
#include <QLineF>
#include <QPointF>
#include <cmath>
#include <cstdint>
#include <vector>

class QOBVizViewer;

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
inline V3 Cross(V3 a, V3 b) {
  return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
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

  /// Sizes the buffers to `width` x `height` device pixels and clears what the last frame drew.
  /// False, with nothing to draw into, when the picture cannot be allocated.
  bool Begin(int newWidth, int newHeight);
};

namespace raster {

/// An opaque colour as a premultiplied pixel.
std::uint32_t Opaque(const QOBVidColor& c);

/// Fills view-space triangle `v` with the corner colours `shade` interpolated across it, where
/// it is nearer than what is drawn; the part nearer than the camera's near plane is cut away.
void Triangle(RendererScene& scene, const Camera& camera, const V3 (&v)[3],
              const Shade (&shade)[3]);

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

}  // namespace raster
}  // namespace hxdemo
