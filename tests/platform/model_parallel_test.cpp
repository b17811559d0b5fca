// QOBModel::Build on a large mesh with oneTBB's workers and with one thread only: the same model,
// bit for bit, since the parallel parts sort distinct keys and sum each face in its own order;
// and the corner normals, summed point by point in parallel, against sums taken face by face.
#include <gtest/gtest.h>
#include <platform/model/QOBModel.h>
#include <tbb/global_control.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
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

// The corner normals as a walk over the faces takes them: per face and position, the area-weighted
// normals of the face's triangles at that position, added in the face's triangle order.
TEST(ModelParallel, CornerNormalsAreEachFacesSumsAddedInTriangleOrder) {
  QOBModelMesh mesh = PyramidSoup(40);
  // Every second square wound the other way: sums that turn away fall back to the own normal.
  for (std::size_t t = 0; t < mesh.triangles.size(); t += 4)
    std::swap(mesh.triangles[t][1], mesh.triangles[t][2]);
  for (double angle : {30.0, 1e-6, 180.0}) {
    SCOPED_TRACE(angle);
    QOBModelOptions options;
    options.featureAngleDegrees = angle;
    QOBModel model;
    std::string error;
    ASSERT_EQ(QOBModel::Build(mesh, options, model, error), S_OK) << error;
    const auto& points = model.Points();
    const auto& triangles = model.Triangles();
    std::vector<double> areas;
    for (const auto& t : triangles) {
      const QOBMathPoint &a = points[t[0]], &b = points[t[1]], &c = points[t[2]];
      const QOBMathPoint u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
      const QOBMathPoint n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
      areas.push_back(0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
    }
    for (const QOBModelFace& face : model.Faces()) {
      const std::uint32_t first = face.firstTriangle, end = first + face.triangleCount;
      for (std::uint32_t i = first; i < end; ++i) {
        for (int c = 0; c < 3; ++c) {
          const QOBMathPoint& at = points[triangles[i][c]];
          QOBMathPoint sum;
          for (std::uint32_t j = first; j < end; ++j) {
            for (std::uint32_t p : triangles[j]) {
              if (points[p].x != at.x || points[p].y != at.y || points[p].z != at.z) continue;
              const QOBMathPoint& n = model.TriangleNormals()[j];
              sum.x += n.x * areas[j];
              sum.y += n.y * areas[j];
              sum.z += n.z * areas[j];
            }
          }
          const QOBMathPoint& own = model.TriangleNormals()[i];
          const double length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
          const QOBMathPoint want =
              length > 0.0 && sum.x * own.x + sum.y * own.y + sum.z * own.z > 0.0
                  ? QOBMathPoint{sum.x / length, sum.y / length, sum.z / length}
                  : own;
          ASSERT_TRUE(SameBits(model.CornerNormals()[i][c], want))
              << "triangle " << i << " corner " << c;
        }
      }
    }
  }
}

}  // namespace
