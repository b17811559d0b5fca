// The mesh reader on binary STL: read here directly, it must give the mesh Assimp gives for the
// same triangles, and leave to Assimp, or refuse in the same words, every file it does not take.
#include "mesh_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace hxdemo::test {
namespace {

using ::testing::HasSubstr;
using Corners = std::array<std::array<float, 3>, 3>;

// A binary STL of `triangles`; `attributes` gives the facets' 16-bit attributes (0 when short),
// `count` overrides the triangle count written in the header.
std::string BinaryStl(const std::vector<Corners>& triangles,
                      const std::vector<std::uint16_t>& attributes = {}, std::int64_t count = -1) {
  std::string bytes(80, '\0');
  std::memcpy(bytes.data(), "binary", 6);
  const auto written =
      static_cast<std::uint32_t>(count < 0 ? static_cast<std::int64_t>(triangles.size()) : count);
  bytes.append(reinterpret_cast<const char*>(&written), sizeof written);
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    char record[50] = {};
    std::memcpy(record + 12, triangles[t].data(), sizeof(Corners));
    const std::uint16_t attribute = t < attributes.size() ? attributes[t] : 0;
    std::memcpy(record + 48, &attribute, sizeof attribute);
    bytes.append(record, sizeof record);
  }
  return bytes;
}

// The same triangles as ASCII STL, which Assimp reads. The coordinates are written exactly;
// the tests keep to values whose decimals Assimp parses exactly.
std::string AsciiStl(const std::vector<Corners>& triangles) {
  std::ostringstream s;
  s.precision(9);
  s << "solid\n";
  for (const Corners& t : triangles) {
    s << "facet normal 0 0 0\nouter loop\n";
    for (const auto& c : t) s << "vertex " << c[0] << " " << c[1] << " " << c[2] << "\n";
    s << "endloop\nendfacet\n";
  }
  s << "endsolid\n";
  return s.str();
}

void ExpectSameMesh(const QOBModelMesh& got, const QOBModelMesh& want) {
  ASSERT_EQ(got.points.size(), want.points.size());
  for (std::size_t i = 0; i < got.points.size(); ++i) {
    // Bit for bit: -0 and +0 are told apart here.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.points[i].x),
              std::bit_cast<std::uint64_t>(want.points[i].x))
        << "point " << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.points[i].y),
              std::bit_cast<std::uint64_t>(want.points[i].y))
        << "point " << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.points[i].z),
              std::bit_cast<std::uint64_t>(want.points[i].z))
        << "point " << i;
  }
  EXPECT_EQ(got.triangles, want.triangles);
  EXPECT_EQ(got.triangleParts, want.triangleParts);
  EXPECT_EQ(got.triangleColors.size(), want.triangleColors.size());
  EXPECT_EQ(got.partNames.size(), want.partNames.size());
  EXPECT_TRUE(got.triangleFaces.empty());
  EXPECT_TRUE(got.edges.empty());
}

struct Twin {
  const char* name;
  std::vector<Corners> triangles;
};

const Twin kTwins[] = {
    {"two triangles sharing a side",
     {{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}}},
    // -0 and +0 are one point, stored as +0.
    {"negative zeros",
     {{{{-0.0f, 0, 0}, {1, -0.0f, 0}, {1, 1, -0.0f}}}, {{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}}},
    {"a triangle twice, one without area, and coordinates of every size",
     {{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {{{2, 2, 2}, {2, 2, 2}, {3, 3, 3}}},
      {{{12345.625f, -0.0078125f, 7}, {-65536.25f, 0.0078125f, 0.125f}, {0, 0, 0}}}}},
};

TEST(DemoMeshReader, ABinaryStlGivesTheMeshItsAsciiTwinGives) {
  const std::filesystem::path dir = Scratch();
  for (const Twin& twin : kTwins) {
    SCOPED_TRACE(twin.name);
    QOBModelMesh ascii, fromBytes, fromFile;
    std::string error;
    ASSERT_TRUE(ReadMeshBytes(AsciiStl(twin.triangles), "stl", "ascii", ascii, error)) << error;
    const std::string binary = BinaryStl(twin.triangles);
    ASSERT_TRUE(ReadMeshBytes(binary, "stl", "binary", fromBytes, error)) << error;
    const std::filesystem::path path = dir / "twin.STL";  // the extension in any case
    WriteFile(path, binary);
    ASSERT_TRUE(ReadMeshFile(path.string(), "binary", fromFile, error)) << error;
    ExpectSameMesh(fromBytes, ascii);
    ExpectSameMesh(fromFile, ascii);
    EXPECT_EQ(fromFile.partNames, std::vector<std::string>{""});
    for (const QOBMathPoint& p : fromFile.points)
      EXPECT_FALSE(std::signbit(p.x) && p.x == 0.0) << "a -0 was kept";
  }
}

struct Odd {
  const char* name;
  std::string bytes;
  const char* error;  // null when the file is read
  bool colours;       // read with a colour per triangle
};

TEST(DemoMeshReader, BinaryStlFilesItDoesNotTakeAreReadOrRefusedAsBefore) {
  const Corners a{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  const Corners b{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::string cut = BinaryStl({a, b});
  cut.pop_back();
  const Odd kOdd[] = {
      {"a corner that is not a number", BinaryStl({a, {{{0, 0, 0}, {nan, 1, 0}, {0, 0, 1}}}}),
       "binary: a vertex is not finite", false},
      {"an infinite corner", BinaryStl({a, {{{0, 0, inf}, {0, 1, 0}, {0, 0, 1}}}}),
       "binary: a vertex is not finite", false},
      {"a record cut short", cut, "binary: cannot be read as a model", false},
      {"more triangles counted than written", BinaryStl({a, b}, {}, 3),
       "binary: cannot be read as a model", false},
      {"no triangle", BinaryStl({}), "binary: cannot be read as a model", false},
      // A facet with its colour bit set: Assimp's colours are kept.
      {"a coloured facet", BinaryStl({a, b}, {0, 0x8000 | 0x001f}), nullptr, true},
      {"attributes without the colour bit", BinaryStl({a, b}, {0x7fff, 0x1234}), nullptr, false},
  };
  for (const Odd& odd : kOdd) {
    SCOPED_TRACE(odd.name);
    QOBModelMesh mesh;
    mesh.partNames = {"untouched"};
    std::string error;
    const bool read = ReadMeshBytes(odd.bytes, "stl", "binary", mesh, error);
    if (odd.error != nullptr) {
      EXPECT_FALSE(read);
      EXPECT_THAT(error, HasSubstr(odd.error));
      EXPECT_EQ(mesh.partNames, std::vector<std::string>{"untouched"});
      continue;
    }
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(mesh.points.size(), 4u);
    EXPECT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.triangleColors.size(), odd.colours ? 2u : 0u);
  }
}

}  // namespace
}  // namespace hxdemo::test
