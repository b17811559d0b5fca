// Opening model files. The CAD parts are the STEP bracket and a plate with 144 holes, written at
// build time by demo/models/make_bracket_step; the mesh is a binary STL of about a million
// triangles (a sheet of pyramids), written once at start. `read_and_tessellate` is the CAD reader
// alone in this process (XCAF document, BRepMesh in parallel, faces and edges copied out), and
// `read` the mesh reader alone (a binary STL is read directly, its points merged on all cores);
// `load` is what the viewer waits for: the child process, the mesh handed over, the model's
// topology and the drawing fields built. Every figure is wall time (the reader's child and the
// worker threads do most of the work, off the calling thread).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cad_reader.h"
#include "mesh_reader.h"
#include "model.h"

namespace {

void ReadAndTessellate(benchmark::State& state, const std::string& path) {
  std::size_t triangles = 0, edges = 0;
  for (auto _ : state) {
    QOBModelMesh mesh;
    std::string error;
    if (!hxdemo::ReadCadFile(path, hxdemo::CadFormat::Step, path, mesh, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    triangles = mesh.triangles.size();
    edges = mesh.edges.size();
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["edges"] = static_cast<double>(edges);
}

void ReadMesh(benchmark::State& state, const std::string& path) {
  std::size_t points = 0;
  for (auto _ : state) {
    QOBModelMesh mesh;
    std::string error;
    if (!hxdemo::ReadMeshFile(path, path, mesh, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    points = mesh.points.size();
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["points"] = static_cast<double>(points);
}

void Load(benchmark::State& state, const std::string& path) {
  std::size_t faces = 0, triangles = 0;
  for (auto _ : state) {
    hxdemo::Model model;
    std::string error;
    if (!hxdemo::LoadModel(path, model, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    faces = model.shape.Faces().size();
    triangles = model.shape.Triangles().size();
    benchmark::DoNotOptimize(model);
  }
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["triangles"] = static_cast<double>(triangles);
}

// A binary STL of 2 n^2 triangles: an n by n grid of squares over a field of pyramids, so that
// the topology has faces, borders and corners to find.
std::string WritePyramidStl(int n) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("hxnmrl_pyramids_" + std::to_string(n) + ".stl"))
          .string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const char header[80] = "pyramids";
  out.write(header, sizeof header);
  const auto count = static_cast<std::uint32_t>(2 * n * n);
  out.write(reinterpret_cast<const char*>(&count), sizeof count);
  // Pyramids 40 squares wide: planar faces that meet at sharp ridges and valleys.
  auto height = [](int i, int j) {
    return static_cast<float>(0.75 * (std::abs(i % 40 - 20) + std::abs(j % 40 - 20)));
  };
  auto put = [&](const float(&corners)[3][3]) {
    char record[50] = {};
    std::memcpy(record + 12, corners, sizeof corners);  // the normal is left zero
    out.write(record, sizeof record);
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const float x0 = static_cast<float>(i), x1 = static_cast<float>(i + 1);
      const float y0 = static_cast<float>(j), y1 = static_cast<float>(j + 1);
      put({{x0, y0, height(i, j)}, {x1, y0, height(i + 1, j)}, {x1, y1, height(i + 1, j + 1)}});
      put({{x0, y0, height(i, j)}, {x1, y1, height(i + 1, j + 1)}, {x0, y1, height(i, j + 1)}});
    }
  }
  return out ? path : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    const char* path;
  } kParts[] = {{"bracket", HXDEMO_BRACKET_STEP}, {"plate_144_holes", HXDEMO_PLATE_STEP}};
  for (const auto& part : kParts) {
    const std::string path = part.path;
    benchmark::RegisterBenchmark(("step/read_and_tessellate/" + std::string(part.name)).c_str(),
                                 ReadAndTessellate, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("step/load/" + std::string(part.name)).c_str(), Load, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  const std::string stl = WritePyramidStl(708);  // 1,002,528 triangles
  if (stl.empty()) {
    std::fprintf(stderr, "cannot write the STL of the mesh benchmark\n");
    return 1;
  }
  benchmark::RegisterBenchmark("stl/read/pyramids_1m", ReadMesh, stl)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("stl/load/pyramids_1m", Load, stl)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove(stl, ec);
  return 0;
}
