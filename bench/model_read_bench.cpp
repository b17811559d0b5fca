// Reading CAD files: the STEP bracket and a plate with 144 holes, written at build time by
// demo/models/make_bracket_step. `read_and_tessellate` is the reader alone in this process (XCAF
// document, BRepMesh in parallel, faces and edges copied out); `load` is what the viewer waits
// for: the child process, the mesh through the pipe, and the model's topology built.
#include <benchmark/benchmark.h>

#include <string>

#include "cad_reader.h"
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

void Load(benchmark::State& state, const std::string& path) {
  std::size_t faces = 0;
  for (auto _ : state) {
    hxdemo::Model model;
    std::string error;
    if (!hxdemo::LoadModel(path, model, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    faces = model.shape.Faces().size();
    benchmark::DoNotOptimize(model);
  }
  state.counters["faces"] = static_cast<double>(faces);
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
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("step/load/" + std::string(part.name)).c_str(), Load, path)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
