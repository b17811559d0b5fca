// Fuzzer of the mesh reader's direct binary STL path (demo/mesh_reader.cpp, built in with
// Assimp, which it leaves the other files to).
//
// Input: the bytes of a binary STL. The triangle count is set to what the size holds and the
// facets' colour bits are cleared, so that every input takes the direct path. The reader must
// never crash; a refusal names the source and happens only for a corner that is not finite; an
// accepted mesh has each triangle's corners at the positions the file gives (-0 read as +0),
// every position once, numbered in the order the corners first reach them.
#include <mesh_reader.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"

namespace {

constexpr const char* kBreachHeading = "stl_fuzzer: broken promise";

constexpr std::size_t kHeader = 84, kRecord = 50;

float Corner(const std::string& bytes, std::size_t t, std::size_t k, std::size_t axis) {
  float value = 0.0f;
  std::memcpy(&value, bytes.data() + kHeader + t * kRecord + 12 + 12 * k + 4 * axis, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t count = (size - kHeader) / kRecord;
  const auto written = static_cast<std::uint32_t>(count);
  std::memcpy(bytes.data() + 80, &written, sizeof written);
  bytes.resize(kHeader + count * kRecord);
  bool finite = true;
  for (std::size_t t = 0; t < count; ++t) {
    bytes[kHeader + t * kRecord + 49] = static_cast<char>(bytes[kHeader + t * kRecord + 49] & 0x7f);
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t axis = 0; axis < 3; ++axis)
        finite = finite && std::isfinite(Corner(bytes, t, k, axis));
    }
  }
  QOBModelMesh mesh;
  std::string error;
  if (!hxdemo::ReadMeshBytes(bytes, "stl", "fuzz", mesh, error)) {
    CHECK(error.rfind("fuzz: ", 0) == 0, "a refusal does not name its source");
    CHECK(count == 0 || !finite, "a file of finite corners was refused");
    return 0;
  }
  CHECK(count > 0 && finite, "a file without triangles or with a corner not finite was read");
  CHECK(mesh.triangles.size() == count, "not one triangle per facet");
  CHECK(mesh.partNames.size() == 1 && mesh.partNames[0].empty(), "not one unnamed part");
  CHECK(mesh.triangleParts.size() == count, "parts are not one per triangle");
  CHECK(mesh.triangleColors.empty(), "colours without a coloured facet");
  std::size_t reached = 0;  // points numbered so far
  for (std::size_t t = 0; t < count; ++t) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t index = mesh.triangles[t][k];
      CHECK(index <= reached && index < mesh.points.size(), "a point numbered out of order");
      if (index == reached) ++reached;
      const QOBMathPoint& p = mesh.points[index];
      const double axes[3] = {p.x, p.y, p.z};
      for (std::size_t axis = 0; axis < 3; ++axis) {
        const float want = Corner(bytes, t, k, axis) + 0.0f;
        CHECK(axes[axis] == static_cast<double>(want) &&
                  std::signbit(axes[axis]) == std::signbit(want),
              "a corner moved");
      }
    }
  }
  CHECK(reached == mesh.points.size(), "a point no corner reaches");
  for (std::size_t i = 0; i < mesh.points.size(); ++i) {
    for (std::size_t j = i + 1; j < mesh.points.size(); ++j) {
      const QOBMathPoint &a = mesh.points[i], &b = mesh.points[j];
      CHECK(a.x != b.x || a.y != b.y || a.z != b.z, "one position numbered twice");
    }
  }
  return 0;
}
