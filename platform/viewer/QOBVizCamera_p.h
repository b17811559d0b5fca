// The viewer's camera mathematics (private): vectors in doubles, the camera basis and the focal
// length, shared by the viewer's projection and the picker, so that both project alike.
#pragma once

#include <platform/math/QOBMathPoint.h>

#include <cmath>
#include <numbers>

namespace qob_viz {

struct V3 {
  double x, y, z;
};
inline V3 From(const QOBMathPoint& p) { return {p.x, p.y, p.z}; }
inline V3 From(const double a[3]) { return {a[0], a[1], a[2]}; }
inline QOBMathPoint To(const V3& v) { return QOBMathPoint(v.x, v.y, v.z); }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(V3 a) { return std::sqrt(Dot(a, a)); }
inline bool Finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
inline double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

/// Sine of the smallest angle between the up direction and the view direction.
inline constexpr double kParallel = 1e-9;
/// A point is in front of the eye when its depth exceeds this share of the eye-target distance.
inline constexpr double kNearShare = 1e-9;

/// A camera's unit axes: right, up (square to the view) and forward (towards the target).
struct Basis {
  V3 right, up, forward;
};
/// The basis of a camera, or false when the values make no camera (a value not finite, eye on
/// the target, up along the view, field of view outside (0, 180) degrees).
inline bool MakeBasis(const QOBMathPoint& eye, const QOBMathPoint& target, const QOBMathPoint& up,
                      double fovDegrees, Basis& out) {
  if (!eye.IsFinite() || !target.IsFinite() || !up.IsFinite()) return false;
  if (!std::isfinite(fovDegrees) || !(fovDegrees > 0.0) || !(fovDegrees < 180.0)) return false;
  const V3 view = From(target) - From(eye);
  const double distance = Length(view);
  const double upLength = Length(From(up));
  if (!std::isfinite(distance) || !(distance > 0.0)) return false;
  if (!std::isfinite(upLength) || !(upLength > 0.0)) return false;
  const V3 forward = view * (1.0 / distance);
  const V3 side = Cross(forward, From(up) * (1.0 / upLength));
  const double sine = Length(side);
  if (!(sine > kParallel) || !Finite(forward)) return false;
  out.forward = forward;
  out.right = side * (1.0 / sine);
  out.up = Cross(out.right, forward);
  return true;
}

/// Pixels from the eye's axis to the viewport's top edge, per unit of depth times the depth:
/// half the viewport's height over the tangent of half the vertical field of view.
inline double FocalLength(int viewportHeight, double fovDegrees) {
  return (viewportHeight / 2.0) / std::tan(Radians(fovDegrees) / 2.0);
}

}  // namespace qob_viz
