// The demo's cameras: where the view starts on the bracket or on an opened model, the fit to the
// model, and the `camera` action that sets one.
#pragma once

#include <platform/math/QOBMathPoint.h>

#include "model.h"
#include "scenario.h"

class QOBVizViewer;

namespace hxdemo {

/// A camera: eye, target, up and vertical field of view in degrees.
struct CameraSetup {
  QOBMathPoint eye, target, up;
  double fieldOfView;
};
/// Where the camera starts on the bracket: in front of it, to the right and above.
CameraSetup InitialCamera();
/// The start camera for `model`: the bracket's own, otherwise the same direction, at a distance
/// that shows the whole model.
CameraSetup ResetCamera(const Model& model);
/// The current camera moved along its view direction so that `model` fills the view.
CameraSetup FitCamera(const Model& model, const QOBVizViewer& viewer);
/// A `camera` action that sets `setup`.
Action CameraAction(const CameraSetup& setup);

}  // namespace hxdemo
