// The session: sets up the viewer and the command, runs actions one at a time, writes the
// pictures, and frees everything at the end.
//
// Map: trace helpers and cameras; the placement watcher and the focus tracer; Start and the
// scene; the panel and pointer lines; models; selection (pre-selection, clicks, Escape); the
// keyboard focus (Tab, Enter, a screen reader's press); Apply, the one entry for every action;
// the headless player's command line.
//
// Promises: every action is traced before its effects; after every action the pre-selection
// matches what the pointer is over, so a replay sees the same notifications in the same order;
// a click selects only on the model, never through a widget, and a press and release count as
// a click only at the same place with nothing moving between; after every action the keyboard
// focus is on a control that can take it, or on nothing, and each change is traced once.
#include "session.h"

#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBNotification.h>
#include <platform/selection/QOBSelectionSet.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVizFocus.h>
#include <platform/viewer/QOBVizPick.h>
#include <platform/viewer/QOBVizPlacementWatcher.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "icons.h"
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
      return "anchor behind the camera";
    case QOBVizOffViewport:
      return "anchor off the viewport";
    case QOBVizNotFinite:
      return "anchor not finite";
    case QOBVizNoAnchor:
      return "no anchor";
    case QOBVizNotSynchronised:
      return "not synchronised";
    case QOBVizOccluded:
      return "anchor hidden by the model";
    case QOBVizHidden:
      return "hidden";
  }
  return "?";
}

// A status in one word, for the watcher's lines.
const char* StatusWord(QOBVizPlacementStatus status) {
  switch (status) {
    case QOBVizPlaced:
      return "placed";
    case QOBVizBehindCamera:
      return "behind-camera";
    case QOBVizOffViewport:
      return "off-viewport";
    case QOBVizNotFinite:
      return "not-finite";
    case QOBVizNoAnchor:
      return "no-anchor";
    case QOBVizNotSynchronised:
      return "not-synchronised";
    case QOBVizOccluded:
      return "occluded";
    case QOBVizHidden:
      return "hidden";
  }
  return "?";
}

std::string StepFile(int step) {
  char name[32];
  std::snprintf(name, sizeof name, "step-%02d.png", step);
  return name;
}

bool IsCameraChange(ActionKind kind) {
  return kind == ActionKind::Orbit || kind == ActionKind::Pan || kind == ActionKind::Zoom ||
         kind == ActionKind::Camera || kind == ActionKind::Viewport;
}

bool IsOption(ActionKind kind) {
  return kind == ActionKind::Occlusion || kind == ActionKind::Declutter ||
         kind == ActionKind::Indicators || kind == ActionKind::Fade || kind == ActionKind::Band;
}

// The centre of the model's bounding box and the radius of the sphere around it.
void Bounds(const Model& model, QOBMathPoint& centre, double& radius) {
  if (model.points.empty()) {
    centre = QOBMathPoint(0.0, 0.0, 0.0);
    radius = 1.0;
    return;
  }
  QOBMathPoint lo = model.points.front(), hi = lo;
  for (const QOBMathPoint& p : model.points) {
    lo = QOBMathPoint(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = QOBMathPoint(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  centre = QOBMathPoint((lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0, (lo.z + hi.z) / 2.0);
  radius = 0.0;
  for (const QOBMathPoint& p : model.points) radius = std::max(radius, centre.DistanceTo(p));
  if (!(radius > 0.0) || !std::isfinite(radius)) radius = 1.0;
}

// The camera on `centre` from `distance` along the direction `d` (any length).
CameraSetup LookingAt(const QOBMathPoint& centre, const QOBMathPoint& d, double distance,
                      const QOBMathPoint& up, double fieldOfView) {
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return CameraSetup{
      QOBMathPoint(centre.x + d.x / length * distance, centre.y + d.y / length * distance,
                   centre.z + d.z / length * distance),
      centre, up, fieldOfView};
}

// Distance from the centre at which a sphere of `radius` fits the narrower field of view.
double FitDistance(double radius, double fovDegrees, double aspect) {
  const double half = fovDegrees * std::acos(-1.0) / 360.0;
  const double narrow = std::min(half, std::atan(std::tan(half) * std::min(aspect, 1.0)));
  return 1.1 * radius / std::sin(narrow);
}

}  // namespace

// The host learns placement changes from the viewer instead of polling: one trace line for each
// change, as the viewer tells it after a placement pass.
class TraceWatcher : public QOBVizPlacementWatcher {
 public:
  explicit TraceWatcher(std::ostream& trace) : _trace(trace) {}
  void OnPlacementChanged(QOBVizViewer*, QOBVidModelWidget* widget, QOBVizPlacementStatus from,
                          QOBVizPlacementStatus to) override {
    _trace << "  placement " << widget->GetName().ConvertToChar() << ": " << StatusWord(from)
           << " -> " << StatusWord(to) << "\n";
  }

 private:
  std::ostream& _trace;
};

// The father of the session's keyboard focus: one trace line for each change it reports.
class FocusTracer : public QOBCommand {
 public:
  explicit FocusTracer(std::ostream& trace) : QOBCommand(nullptr, "FocusTracer"), _trace(trace) {}

  void Listen(QOBVizFocus* focus) {
    _focus = focus;
    if (focus == nullptr) return;
    AddAnalyseNotificationCB(focus, focus->GetFocusChangedNotification(),
                             static_cast<QOBAnalyseNotificationMethod>(&FocusTracer::OnChanged),
                             nullptr);
  }

 private:
  void OnChanged(QOBCommand*, QOBNotification*, void*) {
    const std::string name = Session::WidgetName(_focus->GetFocused());
    _trace << "  focus " << (name.empty() ? "nothing" : name) << "\n";
  }

  std::ostream& _trace;
  QOBVizFocus* _focus = nullptr;
};

namespace {
// Panels of every session of the process are numbered from 1, so that an old panel's number
// never names a new one.
std::uint64_t g_lastPanelSerial = 0;
}  // namespace

CameraSetup InitialCamera() {
  return CameraSetup{QOBMathPoint(110.0, 95.0, 230.0), QOBMathPoint(0.0, 0.0, 0.0),
                     QOBMathPoint(0.0, 1.0, 0.0), 45.0};
}

CameraSetup ResetCamera(const Model& model) {
  const CameraSetup initial = InitialCamera();
  if (model.source == kBuiltInModel) return initial;
  QOBMathPoint centre;
  double radius = 1.0;
  Bounds(model, centre, radius);
  // The bracket's view direction: its target is the origin.
  return LookingAt(centre, initial.eye, FitDistance(radius, initial.fieldOfView, 4.0 / 3.0),
                   initial.up, initial.fieldOfView);
}

CameraSetup FitCamera(const Model& model, const QOBVizViewer& viewer) {
  QOBMathPoint centre;
  double radius = 1.0;
  Bounds(model, centre, radius);
  const QOBMathPoint& eye = viewer.GetEye();
  const QOBMathPoint& target = viewer.GetTarget();
  const double aspect =
      static_cast<double>(viewer.GetViewportWidth()) / std::max(1, viewer.GetViewportHeight());
  return LookingAt(centre, QOBMathPoint(eye.x - target.x, eye.y - target.y, eye.z - target.z),
                   FitDistance(radius, viewer.GetFieldOfView(), aspect), viewer.GetUp(),
                   viewer.GetFieldOfView());
}

Action CameraAction(const CameraSetup& s) {
  Action action;
  action.kind = ActionKind::Camera;
  action.camera = {s.eye.x,    s.eye.y, s.eye.z, s.target.x, s.target.y,
                   s.target.z, s.up.x,  s.up.y,  s.up.z,     s.fieldOfView};
  return action;
}

Session::Session(SessionOptions options, std::ostream& trace, std::ostream& err)
    : _options(std::move(options)), _trace(trace), _err(err) {
  _model = std::shared_ptr<const Model>(&BracketModel(), [](const Model*) {});
}

Session::~Session() {
  if (_viewer != nullptr && _watcher != nullptr) _viewer->Unwatch(_watcher.get());
  delete _focus;  // ends without a notification
  _focus = nullptr;
  _focusTracer.reset();
  _renderer.reset();
  _picker.reset();
  if (_command != nullptr) {
    _command->Attach(nullptr, nullptr);
    _command->Close();
  }
  delete _selection;
  QOBTransaction::End();
  delete _command;
  _pointer.reset();
  if (QOBRulerDecoratedEditorVizuServices::GetVizViewer() == _viewer)
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
  delete _viewer;
  QOBTransaction::End();
}

bool Session::Start(std::string& error) {
  const std::string& folder = _options.outDir;
  const std::string icons = folder + "/icons";
  std::error_code ec;
  std::filesystem::create_directories(icons, ec);
  if (ec) {
    error = "cannot create " + icons + ": " + ec.message();
    return false;
  }
  if (!WriteIcons(icons, error)) return false;
  _trace << "icons drawn into icons/ of the output folder\n";

  for (std::size_t i = 0; i < PanelButtons().size() && i < Icons().size(); ++i)
    _textures[PanelButtons()[i].name] = icons + "/" + Icons()[i].file;
  for (const auto& [name, path] : _options.textures) {
    _textures[name] = path;
    // The control takes only a path with a file name and an extension; an empty one never
    // reaches the renderer, so it is said here.
    if (path.empty()) {
      _trace << "  texture for " << name << " is an empty path: the control refuses it, " << name
             << " has no icon\n";
    }
  }

  _viewer = new QOBVizViewer(_options.width, _options.height);
  const CameraSetup camera = InitialCamera();
  _viewer->SetCamera(camera.eye, camera.target, camera.up, camera.fieldOfView);
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(_viewer);
  _command = new SelectionCommand(_trace, _textures);
  _selection = new QOBSelectionSet(_command, "Selection");
  _command->Attach(_selection, &_model->shape);
  _pointer = std::make_unique<QOBVizPointer>(_viewer);
  _focusTracer = std::make_unique<FocusTracer>(_trace);
  // The platform's allocator yields null when memory runs out: then the keys do nothing.
  _focus = new QOBVizFocus(_focusTracer.get(), "Focus", _viewer);
  _focusTracer->Listen(_focus);
  _picker = std::make_unique<QOBVizPicker>();
  _watcher = std::make_unique<TraceWatcher>(_trace);
  _viewer->Watch(_watcher.get());
  SetScene();
  _renderer = std::make_unique<Renderer>(_trace, folder);
  _sheet = std::make_unique<ContactSheet>();
  _trace << "viewer " << _viewer->GetViewportWidth() << " x " << _viewer->GetViewportHeight()
         << ", eye " << Point3(camera.eye) << " looking at " << Point3(camera.target) << "\n";
  OpenPanel();
  return true;
}

void Session::OpenPanel() {
  _command->Open(PanelAnchors(*_model));
  _panelSerial = _command->IsOpen() ? ++g_lastPanelSerial : 0;
  _trace << "panel opened: " << _command->Buttons().size() << " push buttons on vertices of "
         << (_model->source == kBuiltInModel ? std::string("the bracket")
                                             : Printable(_model->source, 400))
         << " (" << _model->triangles.size() << " triangles)\n";
}

void Session::SetScene() {
  // The model's shape holds its triangles grouped by face: the picker names the hit triangle's
  // face by its index, so the scene takes them in that order.
  const QOBModel& shape = _model->shape;
  std::vector<float> xyz;
  xyz.reserve(shape.Points().size() * 3);
  for (const QOBMathPoint& p : shape.Points()) {
    xyz.push_back(static_cast<float>(p.x));
    xyz.push_back(static_cast<float>(p.y));
    xyz.push_back(static_cast<float>(p.z));
  }
  std::vector<std::uint32_t> indices;
  indices.reserve(shape.Triangles().size() * 3);
  for (const std::array<std::uint32_t, 3>& t : shape.Triangles())
    indices.insert(indices.end(), t.begin(), t.end());
  auto* scene = new QOBVizScene;
  if (scene == nullptr) return;
  if (scene->Build(xyz.data(), shape.Points().size(), indices.data(), shape.Triangles().size()) !=
      S_OK) {
    _trace << "  occlusion scene not built: the model's triangles were refused\n";
  }
  _viewer->SetOcclusionScene(scene);  // the viewer holds its own reference
  if (_picker->SetModel(&shape, scene) != S_OK)
    _trace << "  picking off: the scene does not hold the model's triangles\n";
  scene->Release();
}

void Session::PrintPanel() {
  if (!_command->IsOpen()) {
    _trace << "  panel closed: no button\n";
    return;
  }
  for (HXNMrl3DImmersivePushButton* button : _command->Buttons()) {
    _trace << "  " << button->GetName().ConvertToChar() << ": ";
    if (button->GetVisibility() != 1) {
      _trace << "hidden, not drawn\n";
      continue;
    }
    QOBVizPlacement p = _viewer->GetPlacement(button);
    // The trace does not depend on the time: a widget fading out reads as gone already, one
    // fading in as shown, whatever opacity the fade has reached.
    if (p.fadingOut) p.look = QOBVizLookHidden;
    _trace << StatusText(p.status);
    // With the viewer's options on, a widget that is not placed may still be drawn.
    if (p.status != QOBVizPlaced && p.look == QOBVizLookDimmed) _trace << ", dimmed";
    if (p.look == QOBVizLookIndicator) _trace << ", on the edge";
    if (p.look == QOBVizLookHidden && p.status != QOBVizPlaced) _trace << ", not drawn";
    if (p.look != QOBVizLookHidden) {
      _trace << Format(" at (%.0f, %.0f)", p.rect.x, p.rect.y)
             << Format(" size %.0f x %.0f", p.rect.width, p.rect.height);
      if (QOBVidCtlRect* control = button->GetVidButton()) {
        _trace << ", state " << static_cast<int>(control->GetVisualState());
        if (control == Focused()) _trace << ", focused";
      }
    }
    _trace << "\n";
  }
}

void Session::PrintPointer() {
  const QOBVidCtlButton* over = _pointer->GetHovered();
  const QOBVidCtlButton* pressed = _pointer->GetPressed();
  _trace << "  pointer over ";
  if (over != nullptr && over->GetFather() != nullptr) {
    _trace << over->GetFather()->GetName().ConvertToChar();
  } else {
    _trace << NameElement(_selection->GetPreselected());
  }
  if (pressed != nullptr && pressed->GetFather() != nullptr)
    _trace << ", pressed on " << pressed->GetFather()->GetName().ConvertToChar();
  _trace << "\n";
}

bool Session::OpenModel(const std::string& path) {
  std::shared_ptr<const Model> model;
  if (path == kBuiltInModel) {
    model = std::shared_ptr<const Model>(&BracketModel(), [](const Model*) {});
  } else {
    auto loaded = std::make_shared<Model>();
    std::string error;
    if (!LoadModel(path, *loaded, error)) {
      // The loader's message names the file.
      const std::string message =
          "model cannot be opened: " + Printable(error, 400) + "; the previous scene stays";
      _trace << "  " << message << "\n";
      _err << message << "\n";
      return false;
    }
    model = std::move(loaded);
  }
  // Ids name elements of one model: what was selected on the old one means nothing on this one.
  _selection->Reset();
  _model = std::move(model);
  _command->SetModel(&_model->shape);
  _trace << "  model opened: " << _model->triangles.size() << " triangles, "
         << _model->points.size() << " vertices\n";
  // The panel moves to the new model's vertices: the old buttons go, new ones come.
  _command->Close();
  const int pending = QOBTransaction::PendingCount();
  QOBTransaction::End();
  _trace << "  transaction ended: " << pending << " objects freed\n";
  SetScene();
  const CameraSetup camera = ResetCamera(*_model);
  _viewer->SetCamera(camera.eye, camera.target, camera.up, camera.fieldOfView);
  _trace << "  eye " << Point3(_viewer->GetEye()) << " looking at " << Point3(_viewer->GetTarget())
         << "\n";
  OpenPanel();
  _pointer->Update();
  return true;
}

void Session::UpdatePreselection() {
  QOBModelElement element;
  if (_pointer->IsInside() && _pointer->GetPressed() == nullptr &&
      QOBVizPointer::HitTest(*_viewer, _pointer->GetPosition()) == nullptr) {
    element = _picker->Pick(*_viewer, _pointer->GetPosition(), _command->PickFilter()).element;
  }
  _selection->SetPreselected(element);
}

void Session::SelectAt(const QOBMathPoint2Df& at, bool ctrl) {
  // Click(nothing, false) empties the selection; with Ctrl, nothing changes nothing.
  _selection->Click(_picker->Pick(*_viewer, at, _command->PickFilter()).element, ctrl);
}

void Session::Escape() {
  if (_modelPress) {
    _modelPress = false;
    _trace << "  escape: the press on the model makes no click\n";
  } else if (_pointer->GetPressed() != nullptr) {
    _trace << "  escape: a button is held, the selection stays\n";
  } else if (_selection->Clear() != S_OK) {
    _trace << "  escape: nothing is selected\n";
  }
}

QOBVidCtlButton* Session::Focused() const {
  return _focus != nullptr ? _focus->GetFocused() : nullptr;
}

std::string Session::WidgetName(const QOBVidCtlButton* control) {
  if (control == nullptr || control->GetFather() == nullptr) return {};
  return control->GetFather()->GetName().ConvertToChar();
}

std::uint64_t Session::PanelSerial() const { return _command->IsOpen() ? _panelSerial : 0; }

void Session::ActivateFocused() {
  QOBVidCtlButton* control = Focused();
  if (control == nullptr) {
    _trace << "  key: nothing is focused\n";
    return;
  }
  if (_focus->Activate() != S_OK) {
    _trace << "  key: " << WidgetName(control) << " cannot be activated now\n";
  }
}

void Session::ActivateNamed(const std::string& name) {
  if (_focus == nullptr) return;
  QOBVidCtlButton* control = nullptr;
  bool inPanel = false;
  for (HXNMrl3DImmersivePushButton* button : _command->Buttons())
    inPanel = inPanel || button->GetName() == name.c_str();
  for (const QOBVizPointerTarget& target : QOBVizFocus::Order(*_viewer)) {
    if (target.widget != nullptr && target.widget->GetName() == name.c_str())
      control = target.control;
  }
  if (!inPanel) {
    _trace << "  activate: no button " << Printable(name) << " in the panel\n";
    return;
  }
  if (control == nullptr || _focus->Focus(control) == E_FAIL) {
    _trace << "  activate: " << name << " cannot take the focus now (not shown or out of reach)\n";
    return;
  }
  ActivateFocused();
}

bool Session::Apply(const Action& action, std::string& error) {
  ++_step;
  _command->SetStep(_step);
  // An action that no file holds (a person's, in the window) has no line to name.
  _trace << "[step " << _step;
  if (action.line > 0) {
    _trace << ", line " << action.line;
  } else {
    _trace << ", live";
  }
  _trace << "] " << Printable(DescribeAction(action), 400) << "\n";
  const QOBMathPoint2Df at(static_cast<float>(action.a), static_cast<float>(action.b));
  HRESULT cameraResult = S_OK;
  switch (action.kind) {
    case ActionKind::Orbit:
      cameraResult = _viewer->Orbit(action.a, action.b);
      break;
    case ActionKind::Pan:
      cameraResult = _viewer->Pan(action.a, action.b);
      break;
    case ActionKind::Zoom:
      cameraResult = _viewer->Zoom(action.a);
      break;
    case ActionKind::Camera: {
      const auto& c = action.camera;
      cameraResult =
          _viewer->SetCamera(QOBMathPoint(c[0], c[1], c[2]), QOBMathPoint(c[3], c[4], c[5]),
                             QOBMathPoint(c[6], c[7], c[8]), c[9]);
      break;
    }
    case ActionKind::Viewport:
      cameraResult =
          _viewer->SetViewportSize(static_cast<int>(action.a), static_cast<int>(action.b));
      break;
    case ActionKind::Move:
      if (_modelPress && (at.x != _pressAt.x || at.y != _pressAt.y)) _pressMoved = true;
      _pointer->Move(at);
      break;
    case ActionKind::Press:
      if (!_modelPress && _pointer->GetPressed() == nullptr &&
          QOBVizPointer::HitTest(*_viewer, at) == nullptr) {
        _modelPress = true;
        _pressMoved = false;
        _pressAt = at;
      }
      _pointer->Press(at);
      break;
    case ActionKind::Release: {
      const bool click = _modelPress && !_pressMoved && at.x == _pressAt.x && at.y == _pressAt.y;
      _modelPress = false;
      _pointer->Release(at);
      UpdatePreselection();  // the pointer is there first, as a person's hand is
      if (click) SelectAt(at, action.ctrl);
      break;
    }
    case ActionKind::Click: {
      // Decided before the click: a push may close the panel, and the model shows through.
      const bool onModel = !_modelPress && _pointer->GetPressed() == nullptr &&
                           QOBVizPointer::HitTest(*_viewer, at) == nullptr;
      _pointer->Click(at);
      UpdatePreselection();
      if (onModel) SelectAt(at, action.ctrl);
      break;
    }
    case ActionKind::Escape:
      Escape();
      break;
    case ActionKind::Key:
      if (_focus == nullptr) break;
      switch (static_cast<Key>(static_cast<int>(action.a))) {
        case Key::Tab:
          _focus->Next();
          break;
        case Key::ShiftTab:
          _focus->Previous();
          break;
        case Key::Enter:
        case Key::Space:
          ActivateFocused();
          break;
      }
      break;
    case ActionKind::Activate:
      ActivateNamed(action.path);
      break;
    case ActionKind::Render: {
      if (_clockStarted) _viewer->SetTime(_time);
      const std::string file = StepFile(_step);
      FrameInfo frame;
      frame.caption = "step " + std::to_string(_step);
      frame.preselected = _selection->GetPreselected();
      frame.selected = _selection->GetSelected();
      frame.focused = Focused();
      if (_pointer->IsInside()) frame.pointer = _pointer->GetPosition();
      const QImage picture = _renderer->Draw(*_viewer, *_model, frame);
      if (!WritePng(picture, _options.outDir + "/" + file, error)) return false;
      _sheet->Add(_step, picture);
      // Full pages of the contact sheet go to disk as they fill: memory stays within a page.
      if (!_sheet->Flush(_options.outDir, error)) return false;
      _pictures.emplace_back(_step, _options.outDir + "/" + file);
      _trace << "  picture " << file << "\n";
      PrintPanel();
      break;
    }
    case ActionKind::EndTransaction: {
      const int pending = QOBTransaction::PendingCount();
      QOBTransaction::End();
      _trace << "  transaction ended: " << pending << " objects freed\n";
      break;
    }
    case ActionKind::OpenModel:
      OpenModel(action.path);
      break;
    case ActionKind::Occlusion: {
      static constexpr QOBVizOcclusionMode kModes[] = {QOBVizOcclusionOff, QOBVizOcclusionHide,
                                                       QOBVizOcclusionDim, QOBVizOcclusionDimInert};
      _viewer->SetOcclusionMode(kModes[static_cast<int>(action.a) & 3]);
      break;
    }
    case ActionKind::Declutter:
      _viewer->SetDeclutter(action.a != 0.0);
      break;
    case ActionKind::Indicators:
      _viewer->SetIndicatorMode(action.a != 0.0 ? QOBVizIndicatorsHittable : QOBVizIndicatorsOff);
      break;
    case ActionKind::Fade:
      if (_viewer->SetFadeDuration(action.a) == E_FAIL) _trace << "  refused by the viewer\n";
      break;
    case ActionKind::Band:
      if (_viewer->SetPlacementBand(static_cast<float>(action.a)) == E_FAIL)
        _trace << "  refused by the viewer\n";
      break;
    case ActionKind::Wait:
      // A live host's clock moves by itself; a scenario's only here, from 0 at the first wait.
      if (!_options.liveClock) {
        if (!_clockStarted) _viewer->SetTime(0.0);
        _clockStarted = true;
        _time += action.a;
        _viewer->SetTime(_time);
      }
      break;
  }
  if (IsCameraChange(action.kind)) {
    if (_modelPress) _pressMoved = true;  // the model moved under the press: a drag
    if (cameraResult != S_OK) _trace << "  refused by the viewer\n";
    if (action.kind == ActionKind::Viewport) {
      _trace << "  viewport " << _viewer->GetViewportWidth() << " x "
             << _viewer->GetViewportHeight() << "\n";
    } else {
      _trace << "  eye " << Point3(_viewer->GetEye()) << "\n";
    }
    // The scene moved under a still pointer: entry and leave as it finds itself elsewhere.
    _pointer->Update();
  } else if (IsOption(action.kind)) {
    _pointer->Update();  // what is shown, and hittable, may have changed
  }
  // The focused control may have been hidden, moved out of reach or freed: the focus goes on
  // from where it stood.
  if (_focus != nullptr) _focus->Update();
  // What is under the pointer may have changed with anything: the pointer, the camera, the
  // filter, the widgets shown or freed, the model.
  UpdatePreselection();
  if (action.kind == ActionKind::Move || action.kind == ActionKind::Press ||
      action.kind == ActionKind::Release || action.kind == ActionKind::Click) {
    PrintPointer();
  }
  return true;
}

HRESULT Session::SetTime(double milliseconds) {
  if (_viewer == nullptr) return E_FAIL;
  const HRESULT result = _viewer->SetTime(milliseconds);
  if (result != E_FAIL) {
    _time = milliseconds;
    _clockStarted = true;
  }
  return result;
}

bool Session::WriteContactSheet(std::vector<std::string>& files, std::string& error) {
  files.clear();
  if (_pictures.empty()) return true;
  return _sheet->Write(_options.outDir, files, error);
}

void Session::Finish() {
  _trace << "[end] the panel is " << (_command->IsOpen() ? "still open: closing it" : "closed")
         << "\n";
  _command->Close();
  const int pending = QOBTransaction::PendingCount();
  QOBTransaction::End();
  _trace << "  transaction ended: " << pending << " objects freed\n";
}

bool RunSession(const Scenario& scenario, const SessionOptions& options, std::ostream& trace,
                std::ostream& err, SessionResult& result, std::string& error) {
  result = SessionResult{};
  Session session(options, trace, err);
  if (!session.Start(error)) return false;
  for (const Action& action : scenario.actions)
    if (!session.Apply(action, error)) return false;
  if (!session.WriteContactSheet(result.contactSheets, error)) return false;
  result.pictures = session.Pictures();
  result.unreadableTextures = session.Painter().Unreadable();
  session.Finish();
  return true;
}

bool ParseTextureOption(const std::string& value, std::map<std::string, std::string>& textures,
                        std::string& error) {
  const std::size_t eq = value.find('=');
  for (const PanelButton& design : PanelButtons()) {
    if (eq != std::string::npos && value.compare(0, eq, design.name) == 0 &&
        eq == std::string(design.name).size()) {
      textures[value.substr(0, eq)] = value.substr(eq + 1);
      return true;
    }
  }
  error = "--texture expects BUTTON=PATH with BUTTON one of Edges, Faces, Clear, Done (found '" +
          Printable(value) + "')";
  return false;
}

int RunHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  static const char* const kUsage =
      "usage: hxnmrl_host_example [--scenario FILE] [--out DIR] [--texture BUTTON=PATH]...\n"
      "  --scenario FILE  play FILE instead of the built-in scenarios/default.scn\n"
      "  --out DIR        write icons, pictures and the contact sheet into DIR (default "
      "demo-out/)\n"
      "  --texture B=P    draw button B (Edges, Faces, Clear, Done) with the image at P\n";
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
      if (options.outDir.empty()) {
        err << "hxnmrl_host_example: --out needs a folder name, not an empty one\n";
        return 2;
      }
      while (options.outDir.size() > 1 && options.outDir.back() == '/') options.outDir.pop_back();
    } else if (arg == "--texture") {
      std::string error;
      if (!ParseTextureOption(args[++i], options.textures, error)) {
        err << "hxnmrl_host_example: " << error << "\n";
        return 2;
      }
    } else {
      err << "hxnmrl_host_example: unknown argument '" << Printable(arg) << "'\n" << kUsage;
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
  if (scenario.actions.empty()) {
    err << "hxnmrl_host_example: warning: " << Printable(scenario.name, 200)
        << " holds no action: the panel is opened and closed, nothing is drawn\n";
  }
  out << "scenario " << Printable(scenario.name, 200) << ": " << scenario.actions.size()
      << " actions\n";

  SessionResult result;
  std::string error;
  if (!RunSession(scenario, options, out, err, result, error)) {
    err << "hxnmrl_host_example: " << error << "\n";
    return 1;
  }
  out << "output: " << options.outDir << "/ (" << result.pictures.size() << " pictures";
  for (std::size_t i = 0; i < result.contactSheets.size(); ++i)
    out << (i == 0 ? ", contact sheet " : ", ") << result.contactSheets[i];
  out << ")\n";
  out.flush();
  if (!out) {
    err << "hxnmrl_host_example: cannot write the trace to standard output\n";
    return 1;
  }
  return 0;
}

}  // namespace hxdemo
