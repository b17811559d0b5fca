// Point arithmetic.
#include <platform/math/QOBMathPoint.h>

#include <cmath>

double QOBMathPoint::DistanceTo(const QOBMathPoint& o) const {
  const double dx = x - o.x, dy = y - o.y, dz = z - o.z;
  // The squares are summed unscaled, so finite points 1e200 apart give infinity: 1e400 exceeds a
  // double.
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
bool QOBMathPoint::IsFinite() const {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// A finite point can fail IsFinite once converted: 1e39 fits a double but not a float.
QOBMathPointf::QOBMathPointf(const QOBMathPoint& p)
    : x(static_cast<float>(p.x)), y(static_cast<float>(p.y)), z(static_cast<float>(p.z)) {}
bool QOBMathPointf::IsFinite() const {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

float QOBMathPoint2Df::DistanceTo(const QOBMathPoint2Df& o) const {
  const float dx = x - o.x, dy = y - o.y;
  // Differences of 3 and 4 pixels give 5.
  return std::sqrt(dx * dx + dy * dy);
}
bool QOBMathPoint2Df::IsFinite() const { return std::isfinite(x) && std::isfinite(y); }
