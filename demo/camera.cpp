// The cameras: the bracket's start view, and a view that fits a model's bounding sphere in the
// narrower field of view.
#include "camera.h"

#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cmath>

namespace hxdemo {

namespace {

// The centre of the model's bounding box and the radius of the sphere around it.
void Bounds(const Model& model, QOBMathPoint& centre, double& radius) {
  if (model.points.empty()) {
    centre = QOBMathPoint(0.0, 0.0, 0.0);
    radius = 1.0;
    return;
  }
  QOBMathPoint lo = model.points.front(), hi = lo;
  for (const QOBMathPoint& p : model.points) {
    lo = QOBMathPoint(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = QOBMathPoint(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  centre = QOBMathPoint((lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0, (lo.z + hi.z) / 2.0);
  radius = 0.0;
  for (const QOBMathPoint& p : model.points) radius = std::max(radius, centre.DistanceTo(p));
  if (!(radius > 0.0) || !std::isfinite(radius)) radius = 1.0;
}

// The camera on `centre` from `distance` along the direction `d` (any length).
CameraSetup LookingAt(const QOBMathPoint& centre, const QOBMathPoint& d, double distance,
                      const QOBMathPoint& up, double fieldOfView) {
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return CameraSetup{
      QOBMathPoint(centre.x + d.x / length * distance, centre.y + d.y / length * distance,
                   centre.z + d.z / length * distance),
      centre, up, fieldOfView};
}

// Distance from the centre at which a sphere of `radius` fits the narrower field of view.
double FitDistance(double radius, double fovDegrees, double aspect) {
  const double half = fovDegrees * std::acos(-1.0) / 360.0;
  const double narrow = std::min(half, std::atan(std::tan(half) * std::min(aspect, 1.0)));
  return 1.1 * radius / std::sin(narrow);
}

}  // namespace

CameraSetup InitialCamera() {
  return CameraSetup{QOBMathPoint(110.0, 95.0, 230.0), QOBMathPoint(0.0, 0.0, 0.0),
                     QOBMathPoint(0.0, 1.0, 0.0), 45.0};
}

CameraSetup ResetCamera(const Model& model) {
  const CameraSetup initial = InitialCamera();
  if (model.source == kBuiltInModel) return initial;
  QOBMathPoint centre;
  double radius = 1.0;
  Bounds(model, centre, radius);
  // The bracket's view direction: its target is the origin.
  return LookingAt(centre, initial.eye, FitDistance(radius, initial.fieldOfView, 4.0 / 3.0),
                   initial.up, initial.fieldOfView);
}

CameraSetup FitCamera(const Model& model, const QOBVizViewer& viewer) {
  QOBMathPoint centre;
  double radius = 1.0;
  Bounds(model, centre, radius);
  const QOBMathPoint& eye = viewer.GetEye();
  const QOBMathPoint& target = viewer.GetTarget();
  const double aspect =
      static_cast<double>(viewer.GetViewportWidth()) / std::max(1, viewer.GetViewportHeight());
  return LookingAt(centre, QOBMathPoint(eye.x - target.x, eye.y - target.y, eye.z - target.z),
                   FitDistance(radius, viewer.GetFieldOfView(), aspect), viewer.GetUp(),
                   viewer.GetFieldOfView());
}

Action CameraAction(const CameraSetup& s) {
  Action action;
  action.kind = ActionKind::Camera;
  action.camera = {s.eye.x,    s.eye.y, s.eye.z, s.target.x, s.target.y,
                   s.target.z, s.up.x,  s.up.y,  s.up.z,     s.fieldOfView};
  return action;
}

}  // namespace hxdemo
