// Picking: the viewer's ray through a viewport point, the scene's nearest hit, and the picker's
// faces, edges and vertices under the pointer, with what hides them and what it refuses.
#include <gtest/gtest.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct CameraCase {
  QOBMathPoint eye, target, up;
  double fov;
  int width, height;
};

// Project(RayThrough(p) at any depth) gives p back, for cameras looking every way and points
// inside and outside the viewport.
TEST(VizViewerRayThrough, ProjectsBackToThePointAtEveryDepth) {
  const CameraCase cameras[] = {
      {{0, 0, 1000}, {0, 0, 0}, {0, 1, 0}, 45, 800, 600},
      {{300, -200, 150}, {10, 20, 30}, {0, 0, 1}, 60, 1024, 768},
      {{-5, 7, -3}, {2, 1, 4}, {1, 1, 0}, 20, 333, 777},
      {{0, 1e4, 0}, {0, 0, 0}, {1, 0, 0}, 120, 1920, 1080},
  };
  const QOBMathPoint2Df points[] = {{0, 0},       {400, 300}, {799.5f, 0.25f},    {17, 590},
                                    {-120, 1500}, {3, 3},     {250.75f, 100.125f}};
  for (const CameraCase& c : cameras) {
    QOBVizViewer viewer(c.width, c.height);
    ASSERT_EQ(viewer.SetCamera(c.eye, c.target, c.up, c.fov), S_OK);
    const double distance = std::sqrt((c.target.x - c.eye.x) * (c.target.x - c.eye.x) +
                                      (c.target.y - c.eye.y) * (c.target.y - c.eye.y) +
                                      (c.target.z - c.eye.z) * (c.target.z - c.eye.z));
    for (const QOBMathPoint2Df& p : points) {
      QOBMathPoint origin, direction;
      ASSERT_TRUE(viewer.RayThrough(p, origin, direction));
      EXPECT_EQ(origin.x, c.eye.x);
      EXPECT_EQ(origin.y, c.eye.y);
      EXPECT_EQ(origin.z, c.eye.z);
      const double length = std::sqrt(direction.x * direction.x + direction.y * direction.y +
                                      direction.z * direction.z);
      EXPECT_NEAR(length, 1.0, 1e-12);
      for (const double depth : {0.01, 0.5, 1.0, 3.0}) {
        const double t = depth * distance;
        QOBMathPoint2Df back;
        ASSERT_TRUE(
            viewer.Project(QOBMathPoint(origin.x + direction.x * t, origin.y + direction.y * t,
                                        origin.z + direction.z * t),
                           back));
        EXPECT_NEAR(back.x, p.x, 1e-3) << "at depth " << depth;
        EXPECT_NEAR(back.y, p.y, 1e-3) << "at depth " << depth;
      }
    }
  }
}

TEST(VizViewerRayThrough, RefusesAPointNotFiniteAndLeavesTheOutputs) {
  const QOBVizViewer viewer;
  for (const QOBMathPoint2Df& p :
       {QOBMathPoint2Df(std::nanf(""), 1), QOBMathPoint2Df(1, INFINITY)}) {
    QOBMathPoint origin(7, 8, 9), direction(1, 2, 3);
    EXPECT_FALSE(viewer.RayThrough(p, origin, direction));
    EXPECT_EQ(origin.x, 7);
    EXPECT_EQ(direction.z, 3);
  }
}

// Two unit squares facing +z, one at z = 0 (triangles 0, 1), one at z = -10 (2, 3).
QOBVizScene* TwoSquares() {
  const std::vector<float> xyz = {0, 0, 0,   1, 0, 0,   1, 1, 0,   0, 1, 0,
                                  0, 0, -10, 1, 0, -10, 1, 1, -10, 0, 1, -10};
  const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  auto* scene = new QOBVizScene;
  EXPECT_EQ(scene->Build(xyz.data(), 8, indices.data(), 4), S_OK);
  return scene;
}

TEST(VizSceneIntersect, FindsTheNearestTriangleWithItsDistanceAndPoint) {
  QOBVizScene* scene = TwoSquares();
  struct Case {
    QOBMathPoint origin, direction;
    double maxDistance;
    bool hits;
    std::uint32_t triangle;
    double distance;
  };
  const Case cases[] = {
      {{0.75, 0.25, 5}, {0, 0, -1}, kInf, true, 0, 5},      // front square, first triangle
      {{0.25, 0.75, 5}, {0, 0, -2}, kInf, true, 1, 5},      // second triangle; any length
      {{0.25, 0.75, -5}, {0, 0, 1}, kInf, true, 1, 5},      // from behind: either side
      {{0.75, 0.25, -5}, {0, 0, -1}, kInf, true, 2, 5},     // past the front square
      {{0.75, 0.25, 5}, {0, 0, -1}, 4.9, false, 0, 0},      // short of it
      {{0.75, 0.25, 5}, {0, 0, -1}, 5.1, true, 0, 5},       // just reaches it
      {{2, 2, 5}, {0, 0, -1}, kInf, false, 0, 0},           // beside both
      {{0.75, 0.25, 5}, {0, 0, 1}, kInf, false, 0, 0},      // away from both
      {{0.75, 0.25, 5}, {0, 0, 0}, kInf, false, 0, 0},      // no direction
      {{kNaN, 0.25, 5}, {0, 0, -1}, kInf, false, 0, 0},     // origin not finite
      {{0.75, 0.25, 5}, {0, kInf, -1}, kInf, false, 0, 0},  // direction not finite
      {{0.75, 0.25, 5}, {0, 0, -1}, kNaN, false, 0, 0},     // bound not a number
      {{0.75, 0.25, 5}, {0, 0, -1}, 0, false, 0, 0},        // no room
      {{0.75, 0.25, 5}, {0, 0, -1}, -3, false, 0, 0},
  };
  for (const Case& c : cases) {
    QOBVizSceneHit hit;
    hit.triangle = 99;
    const bool hits = scene->Intersect(c.origin, c.direction, c.maxDistance, hit);
    ASSERT_EQ(hits, c.hits) << c.origin.x << " " << c.origin.z << " max " << c.maxDistance;
    if (!hits) {
      EXPECT_EQ(hit.triangle, 99u);
      continue;
    }
    EXPECT_EQ(hit.triangle, c.triangle);
    EXPECT_NEAR(hit.distance, c.distance, 1e-5);
    const double length = std::sqrt(c.direction.x * c.direction.x + c.direction.y * c.direction.y +
                                    c.direction.z * c.direction.z);
    EXPECT_NEAR(hit.point.x, c.origin.x + c.direction.x / length * c.distance, 1e-5);
    EXPECT_NEAR(hit.point.y, c.origin.y + c.direction.y / length * c.distance, 1e-5);
    EXPECT_NEAR(hit.point.z, c.origin.z + c.direction.z / length * c.distance, 1e-5);
  }
  scene->Release();
}

TEST(VizSceneIntersect, AnEmptySceneHitsNothing) {
  for (const bool built : {false, true}) {
    auto* scene = new QOBVizScene;
    if (built) {
      ASSERT_EQ(scene->Build(nullptr, 0, nullptr, 0), S_OK);
    }
    QOBVizSceneHit hit;
    EXPECT_FALSE(scene->Intersect(QOBMathPoint(0, 0, 5), QOBMathPoint(0, 0, -1), kInf, hit));
    scene->Release();
  }
}

}  // namespace
