// QOBModel::Build on a large mesh with oneTBB's workers and with one thread only: the same model,
// bit for bit, since the parallel parts sort distinct keys and sum each face in its own order.
#include <gtest/gtest.h>
#include <platform/model/QOBModel.h>
#include <tbb/global_control.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool SameBits(const QOBMathPoint& a, const QOBMathPoint& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

template <typename T, typename Same>
void ExpectSameArrays(const std::vector<T>& a, const std::vector<T>& b, Same same,
                      const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same(a[i], b[i])) << what << " " << i;
}

// A soup of pyramids (every triangle with its own corners, so welding has work), n by n squares
// of two triangles, with parts by row band and colours by column: faces, borders, parts.
QOBModelMesh PyramidSoup(int n) {
  QOBModelMesh mesh;
  mesh.partNames = {"low", "high"};
  auto corner = [&](int i, int j) {
    mesh.points.emplace_back(i, j, 0.75 * (std::abs(i % 24 - 12) + std::abs(j % 24 - 12)));
    return static_cast<std::uint32_t>(mesh.points.size() - 1);
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const std::uint32_t a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1);
      const std::uint32_t d = corner(i, j), e = corner(i + 1, j + 1), f = corner(i, j + 1);
      mesh.triangles.push_back({a, b, c});
      mesh.triangles.push_back({d, e, f});
      for (int k = 0; k < 2; ++k) {
        mesh.triangleParts.push_back(i < n / 2 ? 0u : 1u);
        mesh.triangleColors.push_back({static_cast<std::uint8_t>(j % 7), 10, 20, 255});
      }
    }
  }
  return mesh;
}

TEST(ModelParallel, ABuildWithWorkersEqualsABuildOnOneThread) {
  const QOBModelMesh mesh = PyramidSoup(300);  // 180,000 triangles, 540,000 points
  QOBModel serial, parallel;
  std::string error;
  {
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    ASSERT_EQ(QOBModel::Build(mesh, {}, serial, error), S_OK) << error;
  }
  ASSERT_EQ(QOBModel::Build(mesh, {}, parallel, error), S_OK) << error;
  ASSERT_GT(serial.Faces().size(), 100u);

  const auto samePoint = [](const QOBMathPoint& a, const QOBMathPoint& b) {
    return SameBits(a, b);
  };
  ExpectSameArrays(serial.Points(), parallel.Points(), samePoint, "points");
  ExpectSameArrays(serial.Triangles(), parallel.Triangles(), std::equal_to<>(), "triangles");
  ExpectSameArrays(serial.TriangleFaces(), parallel.TriangleFaces(), std::equal_to<>(), "faces");
  ExpectSameArrays(serial.TriangleNormals(), parallel.TriangleNormals(), samePoint, "normals");
  ExpectSameArrays(
      serial.CornerNormals(), parallel.CornerNormals(),
      [](const auto& a, const auto& b) {
        return SameBits(a[0], b[0]) && SameBits(a[1], b[1]) && SameBits(a[2], b[2]);
      },
      "corner normals");
  ExpectSameArrays(
      serial.Faces(), parallel.Faces(),
      [](const QOBModelFace& a, const QOBModelFace& b) {
        return a.firstTriangle == b.firstTriangle && a.triangleCount == b.triangleCount &&
               a.color == b.color && a.part == b.part && SameBits(a.area, b.area);
      },
      "face records");
  ExpectSameArrays(
      serial.Edges(), parallel.Edges(),
      [](const QOBModelEdge& a, const QOBModelEdge& b) {
        return a.firstPoint == b.firstPoint && a.pointCount == b.pointCount && a.faces == b.faces &&
               a.vertices == b.vertices && SameBits(a.length, b.length);
      },
      "edges");
  ExpectSameArrays(serial.EdgePoints(), parallel.EdgePoints(), samePoint, "edge points");
  ExpectSameArrays(
      serial.Vertices(), parallel.Vertices(),
      [](const QOBModelVertex& a, const QOBModelVertex& b) {
        return SameBits(a.position, b.position);
      },
      "vertices");
}

}  // namespace
