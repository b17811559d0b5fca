// Models: mesh files of each format read into merged points, triangles and edges; CAD files and
// meshes built into faces, edges and vertices with colours and part names; files that cannot be
// models refused with a one-line message and nothing changed; the reader's child process, its
// limits and its wire format; the bracket and the vertices the panel is anchored on.
#include "model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <map>
#include <set>

#include "mesh_transfer.h"
#include "reader_process.h"
#include "support.h"

namespace hxdemo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A unit cube's corners and its faces as quads, wound counter-clockwise seen from outside.
const double kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Corner order is what gives each face its outward side. For {4, 5, 6, 7} the first two sides run
// along +x and +y, whose cross product is +z, away from the cube; {0, 3, 2, 1} runs +y then +x and
// gives -z. Reordering a row turns its normals inward and fails the winding check below.
const int kQuad[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                         {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};

// Each quad is split along the diagonal from its first to its third corner, and both halves keep
// the quad's winding: {0, 3, 2, 1} becomes {0, 3, 2} and {0, 2, 1}. Six quads give the twelve
// triangles the tests count.
std::vector<std::array<int, 3>> CubeTriangles() {
  std::vector<std::array<int, 3>> out;
  for (const auto& q : kQuad) {
    out.push_back({q[0], q[1], q[2]});
    out.push_back({q[0], q[2], q[3]});
  }
  return out;
}

std::string CubeObj() {
  std::ostringstream s;
  for (const auto& c : kCorner) s << "v " << c[0] << " " << c[1] << " " << c[2] << "\n";
  // OBJ counts vertices from 1, hence the + 1 on every index; the triangle {0, 3, 2} is written as
  // "f 1 4 3".
  for (const auto& t : CubeTriangles())
    s << "f " << t[0] + 1 << " " << t[1] + 1 << " " << t[2] + 1 << "\n";
  return s.str();
}

// STL repeats every corner per facet: merging them gives the cube's eight points back.
std::string CubeStl() {
  std::ostringstream s;
  s << "solid cube\n";
  // Twelve facets write 36 vertex lines for 8 distinct corners, so the expected count of eight
  // points holds only if equal corners are merged on reading.
  for (const auto& t : CubeTriangles()) {
    // The stored normal is left at zero, so the unit normals the cube test expects cannot have
    // been copied from the file; they have to come from the corner order.
    s << " facet normal 0 0 0\n  outer loop\n";
    for (int i : t)
      s << "   vertex " << kCorner[i][0] << " " << kCorner[i][1] << " " << kCorner[i][2] << "\n";
    s << "  endloop\n endfacet\n";
  }
  s << "endsolid cube\n";
  return s.str();
}

// Faces are written here as quads with indices from 0, unlike the OBJ and STL twins. The reader
// therefore has to cut them into triangles itself for the test to find twelve.
std::string CubePly() {
  std::ostringstream s;
  s << "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\n"
       "property float z\nelement face 6\nproperty list uchar int vertex_indices\nend_header\n";
  for (const auto& c : kCorner) s << c[0] << " " << c[1] << " " << c[2] << "\n";
  for (const auto& q : kQuad)
    s << "4 " << q[0] << " " << q[1] << " " << q[2] << " " << q[3] << "\n";
  return s.str();
}

// A file name paired with the function that writes its text. The three texts describe the same
// cube, so one set of expectations serves them all.
struct Format {
  const char* file;
  std::string (*text)();
};

TEST(DemoModel, ACubeInEachFormatGivesEightPointsTwelveTrianglesAndItsTwelveEdges) {
  const Format kFormats[] = {{"cube.obj", CubeObj}, {"cube.stl", CubeStl}, {"cube.ply", CubePly}};
  const std::filesystem::path dir = Scratch();
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.file);
    const std::filesystem::path path = dir / f.file;
    WriteFile(path, f.text());
    Model model;
    std::string error;
    ASSERT_TRUE(LoadModel(path.string(), model, error)) << error;
    EXPECT_EQ(model.source, path.string());
    EXPECT_EQ(model.points.size(), 8u);
    ASSERT_EQ(model.triangles.size(), 12u);
    ASSERT_EQ(model.normals.size(), 12u);
    // The diagonals inside each square face are not edges; the cube's twelve sides are.
    ASSERT_EQ(model.edges.size(), 12u);
    for (const auto& [a, b] : model.edges) {
      const QOBMathPoint& p = model.points[static_cast<std::size_t>(a)];
      const QOBMathPoint& q = model.points[static_cast<std::size_t>(b)];
      // The comparisons add up as 0 or 1 each. Corners hold only 0 and 1, so a side of the cube
      // differs in exactly one coordinate, while the diagonal from (0, 0, 0) to (1, 1, 0) differs
      // in two. Exact comparison works because 0 and 1 survive the text form unchanged.
      const double differing = (p.x != q.x) + (p.y != q.y) + (p.z != q.z);
      EXPECT_EQ(differing, 1) << "a diagonal was taken for an edge";
    }
    // Normals follow the winding: every one points away from the centre.
    for (std::size_t t = 0; t < model.triangles.size(); ++t) {
      const QOBMathPoint& p = model.points[static_cast<std::size_t>(model.triangles[t][0])];
      const QOBMathPoint& n = model.normals[t];
      // The vector from the cube's centre to a corner of the triangle is projected on the normal.
      // On the top face it is (1 - 0.5) * 1 = 0.5; a normal turned inward would give -0.5. Any
      // corner of the triangle serves, as all of them lie in the face's plane.
      EXPECT_GT((p.x - 0.5) * n.x + (p.y - 0.5) * n.y + (p.z - 0.5) * n.z, 0.0) << "triangle " << t;
      EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-9);
    }
  }
}

// One input that must be refused. Each row sets either `content` or `kind` and leaves the other
// null; the test looks at `content` first and builds a string from `kind` only when there is none.
// An empty `content` is not null: it writes a file of no bytes.
struct BadModel {
  const char* name;
  const char* file;     // in the scratch folder
  const char* content;  // null: see `kind`
  const char* kind;     // "missing", "folder", "fifo" when there is no content
  const char* reason;
};

// The extension matters as much as the bytes: the same noise is refused as STEP, IGES or BREP
// according to the file's name. `content` is a plain C string with no length of its own, so a row
// cannot hold a zero byte. In CutBinaryPly the header promises three vertices of three floats, 36
// bytes, and two bytes follow.
const BadModel kBadModels[] = {
    {"Missing", "nowhere.stl", nullptr, "missing", "no such file"},
    {"Folder", "folder.obj", nullptr, "folder", "a folder"},
    {"Fifo", "pipe.stl", nullptr, "fifo", "not a regular file"},
    {"Empty", "empty.obj", "", nullptr, "an empty file"},
    {"Garbage", "noise.stl", "\x01\x02\x03 not a mesh \xff\xfe", nullptr,
     "cannot be read as a model"},
    // The reader never ends on this one: it is stopped at the time limit.
    {"CutPlyHeader", "cut.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n",
     nullptr, "no answer within"},
    // The reader crashes on this one, in its own process.
    {"CutBinaryPly", "cut-body.ply",
     "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float "
     "y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
     "\x01\x02",
     nullptr, "the model reader crashed (SIG"},
    {"NoFaces", "points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", nullptr,
     "has no surfaces (a point cloud?)"},
    {"PointCloudPly", "cloud.ply",
     "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
     "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n",
     nullptr, "has no surfaces (a point cloud?)"},
    {"OnlyLines", "lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n", nullptr, "has no surfaces"},
    {"OnlyDegenerateTriangles", "flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n", nullptr,
     "no triangle"},
    {"EmptyStep", "empty.step", "", nullptr, "an empty file"},
    {"GarbageStep", "noise.step", "\x01\x02\x03 not a part \xff\xfe", nullptr,
     "cannot be read as a STEP file (truncated or not STEP)"},
    {"GarbageIges", "noise.iges", "\x01\x02\x03 not a part \xff\xfe", nullptr,
     "cannot be read as an IGES file (truncated or not IGES)"},
    {"GarbageBrep", "noise.brep", "\x01\x02\x03 not a part \xff\xfe", nullptr,
     "cannot be read as a BREP file (truncated or not BREP)"},
    // A well-formed STEP file whose only entity is a point.
    {"StepWithOnlyAPoint", "point.stp",
     "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
     "FILE_NAME('point','2024-01-01T00:00:00',(''),(''),'','','');\n"
     "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
     "#1 = CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n",
     nullptr, "has no solids or surfaces"},
};

TEST(DemoModel, AFileThatIsNoModelIsRefusedOnOneLineAndTheModelStays) {
  const std::filesystem::path dir = Scratch();
  for (const BadModel& c : kBadModels) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / c.file;
    if (c.content != nullptr) {
      WriteFile(path, c.content);
    } else if (std::string(c.kind) == "folder") {
      std::filesystem::create_directories(path);
    } else if (std::string(c.kind) == "fifo") {
      // Opening a fifo for reading normally blocks until somebody writes to it, and nobody does
      // here, so the refusal has to come from the kind of file and not from its content. mkfifo
      // fails if the path already exists.
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    // The model starts out with recognisable content, a source and one point, so that the checks
    // after the refused load can tell whether anything was overwritten.
    Model model;
    model.source = "previous";
    model.points.emplace_back(1.0, 2.0, 3.0);
    std::string error;
    // Three seconds bound the row whose reader never ends. The other limits keep their defaults,
    // since only `wallMs` is named.
    EXPECT_FALSE(LoadModel(path.string(), model, error, ReaderLimits{.wallMs = 3000}));
    EXPECT_THAT(error, HasSubstr(path.string()));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_THAT(error, Not(HasSubstr("\n")));
    EXPECT_EQ(model.source, "previous");
    EXPECT_EQ(model.points.size(), 1u);
  }
  Model model;
  std::string error;
  // An empty path has no file name to put in the message, so it is checked apart from the table,
  // whose rows all expect their path in the error.
  EXPECT_FALSE(LoadModel("", model, error));
  EXPECT_THAT(error, HasSubstr("empty path"));
}

// The built-in bracket is the STEP file the build writes, read from its embedded copy: the same
// faces, edges and vertices as the file on disk, with the panel's named vertices among them.
TEST(DemoModel, TheBuiltInBracketIsTheShippedStepSolid) {
  const Model& bracket = BracketModel();
  // The built-in model carries a short name as its source, where a model loaded from disk carries
  // its path.
  EXPECT_EQ(bracket.source, "bracket");
  Model fromFile;
  std::string error;
  ASSERT_TRUE(LoadModel(HXDEMO_BRACKET_STEP, fromFile, error)) << error;
  const QOBModel& shape = bracket.shape;
  EXPECT_EQ(shape.Faces().size(), 11u);  // 8 planar faces and 3 hole walls
  EXPECT_EQ(shape.Faces().size(), fromFile.shape.Faces().size());
  EXPECT_EQ(shape.Edges().size(), fromFile.shape.Edges().size());
  EXPECT_EQ(shape.Vertices().size(), fromFile.shape.Vertices().size());
  // Whole index lists are compared, not just their sizes: the embedded copy and the file must give
  // the same triangles, in the same order, with the same point numbers.
  EXPECT_EQ(shape.Triangles(), fromFile.shape.Triangles());
  for (const QOBMathPoint& named :
       {BracketVertices::UprightTopOuter(), BracketVertices::UprightTopInner(),
        BracketVertices::BaseEndTop(), BracketVertices::BaseEndBottom()}) {
    // The named points are searched for among all the vertices, since nothing here fixes their
    // index. A distance under 1e-6 counts as a match, which leaves room for rounding in
    // coordinates that went through the STEP file.
    bool found = false;
    for (const QOBModelVertex& v : shape.Vertices()) {
      found = found || std::hypot(v.position.x - named.x, v.position.y - named.y,
                                  v.position.z - named.z) < 1e-6;
    }
    EXPECT_TRUE(found) << named.x << " " << named.y << " " << named.z;
  }
}

// Exact equality, coordinate by coordinate, for values that are copied and not computed again. By
// the rules of floating point -0 equals 0 here, and a NaN equals nothing, itself included.
bool Same(const QOBMathPoint& a, const QOBMathPoint& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST(DemoModel, ThePanelIsAnchoredOnTheBracketsNamedVerticesAndOnAnyModelsOwn) {
  const std::vector<QOBMathPoint> anchors = PanelAnchors(BracketModel());
  const QOBMathPoint expected[4] = {
      BracketVertices::UprightTopOuter(), BracketVertices::UprightTopInner(),
      BracketVertices::BaseEndTop(), BracketVertices::BaseEndBottom()};
  // The size is asserted first because the loop indexes four entries. Their order is checked too:
  // entry i must be the i-th expected vertex, not merely one of the four.
  ASSERT_EQ(anchors.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(Same(anchors[static_cast<std::size_t>(i)], expected[i])) << i;

  // A user's cube: four of its own corners.
  const std::filesystem::path path = Scratch() / "cube.obj";
  WriteFile(path, CubeObj());
  Model cube;
  std::string error;
  ASSERT_TRUE(LoadModel(path.string(), cube, error)) << error;
  const std::vector<QOBMathPoint> onCube = PanelAnchors(cube);
  ASSERT_EQ(onCube.size(), 4u);
  // Which corners are chosen is left open; each anchor only has to be exactly one of the cube's
  // points. A point merely near a corner, or in the middle of a side, would fail.
  for (const QOBMathPoint& a : onCube) {
    bool isCorner = false;
    for (const QOBMathPoint& p : cube.points) isCorner = isCorner || Same(a, p);
    EXPECT_TRUE(isCorner);
  }
  // A model without any geometry gives an empty list, so a caller must not count on four anchors.
  EXPECT_TRUE(PanelAnchors(Model{}).empty());
}

// ---- faces, edges and vertices ------------------------------------------------------------------

// A closed cylinder of radius 5 and height 10 on the y axis, `segments` around, as ASCII STL.
std::string CylinderStl(int segments) {
  std::ostringstream s;
  s << "solid cylinder\n";
  auto facet = [&](const QOBMathPoint& a, const QOBMathPoint& b, const QOBMathPoint& c) {
    s << " facet normal 0 0 0\n  outer loop\n";
    for (const QOBMathPoint* p : {&a, &b, &c})
      s << "   vertex " << p->x << " " << p->y << " " << p->z << "\n";
    s << "  endloop\n endfacet\n";
  };
  const double kPi = 3.14159265358979323846;
  for (int i = 0; i < segments; ++i) {
    // The remainder brings the last segment back to angle 0 instead of 2 * pi. sin(2 * pi) comes
    // out as a tiny non-zero number, so without it the last corner would differ from the first and
    // the side would stay open. With 32 segments, i = 31 ends at (31 + 1) % 32 = 0.
    const double a0 = 2 * kPi * i / segments, a1 = 2 * kPi * ((i + 1) % segments) / segments;
    const QOBMathPoint b0(5 * std::cos(a0), 0, 5 * std::sin(a0));
    const QOBMathPoint b1(5 * std::cos(a1), 0, 5 * std::sin(a1));
    const QOBMathPoint t0(b0.x, 10, b0.z), t1(b1.x, 10, b1.z);
    // Two triangles for the side, then one for each cap, all wound outward. At angle 0 the side's
    // first triangle goes up by 10 and then along +z, giving a normal towards +x. The caps take
    // their rim points in opposite orders, because one faces -y and the other +y. That makes 4
    // facets a segment, 128 for 32.
    facet(b0, t1, b1);
    facet(b0, t0, t1);
    facet(QOBMathPoint(0, 0, 0), b0, b1);
    facet(QOBMathPoint(0, 10, 0), t1, t0);
  }
  s << "endsolid cylinder\n";
  return s.str();
}

// A closed edge begins and ends at the same vertex. The point count keeps out an edge of two
// points with both ends on one vertex, which encloses nothing.
bool IsClosed(const QOBModelEdge& e) { return e.vertices[0] == e.vertices[1] && e.pointCount > 2; }

// What each fixture is: the bracket's 8 planar faces and 3 hole walls, 6 rims. In the B-rep, its
// 18 straight edges and a seam along each hole wall; in the mesh, whose faces meet at T-junctions
// (a face's grid lines end on its neighbour's sides), 6 straight edges between two faces and 26
// open borders.
struct Fixture {
  const char* name;
  // A function and not a string, because the cylinder's file has to be written before its path is
  // of use.
  std::string (*path)();
  // `edges` includes the closed ones. For the STEP bracket 18 straight edges, 3 seams and 6 rims
  // make 27; for the OBJ bracket 6 rims, 6 shared straight edges and 26 open borders make 38.
  std::size_t faces, edges, closedEdges, cylinderFaces;
  // The cylinder's row shows that the name comes from inside the file: "cylinder" stands after
  // "solid", while the file itself is called cylinder-32.
  const char* partName;
  // Turns on the stricter checks: every edge must have two faces, and the volume is measured. A
  // mesh fixture may have open borders, so neither is asked of it.
  bool brep;
};

std::string BracketObjPath() { return std::string(HXDEMO_MODEL_DIR) + "/bracket.obj"; }
std::string BracketStepPath() { return HXDEMO_BRACKET_STEP; }
std::string CylinderStlPath() {
  const std::filesystem::path path = std::filesystem::path(HXDEMO_TEST_TMP) / "cylinder-32.stl";
  std::filesystem::create_directories(path.parent_path());
  // The file is written again on every call, always with the same bytes, so loading the fixture
  // twice compares like with like. Its folder is created first, as this path does not come from
  // Scratch().
  WriteFile(path, CylinderStl(32));
  return path.string();
}

// The cylinder has one curved side and two flat caps, 3 faces, and its only edges are the two
// rims. Its 32 sides turn by 360 / 32 = 11.25 degrees from one to the next, little enough to be
// joined into one face at the default feature angle.
const Fixture kFixtures[] = {
    {"BracketObj", BracketObjPath, 11, 38, 6, 3, "bracket", false},
    {"BracketStep", BracketStepPath, 11, 27, 6, 3, "bracket", true},
    {"CylinderStl", CylinderStlPath, 3, 2, 2, 1, "cylinder", false},
};

// A face is cylindrical when its normals are not all parallel (every face here is a plane or a
// cylinder).
bool IsCurved(const QOBModel& m, const QOBModelFace& f) {
  // Every normal of the face is compared with that of its first triangle, so the face needs at
  // least one triangle, and its triangles must lie in one unbroken run. The normals being of unit
  // length, the product is the cosine of the angle between them: 0.999 is about 2.6 degrees, well
  // under the 11.25 between neighbouring sides of the 32-sided cylinder.
  const QOBMathPoint& n0 = m.TriangleNormals()[f.firstTriangle];
  for (std::uint32_t t = f.firstTriangle; t < f.firstTriangle + f.triangleCount; ++t) {
    const QOBMathPoint& n = m.TriangleNormals()[t];
    if (n.x * n0.x + n.y * n0.y + n.z * n0.z < 0.999) return true;
  }
  return false;
}

TEST(DemoModelShape, EachFixtureHasItsPartsFacesAndEdges) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    Model model;
    std::string error;
    ASSERT_TRUE(LoadModel(f.path(), model, error)) << error;
    const QOBModel& shape = model.shape;
    ASSERT_FALSE(shape.IsEmpty());
    std::size_t closed = 0, curved = 0;
    // Each true adds 1 to the count, so these two loops count the closed edges and the curved
    // faces.
    for (const QOBModelEdge& e : shape.Edges()) closed += IsClosed(e);
    for (const QOBModelFace& face : shape.Faces()) curved += IsCurved(shape, face);
    EXPECT_EQ(shape.Faces().size(), f.faces);
    EXPECT_EQ(shape.Edges().size(), f.edges);
    EXPECT_EQ(closed, f.closedEdges);
    EXPECT_EQ(curved, f.cylinderFaces);
    ASSERT_EQ(shape.PartNames().size(), 1u);
    EXPECT_EQ(shape.PartNames()[0], f.partName);
    // Each rim is between a hole wall and a plane; in the B-rep every edge is between two faces
    // (a seam names its face twice). Every face is bounded by an edge.
    std::set<std::int32_t> bounded;
    // An entry of -1 in `faces` means that no face lies on that side, as on a mesh's open border.
    // Edges that must have two faces are therefore asserted to have them before their entries are
    // used as indices.
    for (const QOBModelEdge& e : shape.Edges()) {
      EXPECT_GT(e.length, 0.0);
      if (f.brep || IsClosed(e)) {
        ASSERT_GE(e.faces[0], 0);
        ASSERT_GE(e.faces[1], 0);
      }
      if (IsClosed(e)) {
        EXPECT_NE(e.faces[0], e.faces[1]);
        // The two answers must differ: exactly one side of a rim is curved, the other flat. A rim
        // between two planes or two hole walls would fail.
        EXPECT_NE(IsCurved(shape, shape.Faces()[static_cast<std::size_t>(e.faces[0])]),
                  IsCurved(shape, shape.Faces()[static_cast<std::size_t>(e.faces[1])]));
      }
      // The set keeps each face once, however many edges name it, and leaves out the open sides.
      // Its size equals the number of faces only if each face has an edge of its own or a shared
      // one.
      for (std::int32_t face : e.faces)
        if (face >= 0) bounded.insert(face);
    }
    EXPECT_EQ(bounded.size(), shape.Faces().size());
    // The drawing fields are filled as before.
    EXPECT_FALSE(model.triangles.empty());
    EXPECT_EQ(model.normals.size(), model.triangles.size());
    EXPECT_FALSE(model.edges.empty());
    if (f.brep) {
      // Outward winding: the bracket's volume from its triangles is positive, 80 x 8 x 40 +
      // 8 x 52 x 40 less the holes.
      double volume = 0.0;
      for (const auto& t : shape.Triangles()) {
        const QOBMathPoint& a = shape.Points()[t[0]];
        const QOBMathPoint& b = shape.Points()[t[1]];
        const QOBMathPoint& c = shape.Points()[t[2]];
        // Each triangle adds the signed volume of the tetrahedron it forms with the origin, a . (b
        // x c) / 6. Over a closed surface wound outward the parts outside the solid cancel and the
        // sum is its volume; wound inward, the same sum is negative, so this checks the winding as
        // well as the size.
        volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
                   a.z * (b.x * c.y - b.y * c.x)) /
                  6.0;
      }
      const double kPi = 3.14159265358979323846;
      // Two holes of radius 5 and one of radius 6, each 8 deep, are taken off: 25600 + 16640 -
      // 1256.6 - 904.8 is about 40078.6. The one per cent allowed, about 401, covers hole walls
      // made of flat facets instead of true circles.
      const double expected = 80 * 8 * 40 + 8 * 52 * 40 - 2 * kPi * 25 * 8 - kPi * 36 * 8;
      EXPECT_NEAR(volume, expected, expected * 0.01);
    }
  }
}

TEST(DemoModelShape, TheStepBracketCarriesItsColoursAndTheHoleWallsTheirOwn) {
  Model model;
  std::string error;
  ASSERT_TRUE(LoadModel(HXDEMO_BRACKET_STEP, model, error)) << error;
  std::map<std::tuple<int, int, int>, int> byColour;
  for (const QOBModelFace& face : model.shape.Faces()) {
    const bool curved = IsCurved(model.shape, face);
    const QOBModelColor expected =
        curved ? QOBModelColor{230, 128, 26, 255} : QOBModelColor{153, 166, 184, 255};
    EXPECT_EQ(face.color, expected) << "a " << (curved ? "hole wall" : "plane");
    ++byColour[{face.color.red, face.color.green, face.color.blue}];
  }
  // Every face has been matched to one of the two colours by now; two keys in the map show that
  // both really occur.
  EXPECT_EQ(byColour.size(), 2u);
  // The default colour is ruled out as well, so a reader that ignored the file's colours could not
  // pass by chance.
  EXPECT_NE(model.shape.Faces()[0].color, QOBModelColor{});
}

TEST(DemoModelShape, TheSameFileGivesTheSameIdsOnEveryLoad) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    Model first, second;
    std::string error;
    ASSERT_TRUE(LoadModel(f.path(), first, error)) << error;
    ASSERT_TRUE(LoadModel(f.path(), second, error)) << error;
    // A face, edge or vertex is known by its position in these lists, so the two loads are
    // compared index by index. Equal counts alone would let a changed order through, and the sizes
    // are asserted first to keep the indexing in range.
    const QOBModel &a = first.shape, &b = second.shape;
    ASSERT_EQ(a.Faces().size(), b.Faces().size());
    ASSERT_EQ(a.Edges().size(), b.Edges().size());
    ASSERT_EQ(a.Vertices().size(), b.Vertices().size());
    EXPECT_EQ(a.Triangles(), b.Triangles());
    EXPECT_EQ(a.TriangleFaces(), b.TriangleFaces());
    for (std::size_t i = 0; i < a.Faces().size(); ++i) {
      EXPECT_EQ(a.Faces()[i].firstTriangle, b.Faces()[i].firstTriangle);
      EXPECT_EQ(a.Faces()[i].triangleCount, b.Faces()[i].triangleCount);
    }
    for (std::size_t i = 0; i < a.Edges().size(); ++i) {
      EXPECT_EQ(a.Edges()[i].faces, b.Edges()[i].faces);
      EXPECT_EQ(a.Edges()[i].vertices, b.Edges()[i].vertices);
      EXPECT_EQ(a.Edges()[i].firstPoint, b.Edges()[i].firstPoint);
    }
    for (std::size_t i = 0; i < a.Vertices().size(); ++i)
      EXPECT_TRUE(Same(a.Vertices()[i].position, b.Vertices()[i].position));
  }
}

TEST(DemoModelShape, TheFeatureAngleDecidesWhereAMeshSplitsIntoFaces) {
  const std::filesystem::path path = Scratch() / "cylinder-8.stl";
  WriteFile(path, CylinderStl(8));  // 45 degrees between neighbouring sides
  const struct {
    double angle;
    std::size_t faces;
  } kCases[] = {{30.0, 10}, {50.0, 3}};
  // Neighbouring sides turn by 360 / 8 = 45 degrees. At 30 degrees each side is a face of its own,
  // 8 + 2 caps = 10; at 50 the sides join into one, and the caps, at 90 degrees to them, stay
  // apart, which makes 3.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.angle);
    Model model;
    std::string error;
    ASSERT_TRUE(LoadModel(path.string(), model, error, {}, c.angle)) << error;
    EXPECT_EQ(model.shape.Faces().size(), c.faces);
  }
  Model model;
  model.source = "previous";
  std::string error;
  // A feature angle of 0 is refused although the file is good. The refusal follows the same rules
  // as a bad file: the path is in the message and the model stays as it was.
  EXPECT_FALSE(LoadModel(path.string(), model, error, {}, 0.0));
  EXPECT_THAT(error, HasSubstr(path.string()));
  EXPECT_EQ(model.source, "previous");
}

TEST(DemoModelShape, MeshColoursAndNamesBecomeFaceColoursAndParts) {
  // Two named objects with their own materials, and a third whose corners carry colours.
  const std::filesystem::path dir = Scratch();
  // The OBJ names its material file without a folder, so both have to be written side by side.
  WriteFile(dir / "two.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  WriteFile(dir / "two.obj",
            "mtllib two.mtl\n"
            "o left\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
            "o right\nusemtl blue\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf 4 5 6\n");
  Model model;
  std::string error;
  ASSERT_TRUE(LoadModel((dir / "two.obj").string(), model, error)) << error;
  const QOBModel& shape = model.shape;
  ASSERT_EQ(shape.Faces().size(), 2u);
  std::map<std::string, QOBModelColor> byPart;
  // Colours are looked up by part name, so the test does not depend on which object's face comes
  // first. Two entries in the map also show that the objects were not merged into one part.
  for (const QOBModelFace& f : shape.Faces()) byPart[shape.PartNames()[f.part]] = f.color;
  ASSERT_EQ(byPart.size(), 2u);
  EXPECT_EQ(byPart["left"], (QOBModelColor{255, 0, 0, 255}));
  EXPECT_EQ(byPart["right"], (QOBModelColor{0, 0, 255, 255}));

  // PLY vertex colours: a triangle's colour is the mean of its corners'.
  WriteFile(dir / "painted.ply",
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
            "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
            "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
            "0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n3 0 1 2\n");
  // The same `model` is loaded again on purpose: after a successful read the one painted face
  // replaces the two from before and does not join them.
  ASSERT_TRUE(LoadModel((dir / "painted.ply").string(), model, error)) << error;
  ASSERT_EQ(model.shape.Faces().size(), 1u);
  // Red, green and blue corners average to (255 + 0 + 0) / 3 = 85 in each channel.
  EXPECT_EQ(model.shape.Faces()[0].color, (QOBModelColor{85, 85, 85, 255}));

  // A mesh without colours keeps the default one.
  WriteFile(dir / "cube.stl", CubeStl());
  ASSERT_TRUE(LoadModel((dir / "cube.stl").string(), model, error)) << error;
  for (const QOBModelFace& f : model.shape.Faces()) EXPECT_EQ(f.color, QOBModelColor{});
}

TEST(DemoModelShape, DegenerateDuplicateAndNonManifoldTrianglesStillOpen) {
  // A square of two triangles, the first again, a triangle without area, and two fins on the
  // square's diagonal: three or four triangles at one edge.
  const std::filesystem::path path = Scratch() / "messy.obj";
  // Points 1, 2 and 7 lie on one line, so "f 1 2 7" is the triangle without area. The side from 1
  // to 3 belongs to the first two triangles and to both fins, which no closed solid would allow.
  WriteFile(path,
            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.5 1\nv 0.5 0.5 -1\nv 2 0 0\n"
            "f 1 2 3\nf 1 3 4\nf 1 2 3\nf 1 2 7\nf 1 3 5\nf 1 3 6\n");
  Model model;
  std::string error;
  ASSERT_TRUE(LoadModel(path.string(), model, error)) << error;
  EXPECT_FALSE(model.shape.IsEmpty());
  // Six are written and one is dropped, which leaves five: the repeated triangle is kept.
  EXPECT_EQ(model.shape.Triangles().size(), 5u);  // the one without area is dropped
  EXPECT_FALSE(model.shape.Edges().empty());
}

TEST(DemoModelShape, FileNamesWithBlanksHashesAndNonAsciiLettersOpen) {
  const std::filesystem::path dir = Scratch() / "Modèles #2";
  std::filesystem::create_directories(dir);
  // One CAD file and one mesh, so names of this kind are tried on both kinds of reader.
  const std::filesystem::path copies[] = {dir / "équerre #1 ø.step", dir / "скоба 2.obj"};
  // copy_file without options throws when the target exists, so the scratch folder must not still
  // hold copies from an earlier run.
  std::filesystem::copy_file(HXDEMO_BRACKET_STEP, copies[0]);
  std::filesystem::copy_file(BracketObjPath(), copies[1]);
  for (const std::filesystem::path& p : copies) {
    SCOPED_TRACE(p.string());
    Model model;
    std::string error;
    ASSERT_TRUE(LoadModel(p.string(), model, error)) << error;
    EXPECT_EQ(model.shape.Faces().size(), 11u);
    EXPECT_EQ(model.source, p.string());
  }
}

TEST(DemoModelShape, ATruncatedStepFileIsRefusedInOurWords) {
  const std::string whole = ReadFile(HXDEMO_BRACKET_STEP);
  // Guards the cuts below: with a file this long, size() - 40 cannot wrap round, and 200 bytes is
  // truly a cut.
  ASSERT_GT(whole.size(), 1000u);
  const std::filesystem::path dir = Scratch();
  for (std::size_t keep : {whole.size() / 2, std::size_t{200}, whole.size() - 40}) {
    SCOPED_TRACE(keep);
    const std::filesystem::path path = dir / ("cut-" + std::to_string(keep) + ".step");
    WriteFile(path, whole.substr(0, keep));
    Model model;
    std::string error;
    const bool read = LoadModel(path.string(), model, error);
    // Cut at the end, the reader may still find whole faces; otherwise: refused, on one line.
    if (keep == whole.size() - 40 && read) continue;
    EXPECT_FALSE(read);
    EXPECT_THAT(error, HasSubstr(path.string()));
    // Either answer will do, since a cut file may fail to parse or may parse into entities that
    // make up no solid.
    EXPECT_THAT(error, ::testing::AnyOf(HasSubstr("cannot be read as a STEP file"),
                                        HasSubstr("has no solids or surfaces")));
    EXPECT_THAT(error, Not(HasSubstr("\n")));
  }
}

TEST(DemoModelShape, StepBytesInMemoryAreReadAsTheFileIs) {
  Model fromBytes, fromFile;
  std::string error;
  // Bytes have no file name, so the format is passed as "step" in place of an extension. The third
  // argument is only a label: it becomes the model's source and, on failure, the start of the
  // message.
  ASSERT_TRUE(ReadModel(ReadFile(HXDEMO_BRACKET_STEP), "step", "bracket.step", fromBytes, error))
      << error;
  ASSERT_TRUE(LoadModel(HXDEMO_BRACKET_STEP, fromFile, error)) << error;
  EXPECT_EQ(fromBytes.source, "bracket.step");
  EXPECT_EQ(fromBytes.shape.Triangles(), fromFile.shape.Triangles());
  EXPECT_EQ(fromBytes.shape.Edges().size(), fromFile.shape.Edges().size());
  EXPECT_FALSE(ReadModel("not a part", "step", "bytes", fromBytes, error));
  EXPECT_THAT(error, HasSubstr("bytes: cannot be read as a STEP file"));
}

// ---- the reader's child process and its wire format -----------------------------------------

QOBModelMesh SmallMesh() {
  // Every field is filled, and with differing values where it can be, so that a field lost or
  // swapped on the way shows up. One name holds a letter that takes two bytes in UTF-8, where
  // bytes and letters differ in number, and one edge has an open side, -1.
  QOBModelMesh m;
  m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  m.triangles = {{0, 1, 2}, {1, 3, 2}};
  m.triangleColors = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  m.triangleParts = {0, 1};
  m.partNames = {"a", "bé"};
  m.triangleFaces = {0, 1};
  m.faceColors = {{9, 9, 9, 9}, {1, 1, 1, 1}};
  m.edges = {{{QOBMathPoint(1, 0, 0), QOBMathPoint(0, 1, 0)}, {0, 1}},
             {{QOBMathPoint(0, 0, 0), QOBMathPoint(1, 0, 0)}, {0, -1}}};
  return m;
}

void ExpectSameMesh(const QOBModelMesh& a, const QOBModelMesh& b) {
  // Sizes are asserted before the lists are indexed. A failed ASSERT leaves only this helper, so
  // the calling test carries on after it.
  ASSERT_EQ(a.points.size(), b.points.size());
  for (std::size_t i = 0; i < a.points.size(); ++i) EXPECT_TRUE(Same(a.points[i], b.points[i]));
  EXPECT_EQ(a.triangles, b.triangles);
  EXPECT_EQ(a.triangleColors, b.triangleColors);
  EXPECT_EQ(a.triangleParts, b.triangleParts);
  EXPECT_EQ(a.partNames, b.partNames);
  EXPECT_EQ(a.triangleFaces, b.triangleFaces);
  EXPECT_EQ(a.faceColors, b.faceColors);
  ASSERT_EQ(a.edges.size(), b.edges.size());
  for (std::size_t i = 0; i < a.edges.size(); ++i) {
    EXPECT_EQ(a.edges[i].faces, b.edges[i].faces);
    ASSERT_EQ(a.edges[i].points.size(), b.edges[i].points.size());
    for (std::size_t k = 0; k < a.edges[i].points.size(); ++k)
      EXPECT_TRUE(Same(a.edges[i].points[k], b.edges[i].points[k]));
  }
}

TEST(DemoModelTransfer, AMeshCrossesWholeAndAnyCutOrForgedAnswerIsRefused) {
  const QOBModelMesh mesh = SmallMesh();
  const std::string bytes = EncodeMesh(mesh);
  QOBModelMesh back;
  ASSERT_TRUE(DecodeMesh(bytes, back));
  ExpectSameMesh(mesh, back);

  QOBModelMesh untouched = SmallMesh();
  // Every length from no bytes up to one short of the whole is tried, so a cut inside any count,
  // name or coordinate has to be noticed. One byte too many is refused just below, so the answer
  // must be used up exactly.
  for (std::size_t keep = 0; keep < bytes.size(); ++keep)
    EXPECT_FALSE(DecodeMesh(std::string_view(bytes).substr(0, keep), untouched)) << keep;
  EXPECT_FALSE(DecodeMesh(bytes + "x", untouched));
  ExpectSameMesh(untouched, mesh);
  // A count forged to 2^60 points: refused before anything is allocated for it.
  std::string forged = bytes;
  const std::uint64_t huge = std::uint64_t{1} << 60;
  // The second 8-byte word is overwritten, the one that holds the number of points. A point is at
  // least three doubles, 24 bytes, so 2^60 of them pass 2^64 bytes: a check that simply multiplied
  // count by size would wrap round and could let it through.
  std::memcpy(forged.data() + sizeof(std::uint64_t), &huge, sizeof huge);
  EXPECT_FALSE(DecodeMesh(forged, untouched));
}

// A mesh large enough to fill the pipe many times over, with names and edges of every length.
QOBModelMesh LargeMesh() {
  // 300000 points of at least 24 bytes come to over 7 MB, against a pipe buffer of 64 KiB by
  // default on Linux. The parent therefore has to keep reading while the child writes; waiting for
  // the child to end first would leave both stuck.
  QOBModelMesh m;
  for (std::uint32_t i = 0; i < 300000; ++i)
    m.points.emplace_back(i * 0.5, -1.0 * (i % 977), 1e-3 * (i % 31));
  for (std::uint32_t i = 0; i + 2 < m.points.size(); i += 2) {
    m.triangles.push_back({i, i + 1, i + 2});
    m.triangleColors.push_back({static_cast<std::uint8_t>(i), 2, 3, 255});
    // The remainder stays within the three part names set below, just as `faceColors` is sized to
    // cover every face number used here.
    m.triangleParts.push_back(i % 3);
    m.triangleFaces.push_back(i / 64);
  }
  m.partNames = {"", "left arm", std::string(3000, 'n')};
  // Face numbers never fall as i grows, so the last one is the largest: 299996 / 64 = 4687, which
  // asks for 4688 colours.
  m.faceColors.resize(m.triangleFaces.back() + 1, QOBModelColor{7, 8, 9, 10});
  for (std::uint32_t e = 0; e < 2000; ++e) {
    QOBModelMesh::Edge edge;
    // Between 2 and 51 points an edge, as e % 50 runs from 0 to 49, so the edges' records differ
    // in length and a reader that lost its place in one would garble the next.
    for (std::uint32_t k = 0; k < 2 + e % 50; ++k) edge.points.emplace_back(e, k, -0.0);
    edge.faces = {static_cast<std::int32_t>(e % 40), e % 5 == 0 ? -1 : 3};
    m.edges.push_back(std::move(edge));
  }
  return m;
}

TEST(DemoModelProcess, TheChildsMeshArrivesWhole) {
  const QOBModelMesh kMeshes[] = {SmallMesh(), LargeMesh()};
  for (const QOBModelMesh& sent : kMeshes) {
    SCOPED_TRACE(sent.points.size());
    QOBModelMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadInChildProcess(
        "m",
        [&sent](QOBModelMesh& m, std::string&) {
          // This assignment happens in the child, so it does not touch the test's own `mesh`. What
          // arrives there has been encoded, sent through the pipe and decoded.
          m = sent;
          return true;
        },
        ReaderLimits{.wallMs = 20000}, mesh, error))
        << error;
    ExpectSameMesh(mesh, sent);
  }
}

#if HXDEMO_SANITIZED_BUILD == 0
// The process's mapped address space now, bytes.
std::uint64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Linux gives this figure in kB. substr(7) skips "VmSize:", stoull passes over the blanks and
    // stops at the unit, and 1024 turns the number into bytes. Without such a line the function
    // returns 0.
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}
#endif

// Each way a reader can fail gives its own message, and the mesh handed in stays as it was.
TEST(DemoModelProcess, EachWayAReaderFailsGivesItsOwnAnswer) {
  // One second of wall time for jobs that end by themselves at once or only sleep, so a job that
  // hangs by mistake does not hold up the tests for long.
  const ReaderLimits quick{.wallMs = 1000, .cpuSeconds = 0, .memoryBytes = 0};
  const struct {
    const char* name;
    // Runs in the child process. That is what lets a job abort, exit or raise a signal: here in
    // the test's own process it would end the whole run.
    MeshReadJob job;
    ReaderLimits limits;
    std::string reason;
  } kCases[] = {
    {"Refused",
     [](QOBModelMesh&, std::string& e) {
       // A job that refuses writes its whole message, the "f: " included, and this text has to
       // come back from the child along with the refusal.
       e = "f: has no surfaces";
       return false;
     },
     quick, "f: has no surfaces"},
    {"Abort", [](QOBModelMesh&, std::string&) -> bool { std::abort(); }, quick,
     "f: the model reader crashed (SIGABRT) on it"},
    {"WallTime",
     [](QOBModelMesh&, std::string&) {
       // pause() sleeps without using CPU time, so only the wall-time limit can end this job. The
       // loop is there because pause() returns once a handled signal arrives.
       for (;;) ::pause();
       // Never reached, but it gives the lambda its bool return type; without it the type would be
       // void and the lambda would not fit a MeshReadJob.
       return true;
     },
     quick, "f: the model reader gave no answer within 1 s"},
    {"WallTimeInPart",
     [](QOBModelMesh&, std::string&) {
       for (;;) ::pause();
       return true;
     },
     ReaderLimits{.wallMs = 300}, "f: the model reader gave no answer within 0.3 s"},
    {"CpuTime",
     [](QOBModelMesh&, std::string&) {
       // volatile keeps the compiler from dropping the loop, and an unsigned counter may wrap
       // round without harm. The job burns CPU all the time, so its limit of 1 s is met long
       // before the 30 s of wall time.
       volatile unsigned spin = 0;
       for (;;) spin = spin + 1u;
       return true;
     },
     ReaderLimits{.wallMs = 30000, .cpuSeconds = 1},
     "f: the model reader used up its CPU time limit of 1 s"},
    {"BadAlloc", [](QOBModelMesh&, std::string&) -> bool { throw std::bad_alloc(); }, quick,
     "f: the model reader ran out of memory"},
    {"OtherException", [](QOBModelMesh&, std::string&) -> bool { throw 42; }, quick,
     "f: the model reader failed on it (an unexpected error)"},
    {"ExitStatus", [](QOBModelMesh&, std::string&) -> bool { std::_Exit(7); }, quick,
     "f: the model reader failed on it (exit status 7)"},
  // Under the sanitizers a segmentation fault becomes the sanitizer's report and an abort, and
  // no address-space limit applies: these run without them.
#if HXDEMO_SANITIZED_BUILD == 0
    {"Segfault",
     [](QOBModelMesh&, std::string&) {
       std::raise(SIGSEGV);
       return true;
     },
     quick, "f: the model reader crashed (SIGSEGV) on it"},
    {"AllocatesPastTheLimit",
     [](QOBModelMesh& m, std::string&) {
       // The size runs 1024, 3072, 7168 and so on until an allocation fails. The limit counts the
       // whole address space, and the child starts with what this process has mapped, so it is set
       // 256 MiB above that figure and rounded down to a whole MiB; a fixed small limit could
       // already be exceeded at the start.
       for (;;) m.points.resize(m.points.size() * 2 + 1024);  // doubles until it fails
       return true;
     },
     ReaderLimits{.wallMs = 20000,
                  .memoryBytes = (MappedBytes() + (std::uint64_t{256} << 20)) >> 20 << 20},
     "f: the model reader ran out of memory: the file needs more than its limit of "},
#endif
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh mesh for every case, so damage done by one failure cannot be put down to the next.
    QOBModelMesh kept = SmallMesh();
    std::string error;
    EXPECT_FALSE(ReadInChildProcess("f", c.job, c.limits, kept, error));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_THAT(error, Not(HasSubstr("\n")));
    ExpectSameMesh(kept, SmallMesh());
  }
}

#if HXDEMO_SANITIZED_BUILD == 0
TEST(DemoModelProcess, TheMemoryLimitIsNamedInMebibytes) {
  ASSERT_TRUE(ReaderMemoryLimitApplies());
  // Built from whole MiB so that the number in the message is exact: with 150 MiB mapped the limit
  // is 450 MiB, and limit >> 20 gives 450 back.
  const std::uint64_t limit = ((MappedBytes() >> 20) + 300) << 20;
  const MeshReadJob greedy = [](QOBModelMesh& m, std::string&) {
    for (;;) m.points.resize(m.points.size() * 2 + 1024);
    return true;
  };
  QOBModelMesh mesh;
  std::string error;
  EXPECT_FALSE(ReadInChildProcess(
      "big.stl", greedy, ReaderLimits{.wallMs = 20000, .memoryBytes = limit}, mesh, error));
  EXPECT_THAT(error, HasSubstr("big.stl: the model reader ran out of memory: the file needs more "
                               "than its limit of " +
                               std::to_string(limit >> 20) + " MiB"));
}
#else
TEST(DemoModelProcess, SanitizerBuildsApplyNoMemoryLimit) {
  EXPECT_FALSE(ReaderMemoryLimitApplies());
}
#endif

// ---- the reader's limits on the command line ------------------------------------------------

TEST(DemoReaderOptions, EachOptionSetsItsOwnLimit) {
  const struct {
    const char* option;
    const char* value;
    // Only the field the option sets is named; the others keep the defaults of ReaderLimits. Since
    // all three are compared below, an option that changed a second limit would fail. "512" stands
    // for MiB and must come out as 512 << 20 = 536870912 bytes, and "7" seconds as 7000 ms.
    ReaderLimits expected;
  } kCases[] = {
      {"--reader-memory", "512", {.memoryBytes = std::uint64_t{512} << 20}},
      {"--reader-memory", "16", {.memoryBytes = std::uint64_t{16} << 20}},
      {"--reader-memory", "16777216", {.memoryBytes = std::uint64_t{16777216} << 20}},
      {"--reader-seconds", "7", {.wallMs = 7000}},
      {"--reader-seconds", "86400", {.wallMs = 86400000}},
      {"--reader-cpu-seconds", "1", {.cpuSeconds = 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    ReaderLimits limits;
    std::string error;
    ASSERT_TRUE(ParseReaderOption(c.option, c.value, limits, error)) << error;
    EXPECT_EQ(limits.memoryBytes, c.expected.memoryBytes);
    EXPECT_EQ(limits.wallMs, c.expected.wallMs);
    EXPECT_EQ(limits.cpuSeconds, c.expected.cpuSeconds);
  }
}

TEST(DemoReaderOptions, TheHostRefusesValuesOutOfRangeWithStatusTwo) {
  // The text stops at the opening quote, so each row adds the value it passed and the closing
  // "')".
  const std::string memory =
      "hxnmrl_host_example: --reader-memory takes a whole number from 16 to "
      "16777216 (found '";
  const std::string seconds =
      "hxnmrl_host_example: --reader-seconds takes a whole number from 1 to 86400 (found '";
  const std::string cpu =
      "hxnmrl_host_example: --reader-cpu-seconds takes a whole number from 1 to 86400 (found '";
  const struct {
    std::vector<std::string> args;
    // Start of what the host prints. The rows sit just outside each range, 15 and 16777217 for
    // memory, 0 and 86401 for seconds, or are forms a lenient number parser would take: a sign, a
    // leading blank, a fraction, or twenty digits, which overflow 64 bits. A line break in the
    // value is shown as '?', so it cannot split the message.
    std::string error;
  } kCases[] = {
      {{"--reader-memory", "lots"}, memory + "lots')"},
      {{"--reader-memory", "15"}, memory + "15')"},
      {{"--reader-memory", "16777217"}, memory + "16777217')"},
      {{"--reader-memory", "-5"}, memory + "-5')"},
      {{"--reader-memory", "99999999999999999999"}, memory + "99999999999999999999')"},
      {{"--reader-seconds", "0"}, seconds + "0')"},
      {{"--reader-seconds", "86401"}, seconds + "86401')"},
      {{"--reader-seconds", "1.5"}, seconds + "1.5')"},
      {{"--reader-seconds", " 3"}, seconds + " 3')"},
      {{"--reader-cpu-seconds", ""}, cpu + "')"},
      {{"--reader-cpu-seconds", "2\n"}, cpu + "2?')"},
      {{"--reader-seconds"}, "hxnmrl_host_example: --reader-seconds needs a value\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.back());
    const HostRun run = RunHostWith(c.args);
    EXPECT_EQ(run.status, 2);
    // Only the beginning is compared, so more text may follow the message. Standard output has to
    // stay empty: the complaint goes to the error stream alone.
    EXPECT_THAT(run.err, ::testing::StartsWith(c.error));
    EXPECT_EQ(run.out, "");
  }
}

// The limit given on the command line is the one the scenario's model reader runs under.
TEST(DemoReaderOptions, TheHostsReaderRunsUnderTheGivenWallTime) {
  const std::filesystem::path dir = Scratch();
  // The same cut header that keeps the reader from ever ending in the table of bad models, so the
  // run can finish only by reaching the time limit.
  WriteFile(dir / "cut.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n");
  WriteFile(dir / "s.scn", "model " + (dir / "cut.ply").string() + "\n");
  const HostRun run = RunHostWith({"--scenario", (dir / "s.scn").string(), "--out",
                                   (dir / "out").string(), "--reader-seconds", "1"});
  // The "1 s" is the value given to --reader-seconds, which shows that the option reached the
  // reader started by the scenario's `model` line.
  EXPECT_THAT(run.err, HasSubstr("cut.ply: the model reader gave no answer within 1 s"));
}

}  // namespace
}  // namespace hxdemo::test
