// Models: mesh files of each format read into merged points, triangles and edges; files that
// cannot be models refused with a one-line message and nothing changed; the bracket and the
// vertices the panel is anchored on.
#include "model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <set>

#include "support.h"

namespace hxdemo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A unit cube's corners and its faces as quads, wound counter-clockwise seen from outside.
const double kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const int kQuad[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                         {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};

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
  for (const auto& t : CubeTriangles())
    s << "f " << t[0] + 1 << " " << t[1] + 1 << " " << t[2] + 1 << "\n";
  return s.str();
}

// STL repeats every corner per facet: merging them gives the cube's eight points back.
std::string CubeStl() {
  std::ostringstream s;
  s << "solid cube\n";
  for (const auto& t : CubeTriangles()) {
    s << " facet normal 0 0 0\n  outer loop\n";
    for (int i : t)
      s << "   vertex " << kCorner[i][0] << " " << kCorner[i][1] << " " << kCorner[i][2] << "\n";
    s << "  endloop\n endfacet\n";
  }
  s << "endsolid cube\n";
  return s.str();
}

std::string CubePly() {
  std::ostringstream s;
  s << "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\n"
       "property float z\nelement face 6\nproperty list uchar int vertex_indices\nend_header\n";
  for (const auto& c : kCorner) s << c[0] << " " << c[1] << " " << c[2] << "\n";
  for (const auto& q : kQuad)
    s << "4 " << q[0] << " " << q[1] << " " << q[2] << " " << q[3] << "\n";
  return s.str();
}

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
      const double differing = (p.x != q.x) + (p.y != q.y) + (p.z != q.z);
      EXPECT_EQ(differing, 1) << "a diagonal was taken for an edge";
    }
    // Normals follow the winding: every one points away from the centre.
    for (std::size_t t = 0; t < model.triangles.size(); ++t) {
      const QOBMathPoint& p = model.points[static_cast<std::size_t>(model.triangles[t][0])];
      const QOBMathPoint& n = model.normals[t];
      EXPECT_GT((p.x - 0.5) * n.x + (p.y - 0.5) * n.y + (p.z - 0.5) * n.z, 0.0) << "triangle " << t;
      EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-9);
    }
  }
}

struct BadModel {
  const char* name;
  const char* file;     // in the scratch folder
  const char* content;  // null: see `kind`
  const char* kind;     // "missing", "folder", "fifo" when there is no content
  const char* reason;
};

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
     nullptr, "the reader failed"},
    {"NoFaces", "points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", nullptr, "cannot be read as a model"},
    {"OnlyLines", "lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n", nullptr, "no triangle"},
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
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    Model model;
    model.source = "previous";
    model.points.emplace_back(1.0, 2.0, 3.0);
    std::string error;
    EXPECT_FALSE(LoadModel(path.string(), model, error, 3000));
    EXPECT_THAT(error, HasSubstr(path.string()));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_THAT(error, Not(HasSubstr("\n")));
    EXPECT_EQ(model.source, "previous");
    EXPECT_EQ(model.points.size(), 1u);
  }
  Model model;
  std::string error;
  EXPECT_FALSE(LoadModel("", model, error));
  EXPECT_THAT(error, HasSubstr("empty path"));
}

TEST(DemoModel, TheBracketIsTheShippedFileWithItsHolesAsCircles) {
  const Model& bracket = BracketModel();
  EXPECT_EQ(bracket.source, "bracket");
  Model fromFile;
  std::string error;
  ASSERT_TRUE(LoadModel(std::string(HXDEMO_MODEL_DIR) + "/bracket.obj", fromFile, error)) << error;
  EXPECT_EQ(fromFile.points.size(), bracket.points.size());
  EXPECT_EQ(fromFile.triangles.size(), bracket.triangles.size());
  EXPECT_EQ(fromFile.edges.size(), bracket.edges.size());

  ASSERT_EQ(bracket.circles.size(), 6u);  // both rims of three holes
  std::multiset<double> radii;
  for (const Circle& c : bracket.circles) radii.insert(c.radius);
  EXPECT_EQ(radii, (std::multiset<double>{5, 5, 5, 5, 6, 6}));
  // The rims are drawn as circles, so no straight edge runs along one.
  for (const auto& [a, b] : bracket.edges) {
    for (const Circle& c : bracket.circles) {
      const QOBMathPoint& p = bracket.points[static_cast<std::size_t>(a)];
      const QOBMathPoint& q = bracket.points[static_cast<std::size_t>(b)];
      auto distance = [&](const QOBMathPoint& x) {
        return std::hypot(x.x - c.centre.x, x.y - c.centre.y, x.z - c.centre.z);
      };
      EXPECT_FALSE(std::fabs(distance(p) - c.radius) < 1e-3 &&
                   std::fabs(distance(q) - c.radius) < 1e-3);
    }
  }
  // The L-profile's 18 edges are there, e.g. the top of the upright at the front.
  auto index = [&](const QOBMathPoint& p) {
    for (std::size_t i = 0; i < bracket.points.size(); ++i) {
      if (bracket.points[i].x == p.x && bracket.points[i].y == p.y && bracket.points[i].z == p.z)
        return static_cast<int>(i);
    }
    return -1;
  };
  const int outer = index(BracketVertices::UprightTopOuter());
  const int inner = index(BracketVertices::UprightTopInner());
  ASSERT_GE(outer, 0);
  ASSERT_GE(inner, 0);
  bool found = false;
  for (const auto& [a, b] : bracket.edges)
    found = found || (a == std::min(outer, inner) && b == std::max(outer, inner));
  EXPECT_TRUE(found);
}

bool Same(const QOBMathPoint& a, const QOBMathPoint& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST(DemoModel, ThePanelIsAnchoredOnTheBracketsNamedVerticesAndOnAnyModelsOwn) {
  const std::vector<QOBMathPoint> anchors = PanelAnchors(BracketModel());
  const QOBMathPoint expected[4] = {
      BracketVertices::UprightTopOuter(), BracketVertices::UprightTopInner(),
      BracketVertices::BaseEndTop(), BracketVertices::BaseEndBottom()};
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
  for (const QOBMathPoint& a : onCube) {
    bool isCorner = false;
    for (const QOBMathPoint& p : cube.points) isCorner = isCorner || Same(a, p);
    EXPECT_TRUE(isCorner);
  }
  EXPECT_TRUE(PanelAnchors(Model{}).empty());
}

}  // namespace
}  // namespace hxdemo::test
