// The demo renderer: a frame at 1280 x 800 of the bracket with 10, 100 and 1,000 push buttons
// (textured, labelled), as the window draws it while the camera orbits, with the share of the
// frame that placement takes and the times of the renderer's parts; opening and drawing a model of
// 1,000,000 triangles; and that model with 1,000 buttons drawn by a serial and a parallel renderer
// in turn, with the ratio of their times; and that frame drawn by our renderer and by OpenGL ES on
// Mesa's llvmpipe (EGL's surfaceless platform, bench/gl_peer.h) in turn, with the ratio of their
// times. Its own program: it needs a Qt application, and Qt 6 cannot share a process with the Qt 5
// peer of the other benchmarks.
#include <benchmark/benchmark.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVizPointer.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#ifdef HXNMRL_BENCH_HAVE_GL
#include "gl_peer.h"
#endif
#include "icons.h"
#include "model.h"
#include "renderer.h"
#include "world.h"

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path Scratch() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() /
                              ("hxnmrl-render-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// `count` textured push buttons on the points of `model` (the bracket by default), spread
// around them on screen, seen from `eye`.
struct Scene {
  explicit Scene(int count, const hxdemo::Model& model = hxdemo::BracketModel(),
                 const QOBMathPoint& eye = QOBMathPoint(110.0, 95.0, 230.0)) {
    viewer.SetCamera(eye, QOBMathPoint(0.0, 0.0, 0.0), QOBMathPoint(0.0, 1.0, 0.0), 45.0);
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(&viewer);
    std::string error;
    hxdemo::WriteIcons(Scratch().string(), error);
    const std::vector<QOBMathPoint>& points = model.shape.Points();
    const std::size_t stride = std::max<std::size_t>(1, points.size() / std::max(1, count));
    char name[32];
    for (int i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, "Button %d", i);
      // Spread over a large model's points, not only its first ones.
      const std::size_t at = static_cast<std::size_t>(i) * stride % points.size();
      HXNMrl3DImmersivePushButton* b = host.AddButton(name, points[at]);
      b->SetDimension(QOBMathPoint2Df(136.0f, 34.0f));
      const std::string icon =
          (Scratch() / hxdemo::Icons()[static_cast<std::size_t>(i) % hxdemo::Icons().size()].file)
              .string();
      b->SetTexture(QOBUnicodeString(icon.c_str()), QOBVidStateNormal);
      const double angle = i * 2.399963;  // golden angle: a disc of buttons around the part
      const double radius = 40.0 + 300.0 * std::sqrt((i + 0.5) / count);
      b->SetConnectionPoint(
          QOBMathPoint2Df(static_cast<float>(radius * std::cos(angle)) - 68.0f,
                          static_cast<float>(radius * std::sin(angle) * 0.7) - 17.0f),
          1);
      buttons.push_back(b);
    }
  }
  ~Scene() {
    for (HXNMrl3DImmersivePushButton* b : buttons) b->RequestDelayedDestruction();
    QOBTransaction::End();
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  QOBVizViewer viewer{1280, 800};
  BenchHost host;
  std::vector<HXNMrl3DImmersivePushButton*> buttons;
};

// What placement costs in a frame: the camera move places every widget again, and the frame
// reads each placement and each control's rectangle.
void Place(const QOBVizViewer& viewer, double& sink) {
  for (int i = 0; i < viewer.GetSyncCount(); ++i)
    if (QOBVidModelWidget* w = viewer.GetSyncWidget(i)) sink += viewer.GetPlacement(w).rect.x;
  sink += static_cast<double>(QOBVizPointer::Targets(viewer).size());
}

void Frame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Scene scene(count);
  std::ostringstream report;
  hxdemo::Renderer renderer(report);
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  hxdemo::FrameInfo frame;
  frame.caption = "orbit";
  frame.pointer = QOBMathPoint2Df(640.0f, 400.0f);
  double placing = 0.0, total = 0.0, sink = 0.0;
  double modelMs = 0.0, lookupMs = 0.0, drawnMs = 0.0;
  int placed = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    scene.viewer.Orbit(0.2, 0.0);
    Place(scene.viewer, sink);
    const Clock::time_point between = Clock::now();
    QPainter painter(&image);
    renderer.Paint(painter, scene.viewer, hxdemo::BracketModel(), frame);
    painter.end();
    const Clock::time_point end = Clock::now();
    placing += std::chrono::duration<double>(between - start).count();
    total += std::chrono::duration<double>(end - start).count();
    const hxdemo::Renderer::PaintTimes& times = renderer.LastPaintTimes();
    modelMs += times.model;
    lookupMs += times.lookup;
    drawnMs += times.drawn;
  }
  benchmark::DoNotOptimize(sink);
  for (HXNMrl3DImmersivePushButton* b : scene.buttons)
    placed += scene.viewer.GetPlacement(b).status == QOBVizPlaced;
  state.counters["placement_share_pct"] = total > 0 ? 100.0 * placing / total : 0.0;
  state.counters["placed"] = placed;
  // The parts of Paint on the calling thread, mean milliseconds a frame.
  const auto frames =
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["model_ms"] = modelMs / frames;
  state.counters["lookup_ms"] = lookupMs / frames;
  state.counters["drawn_ms"] = drawnMs / frames;
  if (!report.str().empty()) state.SkipWithError(report.str().c_str());
}

// A closed surface of about 1,000,000 triangles (a finely divided sphere with ripples, so that
// shading varies), as binary STL.
std::string MillionTriangles() {
  const std::filesystem::path path = Scratch() / "million.stl";
  if (std::filesystem::exists(path)) return path.string();
  constexpr int kRings = 500, kSegments = 1000;  // 2 * 500 * 1000 triangles
  std::vector<std::array<float, 3>> points;
  for (int r = 0; r <= kRings; ++r) {
    for (int s = 0; s < kSegments; ++s) {
      const double theta = M_PI * r / kRings, phi = 2.0 * M_PI * s / kSegments;
      const double radius = 40.0 * (1.0 + 0.05 * std::sin(12.0 * phi) * std::sin(9.0 * theta));
      points.push_back({static_cast<float>(radius * std::sin(theta) * std::cos(phi)),
                        static_cast<float>(radius * std::cos(theta)),
                        static_cast<float>(radius * std::sin(theta) * std::sin(phi))});
    }
  }
  std::ofstream out(path, std::ios::binary);
  char header[80] = "a million triangles";
  out.write(header, sizeof header);
  const std::uint32_t triangles = 2u * kRings * kSegments;
  out.write(reinterpret_cast<const char*>(&triangles), 4);
  auto at = [&](int r, int s) {
    return points[static_cast<std::size_t>(r) * kSegments +
                  static_cast<std::size_t>(s % kSegments)];
  };
  auto facet = [&](const std::array<float, 3>& a, const std::array<float, 3>& b,
                   const std::array<float, 3>& c) {
    const float normal[3] = {0, 0, 0};
    const std::uint16_t attributes = 0;
    out.write(reinterpret_cast<const char*>(normal), sizeof normal);
    for (const auto* p : {&a, &b, &c}) out.write(reinterpret_cast<const char*>(p->data()), 12);
    out.write(reinterpret_cast<const char*>(&attributes), 2);
  };
  for (int r = 0; r < kRings; ++r) {
    for (int s = 0; s < kSegments; ++s) {
      facet(at(r, s), at(r + 1, s), at(r + 1, s + 1));
      facet(at(r, s), at(r + 1, s + 1), at(r, s + 1));
    }
  }
  return path.string();
}

void OpenMillion(benchmark::State& state) {
  const std::string path = MillionTriangles();
  std::size_t triangles = 0;
  for (auto _ : state) {
    hxdemo::Model model;
    std::string error;
    if (!hxdemo::LoadModel(path, model, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    triangles = model.shape.Triangles().size();
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

void DrawMillion(benchmark::State& state) {
  hxdemo::Model model;
  std::string error;
  if (!hxdemo::LoadModel(MillionTriangles(), model, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  QOBVizViewer viewer(1280, 800);
  viewer.SetCamera(QOBMathPoint(60.0, 50.0, 120.0), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0),
                   45.0);
  std::ostringstream report;
  hxdemo::Renderer renderer(report);
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    renderer.Paint(painter, viewer, model, hxdemo::FrameInfo{});
  }
  state.counters["edges"] = static_cast<double>(model.shape.Edges().size());
}

// The million triangles with 1,000 buttons at 1280 x 800, drawn by a serial and a parallel
// renderer in turn within each iteration, so that both meet the same load of the machine. The
// time is the pair's; the counters give each one's mean and parallel / serial.
void SerialAndParallel(benchmark::State& state) {
  hxdemo::Model model;
  std::string error;
  if (!hxdemo::LoadModel(MillionTriangles(), model, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Scene scene(1000, model, QOBMathPoint(60.0, 50.0, 120.0));
  std::ostringstream report;
  hxdemo::Renderer serial(report), parallel(report);
  serial.SetParallel(false);
  parallel.SetParallel(true);
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  hxdemo::FrameInfo frame;
  frame.caption = "1M triangles";
  auto time = [&](hxdemo::Renderer& renderer) {
    const Clock::time_point start = Clock::now();
    QPainter painter(&image);
    renderer.Paint(painter, scene.viewer, model, frame);
    painter.end();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // Each renderer's first frame sizes its buffers; it is not timed.
  time(serial);
  time(parallel);
  double serialSeconds = 0.0, parallelSeconds = 0.0;
  for (auto _ : state) {
    serialSeconds += time(serial);
    parallelSeconds += time(parallel);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["serial_ms"] = 1e3 * serialSeconds / n;
  state.counters["parallel_ms"] = 1e3 * parallelSeconds / n;
  state.counters["parallel_over_serial"] = serialSeconds > 0 ? parallelSeconds / serialSeconds : 0;
  state.counters["cores"] = std::thread::hardware_concurrency();
  if (!report.str().empty()) state.SkipWithError(report.str().c_str());
}

#ifdef HXNMRL_BENCH_HAVE_GL
// The frame of `scene` as the GL peer takes it: the camera, the leaders and anchors of the
// placed widgets, and each shown control as a translucent picture of its icon and label.
bench::GlFrame PeerFrame(const QOBVizViewer& viewer) {
  bench::GlFrame gl;
  gl.eye = viewer.GetEye();
  gl.camera = viewer.GetCameraFrame();
  for (int i = 0; i < viewer.GetSyncCount(); ++i) {
    QOBVidModelWidget* widget = viewer.GetSyncWidget(i);
    if (widget == nullptr || !widget->IsShown()) continue;
    const QOBVizPlacement p = viewer.GetPlacement(widget);
    if (!(p.opacity > 0.0f) || (p.look != QOBVizLookNormal && p.look != QOBVizLookDimmed)) continue;
    if (p.hasLeader) {
      gl.leaders.emplace_back(p.leaderAnchor.x, p.leaderAnchor.y, p.leaderBorder.x,
                              p.leaderBorder.y);
    }
    gl.anchors.emplace_back(p.anchorOnScreen.x, p.anchorOnScreen.y);
  }
  for (const QOBVizPointerTarget& target : QOBVizPointer::Shown(viewer)) {
    const QOBVidCtlButton& control = *target.control;
    const QOBVidLook& look = control.GetLook(control.GetVisualState());
    QImage picture(static_cast<int>(std::lround(target.rect.width)),
                   static_cast<int>(std::lround(target.rect.height)),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(look.color.red, look.color.green, look.color.blue, look.color.alpha));
    QPainter painter(&picture);
    const int side = picture.height() - 8;
    painter.drawImage(QRect(4, 4, side, side),
                      QImage(QString::fromUtf8(look.texture.ConvertToChar())));
    painter.setFont(hxdemo::LabelFont());
    painter.drawText(QPointF(side + 10.0, picture.height() * 0.65),
                     QString::fromUtf8(control.GetLabel().ConvertToChar()));
    painter.end();
    const double opacity = (target.look == QOBVizLookDimmed ? hxdemo::kDimmedOpacity : 1.0) *
                           std::clamp(static_cast<double>(target.opacity), 0.0, 1.0);
    gl.quads.push_back({QRectF(target.rect.x, target.rect.y, target.rect.width, target.rect.height),
                        static_cast<int>(gl.pictures.size()), static_cast<float>(opacity)});
    gl.pictures.push_back(std::move(picture));
  }
  return gl;
}
#endif

// The frame of SerialAndParallel (the million triangles, 1,000 buttons, 1280 x 800) drawn by our
// parallel renderer and by OpenGL ES on Mesa's llvmpipe in turn within each iteration, so that
// both meet the same load. The GL frame is timed to glFinish, its model and pictures uploaded
// once before; ours is timed to the painted image. The time is the pair's; the counters give each
// one's mean and ours / llvmpipe.
void OursAndLlvmpipe(benchmark::State& state) {
#ifndef HXNMRL_BENCH_HAVE_GL
  state.SkipWithError(
      "not built: EGL and OpenGL ES were absent (Debian's libegl-dev, libgles-dev)");
#else
  hxdemo::Model model;
  std::string error;
  if (!hxdemo::LoadModel(MillionTriangles(), model, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Scene scene(1000, model, QOBMathPoint(60.0, 50.0, 120.0));
  bench::GlPeer peer;
  if (!peer.Start(1280, 800, error)) {
    state.SkipWithError(("EGL could not start here: " + error).c_str());
    return;
  }
  if (!peer.Load(model.shape, PeerFrame(scene.viewer), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::ostringstream report;
  hxdemo::Renderer ours(report);
  ours.SetParallel(true);
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  hxdemo::FrameInfo frame;
  frame.caption = "1M triangles";
  auto drawOurs = [&] {
    const Clock::time_point start = Clock::now();
    QPainter painter(&image);
    ours.Paint(painter, scene.viewer, model, frame);
    painter.end();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  auto drawPeer = [&] {
    const Clock::time_point start = Clock::now();
    peer.Draw();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // The first frames size the buffers and compile llvmpipe's shaders: not timed.
  drawOurs();
  drawPeer();
  double oursSeconds = 0.0, peerSeconds = 0.0;
  for (auto _ : state) {
    oursSeconds += drawOurs();
    peerSeconds += drawPeer();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1e3 * oursSeconds / n;
  state.counters["llvmpipe_ms"] = 1e3 * peerSeconds / n;
  state.counters["ours_over_llvmpipe"] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0;
  const char* threads = std::getenv("LP_NUM_THREADS");
  state.SetLabel(peer.RendererName() +
                 ", LP_NUM_THREADS=" + (threads != nullptr ? threads : "default"));
  if (!report.str().empty()) state.SkipWithError(report.str().c_str());
#endif
}

}  // namespace

int main(int argc, char** argv) {
  hxdemo::PrepareQtEnvironment();
  QGuiApplication application(argc, argv);
  for (int n : {10, 100, 1000}) {
    benchmark::RegisterBenchmark("render/frame_1280x800_orbit", Frame)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("render/open_1M_triangles", OpenMillion)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("render/draw_1M_triangles", DrawMillion)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("render/draw_1M_1000_buttons_serial_then_parallel",
                               SerialAndParallel)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
  benchmark::RegisterBenchmark("render/draw_1M_1000_buttons_ours_then_llvmpipe", OursAndLlvmpipe)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(Scratch(), ec);
  return 0;
}
