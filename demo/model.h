// The demo's model: an L-shaped bracket in millimetres, as points and edges, and the vertices
// the selection command puts its buttons on.
#pragma once

#include <platform/math/QOBMathPoint.h>

#include <utility>
#include <vector>

namespace hxdemo {

struct Model {
  std::vector<QOBMathPoint> points;
  std::vector<std::pair<int, int>> edges;  ///< indices into points
};

/// An L-profile 80 mm long and 60 mm high, 8 mm thick, extruded 40 mm, with two holes in the
/// base and one in the upright; centred on the origin, y up, the front face towards +z.
const Model& BracketModel();

/// Named vertices of the bracket, where the command anchors its buttons.
struct BracketVertices {
  static QOBMathPoint UprightTopOuter();  ///< top of the upright, outer front corner
  static QOBMathPoint UprightTopInner();  ///< top of the upright, inner front corner
  static QOBMathPoint BaseEndTop();       ///< end of the base, top front corner
  static QOBMathPoint BaseEndBottom();    ///< end of the base, bottom front corner
};

}  // namespace hxdemo
