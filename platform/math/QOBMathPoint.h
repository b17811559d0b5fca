// Points: 3-D model points in doubles and floats, 2-D widget-plane points in floats.
#pragma once

#include <platform/QOBPlatformExport.h>

class QOB_PLATFORM_EXPORT QOBMathPoint {
 public:
  QOBMathPoint() = default;
  QOBMathPoint(double px, double py, double pz) : x(px), y(py), z(pz) {}
  /// Euclidean distance; NaN when a coordinate is NaN.
  double DistanceTo(const QOBMathPoint& other) const;
  /// True when every coordinate is a finite number.
  bool IsFinite() const;

  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

class QOB_PLATFORM_EXPORT QOBMathPointf {
 public:
  QOBMathPointf() = default;
  QOBMathPointf(float px, float py, float pz) : x(px), y(py), z(pz) {}
  /// Each coordinate converted to float (out-of-range values become infinities).
  explicit QOBMathPointf(const QOBMathPoint& point);
  bool IsFinite() const;

  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

class QOB_PLATFORM_EXPORT QOBMathPoint2Df {
 public:
  QOBMathPoint2Df() = default;
  QOBMathPoint2Df(float px, float py) : x(px), y(py) {}
  /// Euclidean distance; NaN when a coordinate is NaN.
  float DistanceTo(const QOBMathPoint2Df& other) const;
  bool IsFinite() const;

  float x = 0.0f;
  float y = 0.0f;
};
