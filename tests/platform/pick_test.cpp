// Picking: the viewer's ray through a viewport point, the scene's nearest hit, and the picker's
// faces, edges and vertices under the pointer, with what hides them and what it refuses.
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/model/QOBModel.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/toolkit/QOBVidLayGrid.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizPick.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// As a bound for Intersect this means a ray without end. As a direction component it is one of the
// inputs that must be refused.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One camera with the viewport it is used on. The pixel size belongs to the case because it shapes
// the projection as much as the eye, target, up vector and fov do.
struct CameraCase {
  QOBMathPoint eye, target, up;
  double fov;
  int width, height;
};

// Project(RayThrough(p) at any depth) gives p back, for cameras looking every way and points
// inside and outside the viewport.
TEST(VizViewerRayThrough, ProjectsBackToThePointAtEveryDepth) {
  // The cases differ in aspect, fov and line of sight. The last looks straight down the y axis, so
  // its up vector lies along x: an up vector parallel to the line of sight would leave the
  // sideways direction undefined.
  const CameraCase cameras[] = {
      {{0, 0, 1000}, {0, 0, 0}, {0, 1, 0}, 45, 800, 600},
      {{300, -200, 150}, {10, 20, 30}, {0, 0, 1}, 60, 1024, 768},
      {{-5, 7, -3}, {2, 1, 4}, {1, 1, 0}, 20, 333, 777},
      {{0, 1e4, 0}, {0, 0, 0}, {1, 0, 0}, 120, 1920, 1080},
  };
  // The fractional coordinates are multiples of 1/8, which a float holds exactly, so they add no
  // rounding of their own. The point (-120, 1500) is outside all four viewports, and (400, 300) is
  // outside the 333 pixel wide one, so RayThrough must not clamp to the viewport.
  const QOBMathPoint2Df points[] = {{0, 0},       {400, 300}, {799.5f, 0.25f},    {17, 590},
                                    {-120, 1500}, {3, 3},     {250.75f, 100.125f}};
  for (const CameraCase& c : cameras) {
    QOBVizViewer viewer(c.width, c.height);
    ASSERT_EQ(viewer.SetCamera(c.eye, c.target, c.up, c.fov), S_OK);
    // The distance from eye to target gives the depths below a scale, so one list of fractions
    // suits cameras that stand anywhere from about 10 to 10000 units away.
    const double distance = std::sqrt((c.target.x - c.eye.x) * (c.target.x - c.eye.x) +
                                      (c.target.y - c.eye.y) * (c.target.y - c.eye.y) +
                                      (c.target.z - c.eye.z) * (c.target.z - c.eye.z));
    for (const QOBMathPoint2Df& p : points) {
      QOBMathPoint origin, direction;
      ASSERT_TRUE(viewer.RayThrough(p, origin, direction));
      // The comparison is exact because the ray must start at the eye itself, not at a point moved
      // forward along the ray.
      EXPECT_EQ(origin.x, c.eye.x);
      EXPECT_EQ(origin.y, c.eye.y);
      EXPECT_EQ(origin.z, c.eye.z);
      const double length = std::sqrt(direction.x * direction.x + direction.y * direction.y +
                                      direction.z * direction.z);
      EXPECT_NEAR(length, 1.0, 1e-12);
      for (const double depth : {0.01, 0.5, 1.0, 3.0}) {
        // The direction has unit length, so t is a distance in world units. For the first camera,
        // 1000 units from its target, the points lie 10, 500, 1000 and 3000 units out, before, at
        // and beyond the target's distance.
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
    // The outputs start with values that a refused call must leave alone. One component of each is
    // read back, so a call that cleared either vector before checking its input would be noticed.
    QOBMathPoint origin(7, 8, 9), direction(1, 2, 3);
    EXPECT_FALSE(viewer.RayThrough(p, origin, direction));
    EXPECT_EQ(origin.x, 7);
    EXPECT_EQ(direction.z, 3);
  }
}

// Two unit squares facing +z, one at z = 0 (triangles 0, 1), one at z = -10 (2, 3).
QOBVizScene* TwoSquares() {
  // Points 0 to 3 are the front square and 4 to 7 the back one. Both are split along the diagonal
  // from (0, 0) to (1, 1), so (0.75, 0.25) falls in the first triangle of a square and (0.25,
  // 0.75) in the second.
  const std::vector<float> xyz = {0, 0, 0,   1, 0, 0,   1, 1, 0,   0, 1, 0,
                                  0, 0, -10, 1, 0, -10, 1, 1, -10, 0, 1, -10};
  const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  auto* scene = new QOBVizScene;
  // Build takes the number of points and of triangles, not array lengths: 24 floats are 8 points
  // and 12 indices are 4 triangles.
  EXPECT_EQ(scene->Build(xyz.data(), 8, indices.data(), 4), S_OK);
  // The caller owns the returned reference and must call Release on it.
  return scene;
}

TEST(VizSceneIntersect, FindsTheNearestTriangleWithItsDistanceAndPoint) {
  QOBVizScene* scene = TwoSquares();
  // When hits is false, triangle and distance are placeholders that the loop does not read.
  struct Case {
    QOBMathPoint origin, direction;
    double maxDistance;
    bool hits;
    std::uint32_t triangle;
    double distance;
  };
  // Distances are in world units, whatever the length of the direction: from z = 5 along (0, 0,
  // -2) the square at z = 0 is 5 away, not 2.5. The bounds 4.9 and 5.1 close in on that distance
  // from both sides.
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
      {{0.75, 0.25, 1e19}, {0, 0, -1}, kInf, false, 0, 0},  // beyond the ray engine's range
  };
  for (const Case& c : cases) {
    QOBVizSceneHit hit;
    // The scene has triangles 0 to 3 only, so 99 can't come from a hit. Finding it again after a
    // miss shows that the output was not written.
    hit.triangle = 99;
    const bool hits = scene->Intersect(c.origin, c.direction, c.maxDistance, hit);
    ASSERT_EQ(hits, c.hits) << c.origin.x << " " << c.origin.z << " max " << c.maxDistance;
    if (!hits) {
      EXPECT_EQ(hit.triangle, 99u);
      continue;
    }
    EXPECT_EQ(hit.triangle, c.triangle);
    EXPECT_NEAR(hit.distance, c.distance, 1e-5);
    // The direction has to be normalised before it is scaled by the distance. In the second case
    // the length is 2, so the expected z is 5 + (-2 / 2) * 5 = 0, on the front square.
    const double length = std::sqrt(c.direction.x * c.direction.x + c.direction.y * c.direction.y +
                                    c.direction.z * c.direction.z);
    EXPECT_NEAR(hit.point.x, c.origin.x + c.direction.x / length * c.distance, 1e-5);
    EXPECT_NEAR(hit.point.y, c.origin.y + c.direction.y / length * c.distance, 1e-5);
    EXPECT_NEAR(hit.point.z, c.origin.z + c.direction.z / length * c.distance, 1e-5);
  }
  scene->Release();
}

TEST(VizSceneIntersect, AnEmptySceneHitsNothing) {
  // The first pass asks a scene on which Build was never called, the second one built from null
  // arrays with zero counts, which Build must accept.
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

// Adds the box [lo, hi] to `mesh`, its triangles wound outwards.
void AddBox(QOBModelMesh& mesh, const QOBMathPoint& lo, const QOBMathPoint& hi) {
  // Indices are offset by the points already in the mesh, so several boxes can be added to one
  // mesh without sharing points.
  const auto first = static_cast<std::uint32_t>(mesh.points.size());
  // The bits of i choose the corner: bit 0 takes x from hi, bit 1 y and bit 2 z. Corner 5 is
  // binary 101, so it is (hi.x, lo.y, hi.z). The quads below depend on this numbering.
  for (int i = 0; i < 8; ++i)
    mesh.points.emplace_back((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
  // Each side as a quad, counter-clockwise seen from outside.
  const std::uint32_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                     {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  // Each quad is cut along the diagonal from q[0] to q[2]. Both halves keep the quad's winding, so
  // their normals point the same way, outwards. A box adds 12 triangles.
  for (const auto& q : quads) {
    mesh.triangles.push_back({first + q[0], first + q[1], first + q[2]});
    mesh.triangles.push_back({first + q[0], first + q[2], first + q[3]});
  }
}

// Builds the scene from the model's own points and triangles, in the model's order, so that
// triangle n of the scene is triangle n of the model. The coordinates are narrowed to float on the
// way. The caller owns the returned reference and must release it.
QOBVizScene* SceneOf(const QOBModel& model) {
  std::vector<float> xyz;
  for (const QOBMathPoint& p : model.Points()) {
    xyz.push_back(static_cast<float>(p.x));
    xyz.push_back(static_cast<float>(p.y));
    xyz.push_back(static_cast<float>(p.z));
  }
  std::vector<std::uint32_t> indices;
  for (const auto& t : model.Triangles()) indices.insert(indices.end(), t.begin(), t.end());
  auto* scene = new QOBVizScene;
  EXPECT_EQ(
      scene->Build(xyz.data(), model.Points().size(), indices.data(), model.Triangles().size()),
      S_OK);
  return scene;
}

// Exact comparison is enough here, since the corners are small whole numbers and the expected
// normals lie along the axes. It would not suit computed positions.
bool Same(const QOBMathPoint& a, const QOBMathPoint& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
QOBMathPoint Mid(const QOBMathPoint& a, const QOBMathPoint& b) {
  return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}

// The cube [-100, 100]^3 seen from above, right and in front: the front (+z), top (+y) and
// right (+x) faces show; the edges and the vertex at x = -100, y = -100, z = -100 are hidden.
class VizPickTest : public ::testing::Test {
 protected:
  // The order matters: the scene is made from the finished model, and the picker is given both.
  // The counts show that the model merges triangles into elements, since 12 triangles give 6
  // faces, and the diagonals inside the sides are not among the 12 edges.
  void SetUp() override {
    QOBModelMesh mesh;
    AddBox(mesh, {-100, -100, -100}, {100, 100, 100});
    std::string error;
    ASSERT_EQ(QOBModel::Build(mesh, {}, model, error), S_OK) << error;
    ASSERT_EQ(model.Faces().size(), 6u);
    ASSERT_EQ(model.Edges().size(), 12u);
    ASSERT_EQ(model.Vertices().size(), 8u);
    scene = SceneOf(model);
    ASSERT_EQ(picker.SetModel(&model, scene), S_OK);
    ASSERT_EQ(viewer->SetCamera({400, 300, 1000}, {0, 0, 0}, {0, 1, 0}, 45), S_OK);
  }
  // The widgets are given up before the viewer they were added to is deleted. Tests that add no
  // panel leave both pointers null. The Release at the end drops the reference that the fixture
  // got from SceneOf.
  void TearDown() override {
    if (panel.grid != nullptr) panel.grid->RequestDelayedDestruction();
    if (panel.control != nullptr) panel.control->RequestDelayedDestruction();
    QOBTransaction::End();
    delete viewer;
    scene->Release();
  }

  // The face whose triangles have `normal`.
  QOBModelElement FaceTo(const QOBMathPoint& normal) const {
    // Each side of a box is flat, so the normal of a face's first triangle stands for the whole
    // face. The index in Faces() is the id a pick reports.
    for (std::uint32_t f = 0; f < model.Faces().size(); ++f) {
      if (Same(model.TriangleNormals()[model.Faces()[f].firstTriangle], normal))
        return {QOBModelElementFace, f};
    }
    // The failure is not fatal: the test is marked as failed and goes on with an empty element,
    // the same value the tests use for picking nothing.
    ADD_FAILURE() << "no such face";
    return {};
  }
  // The edge from `a` to `b`, either way.
  QOBModelElement EdgeBetween(const QOBMathPoint& a, const QOBMathPoint& b) const {
    for (std::uint32_t e = 0; e < model.Edges().size(); ++e) {
      // An edge is a run of pointCount entries in EdgePoints(), starting at firstPoint, so its
      // last point is at firstPoint + pointCount - 1. Only the two ends are compared, and in both
      // orders, because the direction in which an edge is stored is not fixed here.
      const QOBModelEdge& edge = model.Edges()[e];
      const QOBMathPoint& p = model.EdgePoints()[edge.firstPoint];
      const QOBMathPoint& q = model.EdgePoints()[edge.firstPoint + edge.pointCount - 1];
      if ((Same(p, a) && Same(q, b)) || (Same(p, b) && Same(q, a))) return {QOBModelElementEdge, e};
    }
    ADD_FAILURE() << "no such edge";
    return {};
  }
  // Looks only in the fixture's model, as do FaceTo and EdgeBetween. Their ids are indices into
  // that model and mean nothing for another one given to the picker.
  QOBModelElement VertexAt(const QOBMathPoint& at) const {
    for (std::uint32_t v = 0; v < model.Vertices().size(); ++v)
      if (Same(model.Vertices()[v].position, at)) return {QOBModelElementVertex, v};
    ADD_FAILURE() << "no such vertex";
    return {};
  }
  // The result holds for the camera and viewport at the time of the call. After either changes,
  // the point has to be projected again.
  QOBMathPoint2Df OnScreen(const QOBMathPoint& p) const {
    QOBMathPoint2Df out;
    EXPECT_TRUE(viewer->Project(p, out));
    return out;
  }
  // `pixels` from the projection of the midpoint of a..b, at right angles to the projected
  // edge, towards the projection of `towards`.
  QOBMathPoint2Df Beside(const QOBMathPoint& a, const QOBMathPoint& b, const QOBMathPoint& towards,
                         float pixels) const {
    // m is the projection of the midpoint in space. Perspective may shift it from the middle
    // between pa and pb, but it stays on the line through them.
    const QOBMathPoint2Df pa = OnScreen(a), pb = OnScreen(b), m = OnScreen(Mid(a, b));
    const QOBMathPoint2Df t = OnScreen(towards);
    // Turning the projected edge by a right angle gives a normal that may point to either side. It
    // is scaled to length 1 so that `pixels` is a true screen distance.
    float nx = -(pb.y - pa.y), ny = pb.x - pa.x;
    const float length = std::hypot(nx, ny);
    nx /= length;
    ny /= length;
    // A negative dot product means the normal points away from `towards`, so it is reversed. With
    // the edge from (0, 0) to (10, 0), m at (5, 0) and t at (5, -3), the normal (0, 1) gives -3
    // and becomes (0, -1). A negative `pixels` then steps to the far side, which the silhouette
    // cases use.
    if ((t.x - m.x) * nx + (t.y - m.y) * ny < 0) {
      nx = -nx;
      ny = -ny;
    }
    return {m.x + nx * pixels, m.y + ny * pixels};
  }
  // Lays a 100 by 40 panel over the model, tied to the projection of `anchor`. Call it at most
  // once in a test, since the fixture keeps only one grid and one control for TearDown.
  void AddPanelOver(const QOBMathPointf& anchor) {
    panel.grid = new QOBVidLayGrid(nullptr, "PanelGrid");
    panel.control = new QOBVidCtlPushButton(nullptr, "Panel", 1);
    panel.control->SetDimension(QOBMathPoint2Df(100.0f, 40.0f));
    panel.grid->SetConstraints(panel.control, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
    QOBVidLay2DSyncToViewpointConstraints c;
    c.SetAnchorPoint(anchor);
    c.SetConnectionPoint(QOBMathPoint2Df(0, 0));
    ASSERT_EQ(QOBVidAddWidgetSyncWithViewpoint(panel.grid, c, viewer), S_OK);
  }

  QOBModel model;
  QOBVizScene* scene = nullptr;
  // Declared after the model, so it is destroyed before the model that was set on it.
  QOBVizPicker picker;
  QOBVizViewer* viewer = new QOBVizViewer(800, 600);
  // Both pointers stay null until AddPanelOver runs, and TearDown relies on that.
  struct {
    QOBVidLayGrid* grid = nullptr;
    QOBVidCtlPushButton* control = nullptr;
  } panel;
};

// Corners: L/H for low/high x, y, z.
const QOBMathPoint kHHH{100, 100, 100}, kLHH{-100, 100, 100}, kHLH{100, -100, 100},
    kLLH{-100, -100, 100}, kHHL{100, 100, -100}, kLHL{-100, 100, -100}, kHLL{100, -100, -100},
    kLLL{-100, -100, -100};

TEST_F(VizPickTest, ATableOfPointsPicksWhatLiesUnderThem) {
  // A default element is what a pick returns when it finds nothing. Its kind and id are compared
  // like those of any other.
  const QOBModelElement nothing{};
  const QOBModelElement front = FaceTo({0, 0, 1}), top = FaceTo({0, 1, 0}),
                        right = FaceTo({1, 0, 0});
  const QOBMathPoint frontCentre{0, 0, 100}, topCentre{0, 100, 0}, rightCentre{100, 0, 0};
  struct Case {
    const char* what;
    QOBMathPoint2Df at;
    int filter;
    QOBModelElement expected;
  };
  // Taken together, the rows fix the order of preference when several kinds are allowed: a vertex
  // in reach beats an edge, and an edge in reach beats the face. They also show that hidden
  // elements give way to what covers them: the line from the eye to (0, -100, -100) crosses z =
  // 100 near (73, -27), inside the front face. The viewport ends before its width and height, so x
  // = 800 and y = 600 are already outside.
  const Case cases[] = {
      {"front face", OnScreen(frontCentre), QOBVizPickFaces, front},
      {"top face", OnScreen(topCentre), QOBVizPickFaces, top},
      {"right face", OnScreen(rightCentre), QOBVizPickFaces, right},
      {"beside the cube", {20, 20}, QOBVizPickAny, nothing},
      // An edge between two faces that show, from 5 and 7 pixels onto the front face.
      {"edge at 5 px", Beside(kLHH, kHHH, frontCentre, 5), QOBVizPickEdges,
       EdgeBetween(kLHH, kHHH)},
      {"edge at 5.9 px", Beside(kLHH, kHHH, frontCentre, 5.9f), QOBVizPickEdges,
       EdgeBetween(kLHH, kHHH)},
      {"edge at 7 px", Beside(kLHH, kHHH, frontCentre, 7), QOBVizPickEdges, nothing},
      {"edge at 7 px, any: the face", Beside(kLHH, kHHH, frontCentre, 7), QOBVizPickAny, front},
      {"edge at 3 px, any", Beside(kLHH, kHHH, frontCentre, 3), QOBVizPickAny,
       EdgeBetween(kLHH, kHHH)},
      {"edge at 3 px, faces only", Beside(kLHH, kHHH, frontCentre, 3), QOBVizPickFaces, front},
      // Silhouette edges, from outside the cube's outline and from on it.
      {"silhouette, outside", Beside(kLHL, kHHL, frontCentre, -4), QOBVizPickEdges,
       EdgeBetween(kLHL, kHHL)},
      {"silhouette, outside, any", Beside(kLHL, kHHL, frontCentre, -4), QOBVizPickAny,
       EdgeBetween(kLHL, kHHL)},
      {"silhouette, inside", Beside(kLLH, kHLH, frontCentre, 2), QOBVizPickEdges,
       EdgeBetween(kLLH, kHLH)},
      {"left silhouette", Beside(kLLH, kLHH, frontCentre, -3), QOBVizPickEdges,
       EdgeBetween(kLLH, kLHH)},
      // Hidden: the three edges and the vertex at the back, bottom and left.
      {"hidden edge", OnScreen(Mid(kLLL, kHLL)), QOBVizPickEdges, nothing},
      {"hidden edge, any: the face", OnScreen(Mid(kLLL, kHLL)), QOBVizPickAny, front},
      {"hidden edge 2", OnScreen(Mid(kLLL, kLHL)), QOBVizPickEdges, nothing},
      {"hidden edge 3", OnScreen(Mid(kLLL, kLLH)), QOBVizPickEdges, nothing},
      {"hidden vertex", OnScreen(kLLL), QOBVizPickVertices, nothing},
      {"hidden vertex, edges", OnScreen(kLLL), QOBVizPickEdges, nothing},
      // Vertices within 8 pixels.
      {"vertex", OnScreen(kHHH), QOBVizPickVertices, VertexAt(kHHH)},
      {"vertex at 7.1 px",
       {OnScreen(kHHH).x + 5, OnScreen(kHHH).y + 5},
       QOBVizPickVertices,
       VertexAt(kHHH)},
      {"vertex at 8.5 px",
       {OnScreen(kHHH).x + 6, OnScreen(kHHH).y + 6},
       QOBVizPickVertices,
       nothing},
      {"silhouette vertex",
       {OnScreen(kLHL).x, OnScreen(kLHL).y - 4},
       QOBVizPickVertices,
       VertexAt(kLHL)},
      {"vertex, any", OnScreen(kHLH), QOBVizPickAny, VertexAt(kHLH)},
      {"vertex, any, 7 px outside",
       {OnScreen(kHLH).x + 7, OnScreen(kHLH).y},
       QOBVizPickAny,
       VertexAt(kHLH)},
      {"vertex and edge bits: vertex", OnScreen(kHLH), QOBVizPickVertices | QOBVizPickEdges,
       VertexAt(kHLH)},
      {"vertex and face bits: vertex", OnScreen(kHLH), QOBVizPickVertices | QOBVizPickFaces,
       VertexAt(kHLH)},
      // Refused.
      {"left of the viewport", {-1, 300}, QOBVizPickAny, nothing},
      {"below the viewport", {400, 600}, QOBVizPickAny, nothing},
      {"right of the viewport", {800, 300}, QOBVizPickAny, nothing},
      {"not a number", {std::nanf(""), 300}, QOBVizPickAny, nothing},
      {"infinite", {400, INFINITY}, QOBVizPickAny, nothing},
      {"no filter", OnScreen(frontCentre), 0, nothing},
      {"unknown bit", OnScreen(frontCentre), 8, nothing},
      {"known and unknown bits", OnScreen(frontCentre), QOBVizPickFaces | 16, nothing},
      {"negative filter", OnScreen(frontCentre), -1, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No options are passed, so the table tests the default reaches.
    const QOBVizPickResult r = picker.Pick(*viewer, c.at, c.filter);
    EXPECT_EQ(r.element.kind, c.expected.kind);
    EXPECT_EQ(r.element.id, c.expected.id);
  }
}

TEST_F(VizPickTest, AFaceHitGivesThePointAndTheNormalFacingTheEye) {
  // The point is off centre, with different x and y, so swapped axes or a wrong sign would show.
  const QOBVizPickResult r = picker.Pick(*viewer, OnScreen({20, -30, 100}), QOBVizPickFaces);
  ASSERT_EQ(r.element, FaceTo({0, 0, 1}));
  EXPECT_NEAR(r.point.x, 20, 1e-2);
  EXPECT_NEAR(r.point.y, -30, 1e-2);
  // Depth can be held more tightly than x and y. Rounding the pixel to float tilts the ray a
  // little and moves the hit sideways, but the hit stays on the plane z = 100.
  EXPECT_NEAR(r.point.z, 100, 1e-3);
  EXPECT_EQ(r.normal.z, 1);

  // From inside, the back face's outward normal points away from the eye: it is turned.
  ASSERT_EQ(viewer->SetCamera({0, 0, 50}, {0, 0, -100}, {0, 1, 0}, 45), S_OK);
  // The middle of the viewport looks straight along -z, from the eye at z = 50 to the back face at
  // z = -100.
  const QOBVizPickResult inside = picker.Pick(*viewer, {400, 300}, QOBVizPickFaces);
  ASSERT_EQ(inside.element, FaceTo({0, 0, -1}));
  EXPECT_NEAR(inside.point.z, -100, 1e-3);
  EXPECT_EQ(inside.normal.z, 1);
}

TEST_F(VizPickTest, AnEdgeOrVertexGivesItsPointAndDistance) {
  const QOBMathPoint2Df at = Beside(kLHH, kHHH, {0, 0, 100}, 4);
  const QOBVizPickResult edge = picker.Pick(*viewer, at, QOBVizPickEdges);
  ASSERT_EQ(edge.element, EdgeBetween(kLHH, kHHH));
  EXPECT_NEAR(edge.distancePixels, 4, 1e-3);
  // The point is on the edge and projects to the foot of the perpendicular from `at`.
  EXPECT_NEAR(edge.point.y, 100, 1e-9);
  // The edge runs along x with y and z fixed at 100, so any point on it meets these bounds,
  // however the pixel was rounded.
  EXPECT_NEAR(edge.point.z, 100, 1e-9);
  const QOBMathPoint2Df foot = OnScreen(edge.point);
  EXPECT_NEAR(std::hypot(foot.x - at.x, foot.y - at.y), 4, 1e-3);
  // Beside stepped at right angles from the projected midpoint, so the foot of the perpendicular
  // must be that midpoint again.
  const QOBMathPoint2Df mid = OnScreen(Mid(kLHH, kHHH));
  EXPECT_NEAR(foot.x, mid.x, 1e-3);
  EXPECT_NEAR(foot.y, mid.y, 1e-3);

  const QOBMathPoint2Df corner = OnScreen(kHHH);
  const QOBVizPickResult vertex =
      picker.Pick(*viewer, {corner.x + 3, corner.y - 4}, QOBVizPickVertices);
  ASSERT_EQ(vertex.element, VertexAt(kHHH));
  EXPECT_NEAR(vertex.distancePixels, 5, 1e-3);
  // The pick gives the vertex's own position, not a point on the ray, so the comparison can be
  // exact.
  EXPECT_TRUE(Same(vertex.point, kHHH));
}

// Reaches come from the options; the nearest of two edges within reach wins.
TEST_F(VizPickTest, TheReachesAreTheOptionsAndTheNearestWins) {
  // Ten pixels is beyond the default edge reach but within the 12 set below, so only the option
  // can change the answer.
  const QOBMathPoint2Df at = Beside(kLHH, kHHH, {0, 0, 100}, 10);
  EXPECT_TRUE(picker.Pick(*viewer, at, QOBVizPickEdges).element.IsNone());
  QOBVizPickOptions wide;
  wide.edgeReachPixels = 12;
  EXPECT_EQ(picker.Pick(*viewer, at, QOBVizPickEdges, wide).element, EdgeBetween(kLHH, kHHH));
  // Points inside the front face's top-right corner, within reach of both edges that meet
  // there: the nearer one on screen wins.
  const QOBModelElement topFront = EdgeBetween(kLHH, kHHH), rightFront = EdgeBetween(kHHH, kHLH);
  const QOBMathPoint2Df a = OnScreen(kHHH), b = OnScreen(kHLH), c = OnScreen(kLHH);
  // The distance from p to a segment, not to its endless line: t is where the perpendicular falls,
  // held to 0..1. From (0, 0) to (10, 0) with p at (12, 3), t would be 1.2, so the end (10, 0) is
  // used and the distance is about 3.6.
  const auto distance = [](QOBMathPoint2Df p, QOBMathPoint2Df from, QOBMathPoint2Df to) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double t =
        std::clamp(((p.x - from.x) * dx + (p.y - from.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(from.x + dx * t - p.x, from.y + dy * t - p.y);
  };
  // The sample points lie close to the corner, where its vertex would take a pick that allows any
  // kind. With no vertex reach, the edges compete with each other alone.
  QOBVizPickOptions noVertices;
  noVertices.vertexReachPixels = 0;
  int eachWay[2] = {0, 0};
  for (const float along : {0.02f, 0.03f, 0.04f, 0.05f}) {
    for (const float across : {0.02f, 0.03f, 0.04f, 0.05f}) {
      // Starts at the corner and goes a fraction `along` down the right edge and `across` along
      // the top edge. A larger `along` moves the point away from the top edge, a larger `across`
      // away from the right one.
      const QOBMathPoint2Df p(a.x + (b.x - a.x) * along + (c.x - a.x) * across,
                              a.y + (b.y - a.y) * along + (c.y - a.y) * across);
      const double toTop = distance(p, a, c), toRight = distance(p, a, b);
      // Skips points that are not close enough to both edges, and near ties, where rounding could
      // decide the winner.
      if (toTop > 6 || toRight > 6 || std::fabs(toTop - toRight) < 0.1) continue;
      const QOBModelElement expected = toTop < toRight ? topFront : rightFront;
      ++eachWay[toTop < toRight ? 0 : 1];
      const QOBVizPickResult r = picker.Pick(*viewer, p, QOBVizPickAny, noVertices);
      EXPECT_EQ(r.element, expected) << along << " " << across;
      EXPECT_NEAR(r.distancePixels, std::min(toTop, toRight), 1e-3);
    }
  }
  // Both edges must have won at least once. Without these counts the loop could skip every point,
  // or test one winner only, and still pass.
  EXPECT_GT(eachWay[0], 0);
  EXPECT_GT(eachWay[1], 0);
  QOBVizPickOptions nan;
  nan.edgeReachPixels = std::nan("");
  nan.vertexReachPixels = -5;
  // The point is the corner itself, about 0 pixels from the vertex and its edges, yet a reach that
  // is NaN or negative must find nothing.
  EXPECT_TRUE(picker.Pick(*viewer, OnScreen(kHHH), QOBVizPickVertices | QOBVizPickEdges, nan)
                  .element.IsNone());
}

// A second box in front of the cube hides the middle of its top-front edge: the edge is picked
// where it shows and not where the box covers it.
TEST_F(VizPickTest, AnEdgeIsPickedOnlyWhereNothingCoversIt) {
  QOBModelMesh mesh;
  AddBox(mesh, {-100, -100, -100}, {100, 100, 100});
  AddBox(mesh, {-20, 70, 150}, {80, 170, 200});
  QOBModel two;
  std::string error;
  ASSERT_EQ(QOBModel::Build(mesh, {}, two, error), S_OK) << error;
  QOBVizScene* twoScene = SceneOf(two);
  ASSERT_EQ(picker.SetModel(&two, twoScene), S_OK);
  twoScene->Release();
  QOBModelElement edge;
  // EdgeBetween searches the fixture's model only, so the same search is repeated here to get the
  // edge's id in `two`.
  for (std::uint32_t e = 0; e < two.Edges().size(); ++e) {
    const QOBModelEdge& candidate = two.Edges()[e];
    const QOBMathPoint& p = two.EdgePoints()[candidate.firstPoint];
    const QOBMathPoint& q = two.EdgePoints()[candidate.firstPoint + candidate.pointCount - 1];
    if ((Same(p, kLHH) && Same(q, kHHH)) || (Same(p, kHHH) && Same(q, kLHH))) {
      edge = {QOBModelElementEdge, e};
    }
  }
  ASSERT_FALSE(edge.IsNone());
  EXPECT_EQ(picker.Pick(*viewer, OnScreen({-80, 100, 100}), QOBVizPickEdges).element, edge);
  EXPECT_EQ(picker.Pick(*viewer, OnScreen({95, 100, 100}), QOBVizPickEdges).element, edge);
  // The line from the eye (400, 300, 1000) to (0, 100, 100) passes z = 200 at about (44, 122),
  // inside the front side of the second box. For x = -80 and x = 95 it passes at about -27 and
  // 129, outside the box's range of -20 to 80.
  EXPECT_TRUE(picker.Pick(*viewer, OnScreen({0, 100, 100}), QOBVizPickEdges).element.IsNone());
  const QOBVizPickResult covered = picker.Pick(*viewer, OnScreen({0, 100, 100}), QOBVizPickAny);
  EXPECT_EQ(covered.element.kind, QOBModelElementFace);
  EXPECT_GT(covered.point.z, 149);  // on the box in front
  // `two` ends with this test while the picker belongs to the fixture, so the picker is set back
  // to the fixture's model first.
  ASSERT_EQ(picker.SetModel(&model, scene), S_OK);
}

// A widget that pointer input reaches lies on top of the model: a pick under it finds nothing.
TEST_F(VizPickTest, AWidgetOverTheModelPicksNothing) {
  const QOBMathPoint2Df anchor = OnScreen({0, 0, 100});
  // `inside` is half the panel's width and height from the anchor, and `beside` is 20 pixels to
  // its left, where the panel does not reach.
  const QOBMathPoint2Df inside(anchor.x + 50, anchor.y + 20), beside(anchor.x - 20, anchor.y);
  // The same point picks the front face before the panel is there, so the empty picks that follow
  // are due to the panel.
  ASSERT_EQ(picker.Pick(*viewer, inside, QOBVizPickAny).element, FaceTo({0, 0, 1}));
  AddPanelOver(QOBMathPointf(0, 0, 100));
  // Makes sure that pointer input does reach the panel at this point. Otherwise the picks below
  // would not be testing a covering widget.
  ASSERT_NE(QOBVizPointer::HitTest(*viewer, inside), nullptr);
  for (const int filter : {QOBVizPickFaces, QOBVizPickEdges, QOBVizPickVertices, QOBVizPickAny})
    EXPECT_TRUE(picker.Pick(*viewer, inside, filter).element.IsNone()) << filter;
  EXPECT_EQ(picker.Pick(*viewer, beside, QOBVizPickAny).element, FaceTo({0, 0, 1}));
  // A hidden widget no longer blocks: the face under the same point is picked again.
  panel.control->SetVisibleFlag(0);
  EXPECT_EQ(picker.Pick(*viewer, inside, QOBVizPickAny).element, FaceTo({0, 0, 1}));
}

// Each camera change moves the edges on screen: the cache must follow it.
TEST_F(VizPickTest, EdgePicksFollowTheCameraAndTheViewport) {
  const QOBModelElement edge = EdgeBetween(kLHH, kHHH);
  // Each entry changes the view by a different route, among them the viewport size alone, the up
  // vector alone and the fov alone, so a cache that overlooks one of these would fail its own
  // case.
  const std::function<HRESULT(QOBVizViewer&)> changes[] = {
      [](QOBVizViewer& v) { return v.Orbit(10, 5); },
      [](QOBVizViewer& v) { return v.Pan(30, -20); },
      [](QOBVizViewer& v) { return v.Zoom(2); },
      [](QOBVizViewer& v) { return v.SetViewportSize(640, 480); },
      [](QOBVizViewer& v) {
        return v.SetCamera(v.GetEye(), v.GetTarget(), {0.3, 1, 0}, 45);
      },
      [](QOBVizViewer& v) { return v.SetCamera(v.GetEye(), v.GetTarget(), v.GetUp(), 30); },
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(&change - changes);
    // Every case starts from the same view. The viewport has to be reset along with the camera,
    // since one of the changes alters its size.
    ASSERT_EQ(viewer->SetViewportSize(800, 600), S_OK);
    ASSERT_EQ(viewer->SetCamera({400, 300, 1000}, {0, 0, 0}, {0, 1, 0}, 45), S_OK);
    const QOBMathPoint2Df oldLeft = OnScreen(kLHH), oldRight = OnScreen(kHHH);
    // This pick also has the picker work out its edges for the old view, so there is something out
    // of date to reuse after the change.
    ASSERT_EQ(picker.Pick(*viewer, Beside(kLHH, kHHH, {0, 0, 100}, 2), QOBVizPickEdges).element,
              edge);
    ASSERT_EQ(change(*viewer), S_OK);
    // Far from where the edge was: edges cached for the old camera would find nothing there.
    const QOBMathPoint2Df after = Beside(kLHH, kHHH, {0, 0, 100}, 2);
    const double dx = oldRight.x - oldLeft.x, dy = oldRight.y - oldLeft.y;
    // Finds the place on the old screen edge nearest to the new point, then holds it to the edge's
    // ends. The point must be more than 8 pixels away, which is beyond the default edge reach.
    const double t =
        ((after.x - oldLeft.x) * dx + (after.y - oldLeft.y) * dy) / (dx * dx + dy * dy);
    const double tc = std::clamp(t, 0.0, 1.0);
    ASSERT_GT(std::hypot(oldLeft.x + dx * tc - after.x, oldLeft.y + dy * tc - after.y), 8);
    EXPECT_EQ(picker.Pick(*viewer, after, QOBVizPickEdges).element, edge);
  }
}

// A new model (a cube moved aside) replaces the cached edges of the old one.
TEST_F(VizPickTest, EdgePicksFollowTheModel) {
  const QOBMathPoint2Df at = Beside(kLHH, kHHH, {0, 0, 100}, 2);
  ASSERT_EQ(picker.Pick(*viewer, at, QOBVizPickEdges).element, EdgeBetween(kLHH, kHHH));
  QOBModelMesh mesh;
  AddBox(mesh, {-300, -100, -100}, {-200, 100, 100});
  QOBModel moved;
  std::string error;
  ASSERT_EQ(QOBModel::Build(mesh, {}, moved, error), S_OK);
  QOBVizScene* movedScene = SceneOf(moved);
  ASSERT_EQ(picker.SetModel(&moved, movedScene), S_OK);
  movedScene->Release();  // the picker holds its own reference
  EXPECT_TRUE(picker.Pick(*viewer, at, QOBVizPickEdges).element.IsNone());
  QOBMathPoint2Df there;
  ASSERT_TRUE(viewer->Project(Mid(QOBMathPoint(-300, 100, 100), {-200, 100, 100}), there));
  // Only the kind is compared, because EdgeBetween knows the fixture's model and not `moved`.
  EXPECT_EQ(picker.Pick(*viewer, there, QOBVizPickEdges).element.kind, QOBModelElementEdge);
  // Clears the picker before `moved`, which is local to this test, goes out of scope.
  ASSERT_EQ(picker.SetModel(nullptr, nullptr), S_OK);
}

// SetModel refuses a scene that is not the model's and keeps what it had; an empty model, a
// null model or scene, and a picker never set pick nothing.
TEST_F(VizPickTest, BadModelsAndScenesPickNothing) {
  const QOBMathPoint2Df centre = OnScreen({0, 0, 100});
  QOBModelMesh mesh;
  AddBox(mesh, {0, 0, 0}, {1, 1, 1});
  AddBox(mesh, {5, 0, 0}, {6, 1, 1});
  QOBModel two;
  std::string error;
  ASSERT_EQ(QOBModel::Build(mesh, {}, two, error), S_OK);
  QOBVizScene* twoScene = SceneOf(two);
  // The pair is refused both ways round: `two` has 24 triangles and the fixture's cube has 12, so
  // neither scene can belong to the other model.
  EXPECT_EQ(picker.SetModel(&model, twoScene), E_FAIL);
  EXPECT_EQ(picker.SetModel(&two, scene), E_FAIL);
  EXPECT_EQ(picker.Pick(*viewer, centre, QOBVizPickAny).element, FaceTo({0, 0, 1}));

  auto* empty = new QOBVizScene;
  const QOBModel none;
  // A model and a scene that are both empty match each other, so this is accepted and replaces the
  // cube. The refusal after it leaves the empty pair in place, which is why the picks below find
  // nothing.
  EXPECT_EQ(picker.SetModel(&none, empty), S_OK);
  EXPECT_EQ(picker.SetModel(&model, empty), E_FAIL);
  // The first and last of these points pick a face and a vertex when the cube is set, so finding
  // nothing there is a real change.
  for (const QOBMathPoint2Df& at : {centre, QOBMathPoint2Df(0, 0), OnScreen(kHHH)}) {
    for (const int filter : {QOBVizPickFaces, QOBVizPickEdges, QOBVizPickVertices, QOBVizPickAny})
      EXPECT_TRUE(picker.Pick(*viewer, at, filter).element.IsNone());
  }
  // A null scene or a null model is accepted, unlike a mismatched pair. It replaces what was set,
  // so later picks find nothing instead of using the earlier model.
  EXPECT_EQ(picker.SetModel(&model, nullptr), S_OK);
  EXPECT_TRUE(picker.Pick(*viewer, centre, QOBVizPickAny).element.IsNone());
  EXPECT_EQ(picker.SetModel(nullptr, scene), S_OK);
  EXPECT_TRUE(picker.Pick(*viewer, centre, QOBVizPickAny).element.IsNone());
  const QOBVizPicker fresh;
  EXPECT_TRUE(fresh.Pick(*viewer, centre, QOBVizPickAny).element.IsNone());
  // Drops the references this test owns. The picker was last given a null model, so it is no
  // longer set to `none`, which ends with the test.
  empty->Release();
  twoScene->Release();
}

}  // namespace
