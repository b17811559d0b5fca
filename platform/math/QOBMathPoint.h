// Points: 3-D model points in doubles and floats, 2-D widget-plane points in floats.
#pragma once

#include <platform/QOBPlatformExport.h>

/// A 3-D model point in doubles; the origin by default.
class QOB_PLATFORM_EXPORT QOBMathPoint {
 public:
  /// The origin.
  QOBMathPoint() = default;
  /// The point (px, py, pz), stored as given.
  QOBMathPoint(double px, double py, double pz) : x(px), y(py), z(pz) {}
  /// Euclidean distance; NaN when a coordinate is NaN.
  double DistanceTo(const QOBMathPoint& other) const;
  /// True when every coordinate is a finite number.
  bool IsFinite() const;

  double x = 0.0;  ///< model units
  double y = 0.0;  ///< model units
  double z = 0.0;  ///< model units
};

/// A 3-D model point in floats, as the viewpoint synchronisation keeps anchors.
class QOB_PLATFORM_EXPORT QOBMathPointf {
 public:
  /// The origin.
  QOBMathPointf() = default;
  /// The point (px, py, pz), stored as given.
  QOBMathPointf(float px, float py, float pz) : x(px), y(py), z(pz) {}
  /// Each coordinate converted to float (out-of-range values become infinities).
  explicit QOBMathPointf(const QOBMathPoint& point);
  /// True when every coordinate is a finite number.
  bool IsFinite() const;

  float x = 0.0f;  ///< model units
  float y = 0.0f;  ///< model units
  float z = 0.0f;  ///< model units
};

/// A 2-D point or size in the widget plane, in pixels (x right, y down); (0, 0) by default.
class QOB_PLATFORM_EXPORT QOBMathPoint2Df {
 public:
  /// (0, 0).
  QOBMathPoint2Df() = default;
  /// (px, py), stored as given.
  QOBMathPoint2Df(float px, float py) : x(px), y(py) {}
  /// Euclidean distance; NaN when a coordinate is NaN.
  float DistanceTo(const QOBMathPoint2Df& other) const;
  /// True when both coordinates are finite numbers.
  bool IsFinite() const;

  float x = 0.0f;  ///< pixels, or a width
  float y = 0.0f;  ///< pixels, or a height
};
