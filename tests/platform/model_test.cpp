// Models with topology: derived faces, edges and vertices; given topology; refused meshes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/model/QOBModel.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

using Triangle = std::array<std::uint32_t, 3>;
// NaN compares false with everything, so a range test written only as "too low or too high" lets
// it through. The refused-mesh table below feeds it in as a coordinate, as an edge point and as
// the angle.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Exact equality, for positions a model should carry over unrounded. -0 and +0 count as equal
// here, so a test that cares about the sign of a zero has to ask signbit.
bool Same(const QOBMathPoint& a, const QOBMathPoint& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
// For computed values such as normals, where rounding is expected. A NaN in either point makes the
// distance NaN, and the comparison then fails.
bool Near(const QOBMathPoint& a, const QOBMathPoint& b, double tolerance = 1e-12) {
  return a.DistanceTo(b) <= tolerance;
}

// A unit cube, wound outwards, two triangles per side, the sides in the order -z, +z, -y, +y,
// -x, +x.
QOBModelMesh Cube() {
  QOBModelMesh mesh;
  // The bits of i are the coordinates: bit 0 is x, bit 1 is y, bit 2 is z. Point 5 (binary 101) is
  // (1, 0, 1).
  for (int i = 0; i < 8; ++i)
    mesh.points.push_back({double(i & 1), double(i >> 1 & 1), double(i >> 2)});
  // Side s owns triangles 2s and 2s + 1. Tests rely on this when they turn a triangle number into
  // a side with t / 2 and call the first three sides t < 6.
  mesh.triangles = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                    {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  return mesh;
}

// A cylinder of radius 1 from z = 0 to z = 2 in `n` segments with fan caps: points b_i = i,
// t_i = n + i, bottom centre 2n, top centre 2n + 1; the side's triangles first, then the bottom
// cap's, then the top cap's.
QOBModelMesh Cylinder(std::uint32_t n) {
  QOBModelMesh mesh;
  for (int level = 0; level < 2; ++level) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n;
      mesh.points.push_back({std::cos(a), std::sin(a), 2.0 * level});
    }
  }
  mesh.points.push_back({0, 0, 0});
  mesh.points.push_back({0, 0, 2});
  for (std::uint32_t i = 0; i < n; ++i) {
    // The modulo closes the ring on its first point. With n = 32 the last segment has i = 31 and j
    // = 0, giving the triangles {31, 0, 32} and {31, 32, 63}.
    const std::uint32_t j = (i + 1) % n;
    mesh.triangles.push_back({i, j, n + j});
    mesh.triangles.push_back({i, n + j, n + i});
  }
  // The next point comes before i so that the bottom cap faces -z; the top cap takes the points
  // the other way round to face +z.
  for (std::uint32_t i = 0; i < n; ++i) mesh.triangles.push_back({2 * n, (i + 1) % n, i});
  for (std::uint32_t i = 0; i < n; ++i)
    mesh.triangles.push_back({2 * n + 1, n + i, n + (i + 1) % n});
  return mesh;
}

// A unit square of two triangles in z = 0.
QOBModelMesh Sheet() {
  QOBModelMesh mesh;
  // The points run round the square, and both triangles use the diagonal from 0 to 2, so each of
  // the four sides belongs to one triangle only.
  mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
  return mesh;
}

// Takes the mesh by value, so a caller can pass a named mesh and use it again after the build has
// moved from the copy.
QOBModel BuildOk(QOBModelMesh mesh, double angle = 30.0) {
  QOBModel model;
  std::string error;
  QOBModelOptions options;
  options.featureAngleDegrees = angle;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so can't stand in
  // a function that returns a model. After a failure the test goes on with whatever the model
  // holds, which the IsEmpty check in ExpectConsistent is there to stop.
  EXPECT_EQ(QOBModel::Build(std::move(mesh), options, model, error), S_OK) << error;
  EXPECT_TRUE(error.empty());
  return model;
}

// All edges share one point array, and each owns the run of pointCount points starting at
// firstPoint. The run is not checked here; ExpectConsistent asserts its bounds before it calls
// this.
std::vector<QOBMathPoint> PointsOf(const QOBModel& model, const QOBModelEdge& edge) {
  return {model.EdgePoints().begin() + edge.firstPoint,
          model.EdgePoints().begin() + edge.firstPoint + edge.pointCount};
}

// Checks what every built model promises, whatever the mesh.
void ExpectConsistent(const QOBModel& model) {
  // A fatal assertion in here ends this helper only, and the calling test carries on. The sizes
  // are therefore asserted before the loops that index by them.
  ASSERT_FALSE(model.IsEmpty());
  const std::size_t n = model.Triangles().size();
  ASSERT_EQ(model.TriangleFaces().size(), n);
  ASSERT_EQ(model.TriangleNormals().size(), n);
  ASSERT_EQ(model.CornerNormals().size(), n);
  // The faces must tile the triangle array with no gap or overlap: each starts where the one
  // before it ended. For the 32-segment cylinder the counts 64, 32 and 32 give starts 0, 64 and
  // 96, and next ends at 128.
  std::uint32_t next = 0;
  for (std::uint32_t f = 0; f < model.Faces().size(); ++f) {
    const QOBModelFace& face = model.Faces()[f];
    EXPECT_EQ(face.firstTriangle, next);
    EXPECT_GE(face.triangleCount, 1u);
    EXPECT_GT(face.area, 0.0);
    EXPECT_LT(face.part, model.PartNames().size());
    next += face.triangleCount;
    for (std::uint32_t t = face.firstTriangle; t < next; ++t)
      EXPECT_EQ(model.TriangleFaces()[t], f);
  }
  // Without this check, triangles after the last face's run would belong to no face and go
  // unnoticed.
  EXPECT_EQ(next, n);
  for (std::size_t t = 0; t < n; ++t) {
    // The distance to the origin is the vector's length, so this asks for unit normals.
    EXPECT_NEAR(model.TriangleNormals()[t].DistanceTo({}), 1.0, 1e-12);
    for (const QOBMathPoint& c : model.CornerNormals()[t])
      EXPECT_NEAR(c.DistanceTo({}), 1.0, 1e-12);
    for (std::uint32_t i : model.Triangles()[t]) EXPECT_LT(i, model.Points().size());
  }
  for (const QOBModelEdge& edge : model.Edges()) {
    ASSERT_GE(edge.pointCount, 2u);
    ASSERT_LE(edge.firstPoint + edge.pointCount, model.EdgePoints().size());
    // The face count is cast to signed because -1 is a valid entry, meaning no face on that side.
    // Compared with an unsigned size, -1 would turn into a huge number and fail.
    for (std::int32_t f : edge.faces) EXPECT_LT(f, static_cast<std::int32_t>(model.Faces().size()));
    const std::vector<QOBMathPoint> pts = PointsOf(model, edge);
    ASSERT_LT(edge.vertices[0], model.Vertices().size());
    ASSERT_LT(edge.vertices[1], model.Vertices().size());
    // An edge's ends are vertices at exactly the same position, not merely near it. On a closed
    // edge both entries may name one vertex, since the first and last points coincide.
    EXPECT_TRUE(Same(model.Vertices()[edge.vertices[0]].position, pts.front()));
    EXPECT_TRUE(Same(model.Vertices()[edge.vertices[1]].position, pts.back()));
    // The stored length is that of the polyline, so it is summed again over the consecutive
    // points.
    double length = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) length += pts[i - 1].DistanceTo(pts[i]);
    EXPECT_NEAR(edge.length, length, 1e-9);
  }
}

// Compares the topology: triangles, faces, edges and vertices. Points, normals, part names, areas
// and lengths are left out, so a test that needs those compares them itself.
void ExpectEqualModels(const QOBModel& a, const QOBModel& b) {
  ASSERT_EQ(a.Triangles(), b.Triangles());
  ASSERT_EQ(a.TriangleFaces(), b.TriangleFaces());
  ASSERT_EQ(a.Faces().size(), b.Faces().size());
  for (std::size_t f = 0; f < a.Faces().size(); ++f) {
    EXPECT_EQ(a.Faces()[f].firstTriangle, b.Faces()[f].firstTriangle);
    EXPECT_EQ(a.Faces()[f].triangleCount, b.Faces()[f].triangleCount);
    EXPECT_EQ(a.Faces()[f].color, b.Faces()[f].color);
  }
  ASSERT_EQ(a.Edges().size(), b.Edges().size());
  for (std::size_t e = 0; e < a.Edges().size(); ++e) {
    EXPECT_EQ(a.Edges()[e].faces, b.Edges()[e].faces);
    EXPECT_EQ(a.Edges()[e].vertices, b.Edges()[e].vertices);
    EXPECT_EQ(a.Edges()[e].firstPoint, b.Edges()[e].firstPoint);
    EXPECT_EQ(a.Edges()[e].pointCount, b.Edges()[e].pointCount);
  }
  ASSERT_EQ(a.EdgePoints().size(), b.EdgePoints().size());
  for (std::size_t i = 0; i < a.EdgePoints().size(); ++i)
    EXPECT_TRUE(Same(a.EdgePoints()[i], b.EdgePoints()[i]));
  ASSERT_EQ(a.Vertices().size(), b.Vertices().size());
  for (std::size_t v = 0; v < a.Vertices().size(); ++v)
    EXPECT_TRUE(Same(a.Vertices()[v].position, b.Vertices()[v].position));
}

TEST(ModelDerived, CubeHasSixFacesTwelveEdgesEightVertices) {
  // At the default 30 degrees the sides, 90 degrees apart, stay separate, while the two flat
  // triangles of a side join. The diagonals lie inside faces and so produce no edges.
  const QOBModel model = BuildOk(Cube());
  ExpectConsistent(model);
  ASSERT_EQ(model.Faces().size(), 6u);
  ASSERT_EQ(model.Edges().size(), 12u);
  EXPECT_EQ(model.Vertices().size(), 8u);
  for (const QOBModelFace& face : model.Faces()) {
    EXPECT_EQ(face.triangleCount, 2u);
    EXPECT_NEAR(face.area, 1.0, 1e-12);
    EXPECT_EQ(face.color, QOBModelColor{});
    EXPECT_EQ(face.part, 0u);
  }
  // Faces numbered by their first triangle: the mesh's side order.
  EXPECT_TRUE(Near(model.TriangleNormals()[model.Faces()[0].firstTriangle], {0, 0, -1}));
  EXPECT_TRUE(Near(model.TriangleNormals()[model.Faces()[5].firstTriangle], {1, 0, 0}));
  // Each edge is one cube edge between two different faces; the twelve are distinct.
  std::vector<std::array<std::int32_t, 2>> pairs;
  for (const QOBModelEdge& edge : model.Edges()) {
    EXPECT_EQ(edge.pointCount, 2u);
    EXPECT_DOUBLE_EQ(edge.length, 1.0);
    EXPECT_GE(edge.faces[0], 0);
    // Derived edges list the lower face number first. That gives each pair of faces a single
    // spelling, which the duplicate check below depends on.
    EXPECT_LT(edge.faces[0], edge.faces[1]);
    EXPECT_NE(edge.vertices[0], edge.vertices[1]);
    pairs.push_back(edge.faces);
  }
  std::sort(pairs.begin(), pairs.end());
  // unique only finds neighbouring duplicates, hence the sort. Six sides make 15 pairs, of which
  // the 3 opposite ones never touch, leaving the 12 distinct pairs expected.
  EXPECT_EQ(std::unique(pairs.begin(), pairs.end()), pairs.end());
  // Flat shading on a cube: every corner normal is its triangle's.
  for (std::size_t t = 0; t < 12; ++t) {
    for (const QOBMathPoint& c : model.CornerNormals()[t])
      EXPECT_TRUE(Near(c, model.TriangleNormals()[t]));
  }
  EXPECT_TRUE(Same(model.BoxLow(), {0, 0, 0}));
  EXPECT_TRUE(Same(model.BoxHigh(), {1, 1, 1}));
  // A mesh without part names gets one part with an empty name, so that part 0 of every face is
  // still a valid index.
  EXPECT_THAT(model.PartNames(), ElementsAre(""));
}

TEST(ModelDerived, CylinderIsSideAndTwoCapsWithClosedRims) {
  // With 32 segments neighbouring side strips turn by 11.25 degrees, under the default 30, so the
  // side is one face. The caps meet it at 90 degrees and stay apart.
  constexpr std::uint32_t n = 32;
  const QOBModel model = BuildOk(Cylinder(n));
  ExpectConsistent(model);
  ASSERT_EQ(model.Faces().size(), 3u);
  EXPECT_EQ(model.Faces()[0].triangleCount, 2 * n);
  EXPECT_EQ(model.Faces()[1].triangleCount, n);
  EXPECT_EQ(model.Faces()[2].triangleCount, n);
  // The expected values are those of the 32-sided prism, not of the round cylinder. The chord is
  // about 0.196, so the side's area is 32 * 0.196 * 2, about 12.55, against 4 pi, about 12.57.
  const double chord = 2 * std::sin(std::numbers::pi / n);
  EXPECT_NEAR(model.Faces()[0].area, n * chord * 2, 1e-9);
  ASSERT_EQ(model.Edges().size(), 2u);
  ASSERT_EQ(model.Vertices().size(), 2u);
  // Bottom rim first: it starts at point 0, the top rim at point n.
  const std::array<std::int32_t, 2> bottom{0, 1}, top{0, 2};
  EXPECT_EQ(model.Edges()[0].faces, bottom);
  EXPECT_EQ(model.Edges()[1].faces, top);
  for (std::uint32_t e = 0; e < 2; ++e) {
    const QOBModelEdge& edge = model.Edges()[e];
    const std::vector<QOBMathPoint> pts = PointsOf(model, edge);
    // A closed edge stores its starting point again at the end, so a rim of 32 points takes 33.
    ASSERT_EQ(pts.size(), n + 1);
    EXPECT_TRUE(Same(pts.front(), pts.back()));
    EXPECT_TRUE(Same(pts.front(), model.Points()[std::size_t{e} * n]));
    // Each closed rim has a single vertex where it starts and ends, and the vertices are numbered
    // as the edges are.
    EXPECT_EQ(edge.vertices[0], e);
    EXPECT_EQ(edge.vertices[1], e);
    EXPECT_NEAR(edge.length, n * chord, 1e-12);
  }
}

TEST(ModelDerived, CornerNormalsSmoothOnTheSideSharpAtTheRim) {
  constexpr std::uint32_t n = 32;
  const QOBModelMesh mesh = Cylinder(n);
  const QOBModel model = BuildOk(mesh);
  // Every corner at one point of one face has the same normal; different faces differ.
  std::vector<std::vector<QOBMathPoint>> byPointAndFace(mesh.points.size() * 3);
  for (std::size_t t = 0; t < model.Triangles().size(); ++t) {
    for (int c = 0; c < 3; ++c) {
      // One slot per pair of point and face: point p on face f is at p * 3 + f, with face 0 the
      // side, 1 the bottom cap and 2 the top cap.
      byPointAndFace[model.Triangles()[t][c] * 3 + model.TriangleFaces()[t]].push_back(
          model.CornerNormals()[t][c]);
    }
  }
  for (std::uint32_t p = 0; p < 2 * n; ++p) {
    const auto& side = byPointAndFace[p * 3 + 0];
    ASSERT_EQ(side.size(), 3u);  // one triangle on one side of the point, two on the other
    for (const QOBMathPoint& c : side) {
      EXPECT_TRUE(Near(c, side.front()));
      EXPECT_NEAR(c.z, 0.0, 1e-12);
      // Within a quarter segment of the radial direction, while the flat normals are half a
      // segment off on either side.
      const QOBMathPoint radial = mesh.points[p];
      // The three side triangles have equal areas, two leaning half a segment one way and one the
      // other. Their area-weighted sum leans about a sixth of a segment, 1.9 degrees, within the
      // limit of 2.8; a flat normal is 5.6 degrees off and would fail.
      EXPECT_GT(c.x * radial.x + c.y * radial.y, std::cos(std::numbers::pi / (2 * n)));
    }
    // The same rim points carry a second normal for the cap, along z. A sum taken across the face
    // border would tilt both and fail here.
    const auto& cap = byPointAndFace[p * 3 + (p < n ? 1 : 2)];
    ASSERT_EQ(cap.size(), 2u);
    for (const QOBMathPoint& c : cap) EXPECT_TRUE(Near(c, {0, 0, p < n ? -1.0 : 1.0}));
  }
}

TEST(ModelDerived, FeatureAngleDecidesWhatIsOneFace) {
  struct Case {
    std::function<QOBModelMesh()> mesh;
    double angle;
    std::size_t faces, edges, vertices;
  };
  // Neighbouring cube sides turn by 90 degrees, so 89 keeps all six faces and 100 joins them into
  // one. That single face closes on itself, which leaves no border and so no edges or vertices.
  const Case cases[] = {
      {Cube, 30.0, 6, 12, 8},
      {Cube, 89.0, 6, 12, 8},
      {Cube, 100.0, 1, 0, 0},
      {Cube, 180.0, 1, 0, 0},
      // 11.25 degrees between neighbouring side triangles: below, the side is 32 strips of two
      // triangles (the diagonal of a strip is flat): 32 seams and 64 rim segments, each its own
      // edge since the pair of faces changes at every rim point.
      {[] { return Cylinder(32); }, 10.0, 34, 96, 64},
      {[] { return Cylinder(32); }, 12.0, 3, 2, 2},
  };
  // Every case also goes through the general checks, so a model with no edges at all must still be
  // consistent.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle);
    const QOBModel model = BuildOk(c.mesh(), c.angle);
    ExpectConsistent(model);
    EXPECT_EQ(model.Faces().size(), c.faces);
    EXPECT_EQ(model.Edges().size(), c.edges);
    EXPECT_EQ(model.Vertices().size(), c.vertices);
  }
}

TEST(ModelDerived, OpenSheetHasOneClosedBorderEdge) {
  const QOBModel model = BuildOk(Sheet());
  ExpectConsistent(model);
  ASSERT_EQ(model.Faces().size(), 1u);
  ASSERT_EQ(model.Edges().size(), 1u);
  // The loop has no corner where several edges meet, yet it gets one vertex at its start, so that
  // both of its ends have something to name.
  ASSERT_EQ(model.Vertices().size(), 1u);
  const QOBModelEdge& edge = model.Edges()[0];
  // An open border has a face on one side only; the missing one is -1 in the second place.
  const std::array<std::int32_t, 2> open{0, -1};
  EXPECT_EQ(edge.faces, open);
  const std::vector<QOBMathPoint> pts = PointsOf(model, edge);
  ASSERT_EQ(pts.size(), 5u);
  // From the lowest point towards its lower neighbour: 0, 1, 2, 3, 0.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(Same(pts[i], model.Points()[i % 4]));
  EXPECT_DOUBLE_EQ(edge.length, 4.0);
  EXPECT_TRUE(Same(model.Vertices()[0].position, {0, 0, 0}));
}

TEST(ModelDerived, PointsAtOnePositionAreWeldedIncludingSignedZeros) {
  // The sheet with each triangle on points of its own: -0 against +0 on the shared corners.
  QOBModelMesh mesh;
  // Points 0 and 3 are one position, as are 2 and 4, but some of their zeros differ in sign. Those
  // are equal as numbers and different as bits, so a weld that compared raw bits would keep them
  // apart.
  mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-0.0, -0.0, -0.0}, {1, 1, -0.0}, {0, 1, 0}};
  mesh.triangles = {{0, 1, 2}, {3, 4, 5}};
  const QOBModel model = BuildOk(mesh);
  ExpectConsistent(model);
  // Unwelded, the two triangles would share no side and come out as two faces with a border of 4
  // points each. Welded, they are one face with a border of 5.
  EXPECT_EQ(model.Faces().size(), 1u);
  EXPECT_EQ(model.Edges().size(), 1u);
  EXPECT_EQ(model.Edges()[0].pointCount, 5u);
  // The points and the triangles' indices stay as given.
  ASSERT_EQ(model.Points().size(), 6u);
  // Same can't tell -0 from +0, so the sign is asked for directly: welding must not rewrite the
  // points it was given.
  EXPECT_TRUE(std::signbit(model.Points()[3].x));
  EXPECT_THAT(model.Triangles(), ElementsAre(Triangle{0, 1, 2}, Triangle{3, 4, 5}));
}

TEST(ModelDerived, WindingMixedWithinASheetStillOneFace) {
  QOBModelMesh mesh = Sheet();
  // Now both triangles run along the shared diagonal from 2 to 0, and their normals are opposite.
  // Taken as they stand, they are 180 degrees apart and would split at 30, so the angle has to
  // allow for the winding.
  mesh.triangles[1] = {0, 3, 2};
  const QOBModel model = BuildOk(mesh);
  ExpectConsistent(model);
  EXPECT_EQ(model.Faces().size(), 1u);
  EXPECT_EQ(model.Edges().size(), 1u);
  // Each corner keeps its own triangle's side of the sheet.
  for (std::size_t t = 0; t < 2; ++t) {
    // At points 0 and 2 the two triangles have equal areas and opposite normals, so the weighted
    // sum cancels to zero. The corner then needs its own triangle's normal, not a division by that
    // zero length.
    for (const QOBMathPoint& c : model.CornerNormals()[t])
      EXPECT_TRUE(Near(c, model.TriangleNormals()[t]));
  }
}

TEST(ModelDerived, DroppedTrianglesTakeTheirColoursAndPartsWithThem) {
  QOBModelMesh mesh = Cube();
  // A colour that no kept triangle has, so it shows up in a face if colours and triangles fall out
  // of step.
  const QOBModelColor junk{1, 2, 3, 4};
  for (std::size_t t = 0; t < 12; ++t) {
    // Colour by side: triangles 0 and 1 get 0, 2 and 3 get 10, up to 50 for 10 and 11. A shift by
    // one place would mix the colours within a side.
    mesh.triangleColors.push_back({static_cast<std::uint8_t>(t / 2 * 10), 0, 0, 255});
    mesh.triangleParts.push_back(t < 6 ? 0 : 1);
  }
  mesh.partNames = {"lower", "upper"};
  // Interleave an index out of range and two triangles with a repeated index.
  const std::vector<Triangle> bad = {{0, 1, 8}, {2, 2, 3}, {0, 1, 1}};
  for (std::size_t i = 0; i < bad.size(); ++i) {
    // Gives the positions 1, 5 and 9. Inserting in ascending order leaves the earlier ones where
    // they are, so the bad triangles end up at exactly these places, which the loop further down
    // uses again.
    const auto at = static_cast<std::ptrdiff_t>(4 * i + 1);
    mesh.triangles.insert(mesh.triangles.begin() + at, bad[i]);
    mesh.triangleColors.insert(mesh.triangleColors.begin() + at, junk);
    // Only parts 0 and 1 have names, so 7 is out of range.
    mesh.triangleParts.insert(mesh.triangleParts.begin() + at, 7);
  }
  // A part out of range is refused even on a dropped triangle.
  {
    QOBModel model;
    std::string error;
    // The mesh is passed without a move, so it is still whole for the second build below.
    EXPECT_EQ(QOBModel::Build(mesh, {}, model, error), E_FAIL);
  }
  for (std::size_t i = 0; i < bad.size(); ++i) mesh.triangleParts[4 * i + 1] = 1;
  const QOBModel model = BuildOk(mesh);
  ExpectConsistent(model);
  ASSERT_EQ(model.Faces().size(), 6u);
  EXPECT_EQ(model.Edges().size(), 12u);
  // The bad triangles are gone and the rest keep their order, since the cube's triangles already
  // come face by face.
  EXPECT_EQ(model.Triangles(), Cube().triangles);
  for (std::size_t f = 0; f < 6; ++f) {
    EXPECT_EQ(model.Faces()[f].color,
              (QOBModelColor{static_cast<std::uint8_t>(f * 10), 0, 0, 255}));
    EXPECT_EQ(model.Faces()[f].part, f < 3 ? 0u : 1u);
  }
  EXPECT_THAT(model.PartNames(), ElementsAre("lower", "upper"));
}

TEST(ModelDerived, NonManifoldAndDuplicateTrianglesMakeBorders) {
  // Three pages on the spine from point 0 to point 1, 120 degrees apart.
  QOBModelMesh book;
  // The three tips are each at distance 1 from the spine, which all three triangles use as a side.
  book.points = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -0.5, 0.866}, {0.5, -0.5, -0.866}};
  book.triangles = {{0, 1, 2}, {0, 1, 3}, {1, 0, 4}};
  // 180 degrees puts no limit on the turn between neighbours, so whatever keeps the pages apart is
  // not the angle: a side with three triangles is a border at any setting.
  const QOBModel model = BuildOk(book, 180.0);
  ExpectConsistent(model);
  ASSERT_EQ(model.Faces().size(), 3u);
  ASSERT_EQ(model.Edges().size(), 4u);
  // Only the ends of the spine are vertices, where all four edges meet. The page tips are just
  // middle points of their open borders.
  EXPECT_EQ(model.Vertices().size(), 2u);
  // The spine, then each page's open border from point 0 over its tip to point 1.
  const std::array<std::int32_t, 2> spine{0, 1};
  // An edge has room for two faces, so the spine names the two lowest and the third page is not
  // listed.
  EXPECT_EQ(model.Edges()[0].faces, spine);
  EXPECT_EQ(model.Edges()[0].pointCount, 2u);
  for (std::int32_t page = 0; page < 3; ++page) {
    const QOBModelEdge& edge = model.Edges()[1 + page];
    EXPECT_EQ(edge.pointCount, 3u);
    EXPECT_EQ(edge.faces[1], -1);
    EXPECT_EQ(edge.vertices[0], model.Edges()[0].vertices[0]);
    EXPECT_EQ(edge.vertices[1], model.Edges()[0].vertices[1]);
  }

  // A triangle given twice folds back on itself: two faces meeting along a closed edge.
  QOBModelMesh twice = Sheet();
  // Both copies run along every side in the same direction, so as neighbours they count as wound
  // against each other, a turn of 180 degrees. All three sides become border, joined into one loop
  // of points 0, 1, 2 and 0 again.
  twice.triangles = {{0, 1, 2}, {0, 1, 2}};
  const QOBModel folded = BuildOk(twice);
  ExpectConsistent(folded);
  EXPECT_EQ(folded.Faces().size(), 2u);
  ASSERT_EQ(folded.Edges().size(), 1u);
  EXPECT_EQ(folded.Edges()[0].pointCount, 4u);
}

TEST(ModelDerived, TwoBuildsOfOneMeshAreEqual) {
  QOBModelMesh mesh = Cylinder(24);
  const QOBModelMesh cube = Cube();
  // Has to be read before the cube's points are appended, as it is the number the first of them
  // gets: 2 * 24 + 2 = 50.
  const auto offset = static_cast<std::uint32_t>(mesh.points.size());
  // Moved by 3 in x the cube starts at x = 3, clear of the cylinder, which ends at x = 1. Nothing
  // welds, so the counts simply add up: 3 + 6 faces and 2 + 12 edges.
  for (const QOBMathPoint& p : cube.points) mesh.points.push_back({p.x + 3, p.y, p.z});
  for (const Triangle& t : cube.triangles)
    mesh.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
  const QOBModel a = BuildOk(mesh), b = BuildOk(mesh);
  ExpectConsistent(a);
  EXPECT_EQ(a.Faces().size(), 9u);
  EXPECT_EQ(a.Edges().size(), 14u);
  ExpectEqualModels(a, b);
}

// A cube as a boundary representation: face numbers 0 and 2 to 6 (1 has no triangle), the
// triangles listed out of face order, a colour per face number, the twelve cube edges.
QOBModelMesh GivenCube() {
  QOBModelMesh mesh = Cube();
  const std::uint32_t numbers[6] = {0, 2, 3, 4, 5, 6};
  // Even triangles count up through the numbers and odd ones count down, so each number occurs
  // twice: number 0 gets triangles 0 and 11, number 2 gets 2 and 9. The faces therefore join
  // triangles of different sides, which only given face numbers could produce.
  for (std::size_t t = 0; t < 12; ++t)
    mesh.triangleFaces.push_back(numbers[t % 2 == 0 ? t / 2 : 5 - t / 2]);
  // Seven colours, since the list is indexed by face number and must reach 6, the unused number 1
  // included. The first component repeats the number, so a test can read from a face's colour
  // which one it was.
  for (std::uint8_t f = 0; f < 7; ++f) mesh.faceColors.push_back({f, 0, 0, 255});
  // The bottom ring, the top ring, then the four uprights, each as a pair of point numbers.
  const std::array<std::uint32_t, 2> corners[12] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                                    {7, 6}, {6, 4}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};
  for (std::size_t e = 0; e < 12; ++e) {
    QOBModelMesh::Edge edge;
    edge.points = {mesh.points[corners[e][0]], mesh.points[corners[e][1]]};
    // Edge 0 gets faces 0 and 3, edge 5 gets 2 and 4, edge 11 gets 2 and 6. These don't follow the
    // triangles; they are values to be carried through the renumbering.
    edge.faces = {static_cast<std::int32_t>(e < 4 ? 0 : 2), static_cast<std::int32_t>(3 + e % 4)};
    mesh.edges.push_back(edge);
  }
  return mesh;
}

TEST(ModelGiven, FacesEdgesAndColoursKeepTheFilesOrder) {
  const QOBModelMesh mesh = GivenCube();
  const QOBModel model = BuildOk(mesh);
  ExpectConsistent(model);
  ASSERT_EQ(model.Faces().size(), 6u);
  const std::uint8_t numbers[6] = {0, 2, 3, 4, 5, 6};
  for (std::size_t f = 0; f < 6; ++f) {
    EXPECT_EQ(model.Faces()[f].color, (QOBModelColor{numbers[f], 0, 0, 255}));
    EXPECT_EQ(model.Faces()[f].triangleCount, 2u);
    // Within a face, the mesh's order.
    const std::uint32_t first = model.Faces()[f].firstTriangle;
    std::vector<Triangle> expected;
    // Collects the face's triangles in mesh order. For number 0 that is 0 and then 11, which the
    // model must place side by side without swapping them.
    for (std::size_t t = 0; t < 12; ++t)
      if (mesh.triangleFaces[t] == numbers[f]) expected.push_back(mesh.triangles[t]);
    EXPECT_EQ(model.Triangles()[first], expected[0]);
    EXPECT_EQ(model.Triangles()[first + 1], expected[1]);
  }
  ASSERT_EQ(model.Edges().size(), 12u);
  for (std::size_t e = 0; e < 12; ++e) {
    const QOBModelEdge& edge = model.Edges()[e];
    const auto& given = mesh.edges[e];
    EXPECT_TRUE(Same(PointsOf(model, edge).front(), given.points.front()));
    EXPECT_TRUE(Same(PointsOf(model, edge).back(), given.points.back()));
    // Face numbers renumbered past the empty number 1.
    const std::array<std::int32_t, 2> faces{given.faces[0] == 0 ? 0 : given.faces[0] - 1,
                                            given.faces[1] - 1};
    EXPECT_EQ(edge.faces, faces);
  }
  // Vertices in the order the edges first reach them.
  ASSERT_EQ(model.Vertices().size(), 8u);
  // Edge 0 brings points 0 and 1, edge 1 adds 3, edge 2 adds 2, and edge 3 only returns to 0. The
  // top ring adds 4, 5, 7 and 6 in the same way, and the uprights add nothing.
  const std::uint32_t order[8] = {0, 1, 3, 2, 4, 5, 7, 6};
  for (std::size_t v = 0; v < 8; ++v)
    EXPECT_TRUE(Same(model.Vertices()[v].position, mesh.points[order[v]]));
}

TEST(ModelGiven, ClosedEdgesAndFacesLeftWithoutTriangles) {
  QOBModelMesh mesh = Sheet();
  mesh.triangleFaces = {1, 1};
  // There are no face colours here, so the face takes the colour of its first triangle, 9 and not
  // 8. Differing colours don't split a given face.
  mesh.triangleColors = {{9, 9, 9, 255}, {8, 8, 8, 255}};
  QOBModelMesh::Edge loop;
  // The last point closes the loop with -0 against +0, so the ends must be matched by value for
  // both to name one vertex.
  loop.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-0.0, 0, 0}};
  loop.faces = {1, -1};
  QOBModelMesh::Edge stray;  // along face number 0, which has no triangle
  stray.points = {{0, 0, 1}, {0, 0, 2}};
  // Number 0 has no triangle and becomes -1, while number 1 becomes face 0. The entries keep their
  // places, so here -1 comes first, unlike on a derived open border.
  stray.faces = {0, 1};
  mesh.edges = {loop, stray};
  const QOBModel model = BuildOk(mesh);
  ExpectConsistent(model);
  ASSERT_EQ(model.Faces().size(), 1u);
  EXPECT_EQ(model.Faces()[0].color, (QOBModelColor{9, 9, 9, 255}));
  ASSERT_EQ(model.Edges().size(), 2u);
  const std::array<std::int32_t, 2> loopFaces{0, -1}, strayFaces{-1, 0};
  EXPECT_EQ(model.Edges()[0].faces, loopFaces);
  EXPECT_EQ(model.Edges()[0].vertices[0], model.Edges()[0].vertices[1]);
  EXPECT_EQ(model.Edges()[1].faces, strayFaces);
  // One vertex for the loop and two for the ends of the stray edge, which is kept although it
  // touches no triangle.
  EXPECT_EQ(model.Vertices().size(), 3u);
  EXPECT_DOUBLE_EQ(model.Edges()[0].length, 4.0);
}

// The read-only Build (which the demo runs while another thread reads the same mesh) makes the
// model a moved mesh makes: edges' face numbers renumbered in the model, the points and part
// names copied.
TEST(ModelBuild, ReadOnlyBuildEqualsBuildOfAMovedMeshAndKeepsTheMesh) {
  QOBModelMesh parts = Cube();
  parts.partNames = {"lower", "upper"};
  for (std::size_t t = 0; t < 12; ++t) parts.triangleParts.push_back(t < 6 ? 0 : 1);
  QOBModelMesh loose = Sheet();  // face number 0 without triangles: edges renumbered
  loose.triangleFaces = {1, 1};
  QOBModelMesh::Edge loop;
  loop.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  loop.faces = {1, 0};
  loose.edges = {loop};
  const struct {
    const char* name;
    QOBModelMesh mesh;
  } cases[] = {{"derived cylinder", Cylinder(24)},
               {"derived parts", parts},
               {"given cube", GivenCube()},
               {"given, a face number without triangles", loose}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QOBModelMesh& mesh = c.mesh;
    QOBModel read, moved;
    std::string error;
    // A const mesh selects the read-only Build; the moved copy below selects the other. Copying
    // first keeps the mesh available for the comparison of points at the end.
    ASSERT_EQ(QOBModel::Build(mesh, {}, read, error), S_OK) << error;
    QOBModelMesh copy = mesh;
    ASSERT_EQ(QOBModel::Build(std::move(copy), {}, moved, error), S_OK) << error;
    ExpectConsistent(read);
    ExpectEqualModels(read, moved);
    EXPECT_EQ(read.PartNames(), moved.PartNames());
    ASSERT_EQ(read.Points().size(), mesh.points.size());
    for (std::size_t i = 0; i < mesh.points.size(); ++i)
      EXPECT_TRUE(Same(read.Points()[i], mesh.points[i])) << i;
  }
  // The face number 0 has no triangle: the model's edge names face 0 (number 1) and none.
  const QOBModel model = BuildOk(loose);
  ASSERT_EQ(model.Edges().size(), 1u);
  EXPECT_EQ(model.Edges()[0].faces, (std::array<std::int32_t, 2>{0, -1}));
}

TEST(ModelBuild, RefusedMeshesLeaveTheModelUntouched) {
  struct Case {
    const char* name;
    // Each case starts from a fresh cube and default options and spoils one thing, so the refusal
    // can be put down to that.
    std::function<void(QOBModelMesh&, QOBModelOptions&)> spoil;
  };
  const Case cases[] = {
      {"NaN coordinate", [](QOBModelMesh& m, QOBModelOptions&) { m.points[3].y = kNaN; }},
      {"infinite coordinate", [](QOBModelMesh& m, QOBModelOptions&) { m.points[7].z = -kInf; }},
      {"unused point not finite",
       [](QOBModelMesh& m, QOBModelOptions&) {
         // No triangle uses this ninth point, so the check has to run over all points and not just
         // those the triangles reach.
         m.points.push_back({kInf, 0, 0});
       }},
      {"angle 0", [](QOBModelMesh&, QOBModelOptions& o) { o.featureAngleDegrees = 0; }},
      {"angle negative", [](QOBModelMesh&, QOBModelOptions& o) { o.featureAngleDegrees = -5; }},
      {"angle above 180", [](QOBModelMesh&, QOBModelOptions& o) { o.featureAngleDegrees = 180.5; }},
      {"angle NaN", [](QOBModelMesh&, QOBModelOptions& o) { o.featureAngleDegrees = kNaN; }},
      {"colours short", [](QOBModelMesh& m, QOBModelOptions&) { m.triangleColors.resize(11); }},
      {"parts long", [](QOBModelMesh& m, QOBModelOptions&) { m.triangleParts.resize(13); }},
      {"part without name",
       [](QOBModelMesh& m, QOBModelOptions&) {
         // The cube has no part names, so only the unnamed part 0 exists. All zeros would be
         // accepted; the single 1 is what gets refused.
         m.triangleParts.assign(12, 0);
         m.triangleParts[5] = 1;
       }},
      {"faces short", [](QOBModelMesh& m, QOBModelOptions&) { m.triangleFaces.assign(11, 0); }},
      {"face colours without faces",
       [](QOBModelMesh& m, QOBModelOptions&) { m.faceColors.resize(1); }},
      {"edges without faces",
       [](QOBModelMesh& m, QOBModelOptions&) {
         // Even an edge that names no face is refused when the triangles have no face numbers.
         m.edges.push_back({{{0, 0, 0}, {1, 0, 0}}, {-1, -1}});
       }},
      {"face colours short",
       [](QOBModelMesh& m, QOBModelOptions&) {
         m = GivenCube();
         // The face numbers go up to 6, which takes seven colours.
         m.faceColors.resize(6);
       }},
      {"edge face too high",
       [](QOBModelMesh& m, QOBModelOptions&) {
         m = GivenCube();
         // 7 is one past the highest face number in use.
         m.edges[4].faces[1] = 7;
       }},
      {"edge face below -1",
       [](QOBModelMesh& m, QOBModelOptions&) {
         m = GivenCube();
         // -1 means no face, so -2 is the first value below the valid range.
         m.edges[4].faces[0] = -2;
       }},
      {"edge of one point",
       [](QOBModelMesh& m, QOBModelOptions&) {
         m = GivenCube();
         m.edges[2].points.resize(1);
       }},
      {"edge point not finite",
       [](QOBModelMesh& m, QOBModelOptions&) {
         m = GivenCube();
         m.edges[2].points[1].x = kNaN;
       }},
      {"no triangle", [](QOBModelMesh& m, QOBModelOptions&) { m.triangles.clear(); }},
      {"every index out of range",
       [](QOBModelMesh& m, QOBModelOptions&) {
         // The cube's points are 0 to 7, so every triangle is dropped and nothing is left to
         // build.
         for (Triangle& t : m.triangles) t[1] = 8;
       }},
      {"every triangle without area",
       [](QOBModelMesh& m, QOBModelOptions&) {
         for (Triangle& t : m.triangles) t[2] = t[0];
       }},
      {"area beyond doubles",
       [](QOBModelMesh& m, QOBModelOptions&) {
         // The coordinates are still finite and pass the point check, but an area multiplies two
         // lengths: 1e200 * 1e200 is far beyond the largest double, about 1.8e308.
         for (QOBMathPoint& p : m.points) p = {p.x * 1e200, p.y * 1e200, p.z * 1e200};
       }},
  };
  const QOBModel before = BuildOk(Sheet());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QOBModelMesh mesh = Cube();
    QOBModelOptions options;
    c.spoil(mesh, options);
    // Starts from a built model, not an empty one, so that a build which cleared or half filled
    // its output before refusing would be noticed.
    QOBModel model = before;
    std::string error;
    EXPECT_EQ(QOBModel::Build(std::move(mesh), options, model, error), E_FAIL);
    EXPECT_FALSE(error.empty());
    ExpectEqualModels(model, before);
    // ExpectEqualModels doesn't look at the points, so their number is checked here: 4 from the
    // sheet, where the cube would have left 8 or more.
    EXPECT_EQ(model.Points().size(), 4u);
  }
}

TEST(ModelBuild, DefaultModelIsEmptyAndBuiltOneIsNot) {
  const QOBModel empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.Faces().empty());
  // An empty model's box is a single point at the origin, so callers can read it without asking
  // IsEmpty first and get finite numbers.
  EXPECT_TRUE(Same(empty.BoxLow(), {}));
  EXPECT_TRUE(Same(empty.BoxHigh(), {}));
  EXPECT_FALSE(BuildOk(Sheet()).IsEmpty());
}

}  // namespace
