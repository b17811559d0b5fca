// Edge indicators and leader end points.
#include <platform/viewer/QOBVizLayout_p.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qob_viz_layout {

QOBMathPoint2Df NearestBorderPoint(const QOBVidRect& rect, const QOBMathPoint2Df& point) {
  const float right = rect.x + rect.width, bottom = rect.y + rect.height;
  const float x = std::clamp(point.x, rect.x, right), y = std::clamp(point.y, rect.y, bottom);
  if (x != point.x || y != point.y) return QOBMathPoint2Df(x, y);  // outside: the clamp is on it
  // Inside: the nearest of the four edges.
  const float toLeft = x - rect.x, toRight = right - x, toTop = y - rect.y, toBottom = bottom - y;
  const float nearest = std::min({toLeft, toRight, toTop, toBottom});
  if (nearest == toLeft) return QOBMathPoint2Df(rect.x, y);
  if (nearest == toRight) return QOBMathPoint2Df(right, y);
  if (nearest == toTop) return QOBMathPoint2Df(x, rect.y);
  return QOBMathPoint2Df(x, bottom);
}

namespace {
// The largest t >= 0 with lo <= centre + t * d <= hi on one axis (infinite when d is 0).
double Reach(double centre, double d, double lo, double hi) {
  if (d > 0.0) return (hi - centre) / d;
  if (d < 0.0) return (lo - centre) / d;
  return std::numeric_limits<double>::infinity();
}

// Where the ray from (x, y), inside the viewport, in direction (dx, dy) leaves it.
QOBMathPoint2Df Leave(double x, double y, double dx, double dy, int width, int height) {
  double out = std::min(Reach(x, dx, 0.0, width), Reach(y, dy, 0.0, height));
  if (!std::isfinite(out)) out = 0.0;
  return QOBMathPoint2Df(
      static_cast<float>(std::clamp(x + out * dx, 0.0, static_cast<double>(width))),
      static_cast<float>(std::clamp(y + out * dy, 0.0, static_cast<double>(height))));
}
}  // namespace

void PlaceIndicator(const QOBMathPoint2Df& direction, const QOBMathPoint2Df& size, int width,
                    int height, QOBVidRect& rect, QOBMathPoint2Df& tip) {
  const double cx = width / 2.0, cy = height / 2.0;
  const double dx = direction.x, dy = direction.y;
  const double w = std::max(0.0f, size.x), h = std::max(0.0f, size.y);
  const double inset = kIndicatorInset;

  // The tip: where the ray from the centre leaves the viewport.
  tip = Leave(cx, cy, dx, dy, width, height);

  // The rectangle's centre: on the ray, inside the box that keeps the rectangle inset.
  const double loX = w / 2 + inset, hiX = width - w / 2 - inset;
  const double loY = h / 2 + inset, hiY = height - h / 2 - inset;
  const bool fitsX = loX <= hiX, fitsY = loY <= hiY;
  // An axis the rectangle does not fit does not bound the ray.
  double t = std::numeric_limits<double>::infinity();
  if (fitsX) t = Reach(cx, dx, loX, hiX);
  if (fitsY) t = std::min(t, Reach(cy, dy, loY, hiY));
  if (!std::isfinite(t)) t = 0.0;
  const double x = fitsX ? cx + t * dx : cx, y = fitsY ? cy + t * dy : cy;
  rect = QOBVidRect{static_cast<float>(x - w / 2), static_cast<float>(y - h / 2),
                    static_cast<float>(w), static_cast<float>(h)};
}

QOBMathPoint2Df IndicatorTip(const QOBVidRect& rect, const QOBMathPoint2Df& direction, int width,
                             int height) {
  const double x = std::clamp(rect.x + rect.width / 2.0, 0.0, static_cast<double>(width));
  const double y = std::clamp(rect.y + rect.height / 2.0, 0.0, static_cast<double>(height));
  return Leave(x, y, direction.x, direction.y, width, height);
}

}  // namespace qob_viz_layout
