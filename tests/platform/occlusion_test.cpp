// Viewer occlusion: an Embree scene of triangles hides anchors, with hysteresis.
#include <gtest/gtest.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// A box from -half to +half on each axis, as 12 triangles.
struct Mesh {
  // Three floats for a point, one point after the other; indices holds three point numbers for a
  // triangle.
  std::vector<float> xyz;
  std::vector<std::uint32_t> indices;
};
Mesh Box(float hx, float hy, float hz) {
  Mesh m;
  for (int i = 0; i < 8; ++i) {
    // The bits of the corner number choose the signs: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 is binary 101, so it lies at +hx, -hy, +hz. The faces below rely on this numbering.
    m.xyz.push_back((i & 1) != 0 ? hx : -hx);
    m.xyz.push_back((i & 2) != 0 ? hy : -hy);
    m.xyz.push_back((i & 4) != 0 ? hz : -hz);
  }
  // The corners of a face go round its edge, so q[0] to q[2] is a diagonal: {0, 1, 3, 2} splits
  // into 0, 1, 3 and 0, 3, 2. Opposite faces run the same way round, so one of the two points
  // inward.
  const std::uint32_t quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  for (const auto& q : quads)
    for (std::uint32_t i : {q[0], q[1], q[2], q[0], q[2], q[3]}) m.indices.push_back(i);
  return m;
}

QOBVizScene* BoxScene() {
  const Mesh m = Box(50, 50, 10);  // a plate facing +z, 20 thick
  auto* scene = new QOBVizScene;
  // An EXPECT, because ASSERT returns without a value and can't be used in a function that returns
  // one. The caller receives the scene with its creation reference and has to release it.
  EXPECT_EQ(scene->Build(m.xyz.data(), 8, m.indices.data(), 12), S_OK);
  return scene;
}

QOBVidLay2DSyncToViewpointConstraints Anchored(const QOBMathPoint& p) {
  QOBVidLay2DSyncToViewpointConstraints c;
  c.SetAnchorPoint(QOBMathPointf(p));
  return c;
}

class Occlusion : public ::testing::Test {
 protected:
  void SetUp() override {
    QOBVizScene* scene = BoxScene();
    ASSERT_EQ(viewer.SetOcclusionScene(scene), S_OK);
    scene->Release();  // the viewer's reference keeps it
    widget.SetDimension(QOBMathPoint2Df(40, 20));
  }
  void Look(const QOBMathPoint& eye, const QOBMathPoint& target = QOBMathPoint(0, 0, 0)) {
    // ASSERT in a helper leaves only the helper; the test itself goes on after a failure.
    ASSERT_EQ(viewer.SetCamera(eye, target, QOBMathPoint(0, 1, 0), 45), S_OK);
  }
  QOBVizViewer viewer;
  // Members are destroyed in reverse order, so the widget ends while the viewer still exists.
  QOBVidModelWidget widget{nullptr, "W"};
};

TEST_F(Occlusion, AnchorsInFrontBehindAndOnTheMeshFromSeveralEyes) {
  struct Case {
    const char* name;
    QOBMathPoint eye, anchor;
    QOBVizPlacementStatus status;
  };
  const QOBMathPoint front(0, 0, 1000), back(0, 0, -1000), right(1000, 0, 0), diagonal(700, 0, 700);
  // An anchor on a face must not be hidden by that face, but one on the far face must be. Beside
  // the plate, the ray from z = 1000 to (120, 0, -20) crosses the front plane at x = 116.5, well
  // outside 50, and is clear although the anchor lies behind the plane.
  const Case cases[] = {
      {"front: in front of the plate", front, {0, 0, 20}, QOBVizPlaced},
      {"front: behind the plate", front, {0, 0, -20}, QOBVizOccluded},
      {"front: on the front face", front, {0, 0, 10}, QOBVizPlaced},
      {"front: on the front face, off centre", front, {30, 20, 10}, QOBVizPlaced},
      {"front: on the back face", front, {0, 0, -10}, QOBVizOccluded},
      {"front: beside the plate, behind its plane", front, {120, 0, -20}, QOBVizPlaced},
      {"back: in front of the plate", back, {0, 0, 20}, QOBVizOccluded},
      {"back: behind the plate", back, {0, 0, -20}, QOBVizPlaced},
      {"back: on the back face", back, {0, 0, -10}, QOBVizPlaced},
      {"right: on the right face", right, {50, 0, 0}, QOBVizPlaced},
      {"right: on the left face", right, {-50, 0, 0}, QOBVizOccluded},
      {"right: behind the plate, seen past its edge", right, {0, 0, -20}, QOBVizPlaced},
      {"diagonal: on the front face", diagonal, {0, 0, 10}, QOBVizPlaced},
      {"diagonal: on the back face", diagonal, {0, 0, -10}, QOBVizOccluded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Switching off drops the state remembered from the previous row, which could otherwise hold
    // over into this one.
    viewer.SetOcclusionMode(QOBVizOcclusionOff);
    Look(c.eye);
    QOBVidAddWidgetSyncWithViewpoint(&widget, Anchored(c.anchor), &viewer);
    EXPECT_EQ(viewer.GetPlacement(&widget).status, QOBVizPlaced);  // off: as before
    ASSERT_EQ(viewer.SetOcclusionMode(QOBVizOcclusionDim), S_OK);
    EXPECT_EQ(viewer.GetPlacement(&widget).status, c.status);
  }
}

TEST_F(Occlusion, EachModeDecidesLookAndInput) {
  struct Case {
    QOBVizOcclusionMode mode;
    QOBVizPlacementStatus status;
    QOBVizLook look;
    bool hittable;
  };
  const Case cases[] = {
      {QOBVizOcclusionOff, QOBVizPlaced, QOBVizLookNormal, true},
      {QOBVizOcclusionHide, QOBVizOccluded, QOBVizLookHidden, false},
      {QOBVizOcclusionDim, QOBVizOccluded, QOBVizLookDimmed, true},
      {QOBVizOcclusionDimInert, QOBVizOccluded, QOBVizLookDimmed, false},
  };
  QOBVidAddWidgetSyncWithViewpoint(&widget, Anchored({0, 0, -20}), &viewer);
  // Taken as the reference position: dimming must leave the rectangle where it was.
  const QOBVidRect placed = viewer.GetPlacement(&widget).rect;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    viewer.SetOcclusionMode(c.mode);
    const QOBVizPlacement p = viewer.GetPlacement(&widget);
    EXPECT_EQ(p.status, c.status);
    // The three modes that are on agree on the status and differ only in look and input, so a
    // caller that reacts to the status alone can't tell them apart.
    EXPECT_EQ(p.look, c.look);
    EXPECT_EQ(p.hittable, c.hittable);
    if (c.look != QOBVizLookHidden) {
      EXPECT_EQ(p.rect.x, placed.x);
      EXPECT_EQ(p.rect.width, 40.0f);
      EXPECT_TRUE(p.hasLeader);
    }
  }
  // Setting the mode already in force answers S_FALSE; a value outside the modes is refused and
  // leaves the old one.
  EXPECT_EQ(viewer.SetOcclusionMode(QOBVizOcclusionDimInert), S_FALSE);
  EXPECT_EQ(viewer.SetOcclusionMode(static_cast<QOBVizOcclusionMode>(4)), E_FAIL);
  EXPECT_EQ(viewer.GetOcclusionMode(), QOBVizOcclusionDimInert);
}

// The anchor lies far behind the plate's right edge; moving the eye sideways slides its
// projection across the edge's. `d` is the anchor's distance in pixels right of the edge.
TEST_F(Occlusion, ASilhouetteKeepsThePreviousStateWithinTheBandBothWays) {
  // The focal length in pixels, from half of a viewport height of 600 and half of the 45 degree
  // view angle: 300 / 0.4142 is about 724.
  const double focal = 300.0 / std::tan(22.5 * std::numbers::pi / 180.0);
  const QOBMathPoint anchor(80, 0, -500);
  const double edgeDepth = 990, anchorDepth = 1500;  // from eyes at z = 1000
  // Solves d = focal * ((80 - x) / 1500 - (50 - x) / 990) for the eye's x. For d = 0 that gives
  // about -8.24, and each pixel moves the eye by about 4.02 units.
  auto eyeFor = [&](double d) {
    return (d / focal - anchor.x / anchorDepth + 50.0 / edgeDepth) /
           (1.0 / edgeDepth - 1.0 / anchorDepth);
  };
  auto at = [&](double d) {
    const double x = eyeFor(d);
    // The target moves along with the eye, so the view stays parallel to z and the two depths stay
    // 990 and 1500.
    Look(QOBMathPoint(x, 0, 1000), QOBMathPoint(x, 0, 0));
    return viewer.GetPlacement(&widget).status;
  };
  QOBVidAddWidgetSyncWithViewpoint(&widget, Anchored(anchor), &viewer);
  viewer.SetOcclusionMode(QOBVizOcclusionDim);
  struct Step {
    double d;
    QOBVizPlacementStatus status;
  };
  // The order matters, since a step starts from the state the one before left. The same -1 is
  // placed when coming from the clear side and occluded when coming from the blocked side.
  const Step path[] = {
      {10, QOBVizPlaced},   {1, QOBVizPlaced},
      {-1, QOBVizPlaced},    // hidden by a pixel: the ray 2 pixels right is clear, so it holds
      {-3, QOBVizOccluded},  // every ray blocked
      {-1, QOBVizOccluded}, {1, QOBVizOccluded},  // clear by a pixel: 2 pixels left is blocked
      {3, QOBVizPlaced},    {-10, QOBVizOccluded},
  };
  for (const Step& step : path) {
    SCOPED_TRACE(step.d);
    EXPECT_EQ(at(step.d), step.status);
  }
  // Without a previous state the ray to the anchor decides.
  at(-1);
  // A change of mode forgets the previous state.
  viewer.SetOcclusionMode(QOBVizOcclusionHide);
  EXPECT_EQ(viewer.GetPlacement(&widget).status, QOBVizOccluded);
  // One pixel clear, yet still occluded: the state from -1 holds because the ray 2 pixels left is
  // blocked. The next change of mode drops it, and the clear ray to the anchor then decides.
  at(1);
  EXPECT_EQ(viewer.GetPlacement(&widget).status, QOBVizOccluded);
  viewer.SetOcclusionMode(QOBVizOcclusionDim);
  EXPECT_EQ(viewer.GetPlacement(&widget).status, QOBVizPlaced);
}

TEST_F(Occlusion, TheSceneIsHeldAndCanBeReplacedOrDropped) {
  viewer.SetOcclusionMode(QOBVizOcclusionHide);
  QOBVidAddWidgetSyncWithViewpoint(&widget, Anchored({0, 0, -20}), &viewer);
  EXPECT_EQ(viewer.GetPlacement(&widget).status, QOBVizOccluded);
  // Borrowed: the test does not release it.
  QOBVizScene* held = viewer.GetOcclusionScene();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(viewer.SetOcclusionScene(held), S_FALSE);
  auto* empty = new QOBVizScene;
  // Null arrays are accepted when both counts are zero. The result is a valid scene that hides
  // nothing.
  EXPECT_EQ(empty->Build(nullptr, 0, nullptr, 0), S_OK);
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(viewer.SetOcclusionScene(empty), S_OK);
  EXPECT_EQ(viewer.GetPlacement(&widget).status, QOBVizPlaced);
  // A second viewer shares the scene; the host lets its own reference go.
  QOBVizViewer other;
  QOBVizScene* box = BoxScene();
  other.SetOcclusionScene(box);
  viewer.SetOcclusionScene(box);
  // The two viewers now hold the only references to the box.
  box->Release();
  empty->Release();
  EXPECT_EQ(viewer.GetPlacement(&widget).status, QOBVizOccluded);
  EXPECT_EQ(viewer.SetOcclusionScene(nullptr), S_OK);
  EXPECT_EQ(viewer.GetPlacement(&widget).status, QOBVizPlaced);
  // The first viewer has let go, but the second one's reference still keeps the scene with its
  // triangles.
  EXPECT_EQ(other.GetOcclusionScene()->GetTriangleCount(), 12u);
}

TEST(OcclusionScene, BuildRefusesBadInputAndBuildsOnce) {
  const Mesh m = Box(1, 1, 1);
  std::vector<float> nan = m.xyz;
  // Element 4 is the y of point 1.
  nan[4] = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::uint32_t> far = m.indices;
  // The eight points are numbered 0 to 7, so 8 is the first index out of range.
  far[7] = 8;
  struct Case {
    const char* name;
    const float* xyz;
    std::size_t vertices;
    const std::uint32_t* indices;
    std::size_t triangles;
  };
  const Case cases[] = {
      {"null points", nullptr, 8, m.indices.data(), 12},
      {"null indices", m.xyz.data(), 8, nullptr, 12},
      {"a coordinate not finite", nan.data(), 8, m.indices.data(), 12},
      {"an index past the points", m.xyz.data(), 8, far.data(), 12},
      {"more points than the engine counts", m.xyz.data(), std::size_t{1} << 40, m.indices.data(),
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QOBVizScene scene;
    EXPECT_EQ(scene.Build(c.xyz, c.vertices, c.indices, c.triangles), E_FAIL);
    EXPECT_TRUE(scene.IsEmpty());
    // This ray runs straight through the box, so only an empty scene can leave it clear.
    EXPECT_FALSE(scene.Blocks(QOBMathPoint(0, 0, 5), QOBMathPoint(0, 0, -5), 1.0));
    // A refused build leaves the scene buildable.
    EXPECT_EQ(scene.Build(m.xyz.data(), 8, m.indices.data(), 12), S_OK);
  }
  QOBVizScene scene;
  ASSERT_EQ(scene.Build(m.xyz.data(), 8, m.indices.data(), 12), S_OK);
  // A scene is built once: the second call is refused and the first triangles stay.
  EXPECT_EQ(scene.Build(m.xyz.data(), 8, m.indices.data(), 12), E_FAIL);
  EXPECT_EQ(scene.GetTriangleCount(), 12u);
  struct Ray {
    QOBMathPoint from, to;
    // The part of the way from `from` to `to` that is tested. From z = 5 to -5 the face at z = 1
    // lies at 0.4, so a reach of 0.3 ends at z = 2 and finds nothing.
    double reach;
    bool blocked;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Ray rays[] = {
      {{0, 0, 5}, {0, 0, -5}, 1.0, true},
      {{0, 0, 5}, {0, 0, -5}, 0.3, false},  // stops short of the box
      {{0, 0, 5}, {0, 0, 1}, 1.0, true},    // ends on the face
      {{0, 0, 5}, {0, 0, 1}, 0.99, false},
      {{5, 5, 5}, {5, 5, -5}, 1.0, false},  // passes beside
      {{0, 0, 5}, {0, 0, -5}, 0.0, false},
      {{inf, 0, 5}, {0, 0, -5}, 1.0, false},
      // Beyond the ray engine's range (about 1.8e18 a coordinate): refused, not asked.
      {{0, 0, 1e19}, {0, 0, -5}, 1.0, false},
      {{0, 0, 9e17}, {0, 0, -9e17}, 1.0, false},  // each end in range, the span not
  };
  for (const Ray& r : rays) EXPECT_EQ(scene.Blocks(r.from, r.to, r.reach), r.blocked);
}

}  // namespace
