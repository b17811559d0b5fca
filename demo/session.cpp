// The session: sets up the viewer and the command, runs the actions, writes the pictures, and
// frees everything at the end.
#include "session.h"

#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <cairo.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "icons.h"
#include "model.h"
#include "renderer.h"
#include "selection_command.h"

namespace hxdemo {

namespace {

std::string Format(const char* format, double a, double b) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

std::string Point3(const QOBMathPoint& p) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "(%.1f, %.1f, %.1f)", p.x, p.y, p.z);
  return buffer;
}

const char* StatusText(QOBVizPlacementStatus status) {
  switch (status) {
    case QOBVizPlaced:
      return "placed";
    case QOBVizBehindCamera:
      return "anchor behind the camera, not drawn";
    case QOBVizOffViewport:
      return "anchor off the viewport, not drawn";
    case QOBVizNotFinite:
      return "anchor not finite, not drawn";
    case QOBVizNoAnchor:
      return "no anchor, not drawn";
    case QOBVizNotSynchronised:
      return "not synchronised, not drawn";
  }
  return "?";
}

// Everything a run holds; the destructor frees it in order whatever happened before.
struct World {
  QOBVizViewer* viewer = nullptr;
  SelectionCommand* command = nullptr;
  std::unique_ptr<QOBVizPointer> pointer;
  std::unique_ptr<Renderer> renderer;
  std::vector<std::pair<int, cairo_surface_t*>> pictures;

  ~World() {
    for (auto& [step, surface] : pictures) cairo_surface_destroy(surface);
    renderer.reset();
    if (command != nullptr) command->Close();
    QOBTransaction::End();
    delete command;
    pointer.reset();
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
    delete viewer;
  }
};

bool WritePng(cairo_surface_t* surface, const std::string& path, std::string& error) {
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  if (status == CAIRO_STATUS_SUCCESS) return true;
  error = "cannot write " + path + ": " + cairo_status_to_string(status);
  return false;
}

void PrintPanel(const World& world, std::ostream& trace) {
  if (!world.command->IsOpen()) {
    trace << "  panel closed: no button\n";
    return;
  }
  for (HXNMrl3DImmersivePushButton* button : world.command->Buttons()) {
    trace << "  " << button->GetName().ConvertToChar() << ": ";
    if (button->GetVisibility() != 1) {
      trace << "hidden, not drawn\n";
      continue;
    }
    const QOBVizPlacement p = world.viewer->GetPlacement(button);
    trace << StatusText(p.status);
    if (p.status == QOBVizPlaced) {
      trace << Format(" at (%.0f, %.0f)", p.rect.x, p.rect.y)
            << Format(" size %.0f x %.0f", p.rect.width, p.rect.height);
      if (QOBVidCtlRect* control = button->GetVidButton())
        trace << ", state " << static_cast<int>(control->GetVisualState());
    }
    trace << "\n";
  }
}

void PrintPointer(const World& world, std::ostream& trace) {
  const QOBVidCtlButton* over = world.pointer->GetHovered();
  const QOBVidCtlButton* pressed = world.pointer->GetPressed();
  trace << "  pointer over "
        << (over != nullptr && over->GetFather() != nullptr
                ? over->GetFather()->GetName().ConvertToChar()
                : "nothing");
  if (pressed != nullptr && pressed->GetFather() != nullptr)
    trace << ", pressed on " << pressed->GetFather()->GetName().ConvertToChar();
  trace << "\n";
}

std::string StepFile(const std::string& folder, int step) {
  char name[32];
  std::snprintf(name, sizeof name, "step-%02d.png", step);
  return folder + "/" + name;
}

}  // namespace

CameraSetup InitialCamera() {
  return CameraSetup{QOBMathPoint(110.0, 95.0, 230.0), QOBMathPoint(0.0, 0.0, 0.0),
                     QOBMathPoint(0.0, 1.0, 0.0), 45.0};
}

bool RunSession(const Scenario& scenario, const SessionOptions& options, std::ostream& trace,
                SessionResult& result, std::string& error) {
  result = SessionResult{};
  const std::string& folder = options.outDir;
  const std::string icons = folder + "/icons";
  std::error_code ec;
  std::filesystem::create_directories(icons, ec);
  if (ec) {
    error = "cannot create " + icons + ": " + ec.message();
    return false;
  }
  if (!WriteIcons(icons, error)) return false;
  trace << "icons drawn into " << icons << "\n";

  std::map<std::string, std::string> textures;
  for (std::size_t i = 0; i < PanelButtons().size() && i < Icons().size(); ++i)
    textures[PanelButtons()[i].name] = icons + "/" + Icons()[i].file;
  for (const auto& [name, path] : options.textures) textures[name] = path;

  World world;
  world.viewer = new QOBVizViewer(options.width, options.height);
  const CameraSetup camera = InitialCamera();
  world.viewer->SetCamera(camera.eye, camera.target, camera.up, camera.fieldOfView);
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(world.viewer);
  world.command = new SelectionCommand(trace, textures);
  world.pointer = std::make_unique<QOBVizPointer>(world.viewer);
  world.renderer = std::make_unique<Renderer>(trace);
  trace << "viewer " << options.width << " x " << options.height << ", eye " << Point3(camera.eye)
        << " looking at " << Point3(camera.target) << "\n";
  world.command->Open();
  trace << "panel opened: " << world.command->Buttons().size() << " push buttons on vertices of "
        << "the bracket (" << BracketModel().edges.size() << " edges)\n";

  int step = 0;
  for (const Action& action : scenario.actions) {
    ++step;
    world.command->SetStep(step);
    trace << "[step " << step << ", line " << action.line << "] " << DescribeAction(action) << "\n";
    const QOBMathPoint2Df at(static_cast<float>(action.a), static_cast<float>(action.b));
    HRESULT camera_result = S_OK;
    switch (action.kind) {
      case ActionKind::Orbit:
        camera_result = world.viewer->Orbit(action.a, action.b);
        break;
      case ActionKind::Pan:
        camera_result = world.viewer->Pan(action.a, action.b);
        break;
      case ActionKind::Zoom:
        camera_result = world.viewer->Zoom(action.a);
        break;
      case ActionKind::Move:
        world.pointer->Move(at);
        break;
      case ActionKind::Press:
        world.pointer->Press(at);
        break;
      case ActionKind::Release:
        world.pointer->Release(at);
        break;
      case ActionKind::Click:
        world.pointer->Click(at);
        break;
      case ActionKind::Render: {
        const std::string path = StepFile(folder, step);
        const QOBMathPoint2Df pointer = world.pointer->GetPosition();
        cairo_surface_t* picture =
            world.renderer->Draw(*world.viewer, BracketModel(), "step " + std::to_string(step),
                                 world.pointer->IsInside() ? &pointer : nullptr);
        world.pictures.emplace_back(step, picture);
        if (!WritePng(picture, path, error)) return false;
        result.pictures.emplace_back(step, path);
        trace << "  picture " << path << "\n";
        PrintPanel(world, trace);
        break;
      }
      case ActionKind::EndTransaction: {
        const int pending = QOBTransaction::PendingCount();
        QOBTransaction::End();
        trace << "  transaction ended: " << pending << " objects freed\n";
        break;
      }
    }
    switch (action.kind) {
      case ActionKind::Orbit:
      case ActionKind::Pan:
      case ActionKind::Zoom:
        if (camera_result != S_OK) trace << "  refused by the viewer\n";
        trace << "  eye " << Point3(world.viewer->GetEye()) << "\n";
        // The scene moved under a still pointer: entry and leave as it finds itself elsewhere.
        world.pointer->Update();
        break;
      case ActionKind::Move:
      case ActionKind::Press:
      case ActionKind::Release:
      case ActionKind::Click:
        PrintPointer(world, trace);
        break;
      default:
        break;
    }
  }

  if (!world.pictures.empty()) {
    cairo_surface_t* sheet = ContactSheet(world.pictures);
    result.contactSheet = folder + "/contact-sheet.png";
    const bool written = WritePng(sheet, result.contactSheet, error);
    cairo_surface_destroy(sheet);
    if (!written) return false;
  }
  result.unreadableTextures = world.renderer->Unreadable();

  trace << "[end] the panel is " << (world.command->IsOpen() ? "still open: closing it" : "closed")
        << "\n";
  world.command->Close();
  const int pending = QOBTransaction::PendingCount();
  QOBTransaction::End();
  trace << "  transaction ended: " << pending << " objects freed\n";
  return true;
}

int RunHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  static const char* const kUsage =
      "usage: hxnmrl_host_example [--scenario FILE] [--out DIR] [--texture BUTTON=PATH]...\n"
      "  --scenario FILE  run FILE instead of the built-in scenarios/default.scn\n"
      "  --out DIR        write icons, pictures and the contact sheet into DIR (default "
      "demo-out/)\n"
      "  --texture B=P    draw button B (Edges, Faces, HideFaces, Done) with the image at P\n";
  SessionOptions options;
  std::string scenarioPath;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--help" || arg == "-h") {
      out << kUsage;
      return 0;
    } else if ((arg == "--scenario" || arg == "--out" || arg == "--texture") && !hasValue) {
      err << "hxnmrl_host_example: " << arg << " needs a value\n" << kUsage;
      return 2;
    } else if (arg == "--scenario") {
      scenarioPath = args[++i];
    } else if (arg == "--out") {
      options.outDir = args[++i];
      while (options.outDir.size() > 1 && options.outDir.back() == '/') options.outDir.pop_back();
    } else if (arg == "--texture") {
      const std::string& value = args[++i];
      const std::size_t eq = value.find('=');
      bool known = false;
      for (const PanelButton& design : PanelButtons()) {
        known = known || (eq != std::string::npos && value.compare(0, eq, design.name) == 0 &&
                          eq == std::string(design.name).size());
      }
      if (!known) {
        err << "hxnmrl_host_example: --texture expects BUTTON=PATH with BUTTON one of Edges, "
               "Faces, HideFaces, Done (found '"
            << value << "')\n";
        return 2;
      }
      options.textures[value.substr(0, eq)] = value.substr(eq + 1);
    } else {
      err << "hxnmrl_host_example: unknown argument '" << arg << "'\n" << kUsage;
      return 2;
    }
  }

  // The whole scenario is read before anything runs or is written.
  Scenario scenario;
  ScenarioError parseError;
  const bool parsed =
      scenarioPath.empty()
          ? ParseScenario(DefaultScenarioText(), kDefaultScenarioName, scenario, parseError)
          : LoadScenarioFile(scenarioPath, scenario, parseError);
  if (!parsed) {
    err << parseError.ToString() << "\n";
    return 2;
  }
  out << "scenario " << scenario.name << ": " << scenario.actions.size() << " actions\n";

  SessionResult result;
  std::string error;
  if (!RunSession(scenario, options, out, result, error)) {
    err << "hxnmrl_host_example: " << error << "\n";
    return 1;
  }
  out << "output: " << options.outDir << "/ (" << result.pictures.size() << " pictures";
  if (!result.contactSheet.empty()) out << ", contact sheet " << result.contactSheet;
  out << ")\n";
  return 0;
}

}  // namespace hxdemo
