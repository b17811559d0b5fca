// The bracket: an extruded L-profile plus three round holes drawn as polygons.
#include "model.h"

#include <cmath>
#include <numbers>

namespace hxdemo {

namespace {

// The bracket is modelled from its corner at the origin, then shifted so its box is centred.
constexpr double kLength = 80.0, kHeight = 60.0, kThickness = 8.0, kDepth = 40.0;
const QOBMathPoint kShift(-kLength / 2.0, -kHeight / 2.0, -kDepth / 2.0);

QOBMathPoint At(double x, double y, double z) {
  return QOBMathPoint(x + kShift.x, y + kShift.y, z + kShift.z);
}

int Add(Model& model, const QOBMathPoint& p) {
  model.points.push_back(p);
  return static_cast<int>(model.points.size()) - 1;
}

// A hole's rim as a closed polygon around `centre`, in the plane spanned by axes u and v.
void AddRim(Model& model, const QOBMathPoint& centre, double radius, int u, int v) {
  constexpr int kSegments = 12;
  const int first = static_cast<int>(model.points.size());
  for (int i = 0; i < kSegments; ++i) {
    const double angle = 2.0 * std::numbers::pi * i / kSegments;
    double offset[3] = {0.0, 0.0, 0.0};
    offset[u] = radius * std::cos(angle);
    offset[v] = radius * std::sin(angle);
    Add(model, QOBMathPoint(centre.x + offset[0], centre.y + offset[1], centre.z + offset[2]));
  }
  for (int i = 0; i < kSegments; ++i)
    model.edges.emplace_back(first + i, first + (i + 1) % kSegments);
}

Model Build() {
  Model model;
  // The L-profile in the x-y plane, counter-clockwise from the outer corner.
  const double profile[6][2] = {{0.0, 0.0},
                                {kLength, 0.0},
                                {kLength, kThickness},
                                {kThickness, kThickness},
                                {kThickness, kHeight},
                                {0.0, kHeight}};
  int back[6], front[6];
  for (int i = 0; i < 6; ++i) back[i] = Add(model, At(profile[i][0], profile[i][1], 0.0));
  for (int i = 0; i < 6; ++i) front[i] = Add(model, At(profile[i][0], profile[i][1], kDepth));
  for (int i = 0; i < 6; ++i) {
    model.edges.emplace_back(back[i], back[(i + 1) % 6]);
    model.edges.emplace_back(front[i], front[(i + 1) % 6]);
    model.edges.emplace_back(back[i], front[i]);
  }
  // Two holes through the base (rims on its top face), one through the upright.
  AddRim(model, At(44.0, kThickness, kDepth / 2.0), 5.0, 0, 2);
  AddRim(model, At(66.0, kThickness, kDepth / 2.0), 5.0, 0, 2);
  AddRim(model, At(kThickness, 40.0, kDepth / 2.0), 6.0, 1, 2);
  return model;
}

}  // namespace

const Model& BracketModel() {
  static const Model model = Build();
  return model;
}

QOBMathPoint BracketVertices::UprightTopOuter() { return At(0.0, kHeight, kDepth); }
QOBMathPoint BracketVertices::UprightTopInner() { return At(kThickness, kHeight, kDepth); }
QOBMathPoint BracketVertices::BaseEndTop() { return At(kLength, kThickness, kDepth); }
QOBMathPoint BracketVertices::BaseEndBottom() { return At(kLength, 0.0, kDepth); }

}  // namespace hxdemo
