// The session: sets up the viewer and the command, runs actions one at a time, writes the
// pictures, and frees everything at the end.
//
// Map: the placement watcher and the focus tracer; Start and the scene; the panel and pointer
// lines; models; selection (pre-selection, clicks, Escape); the keyboard focus (Tab, Enter, a
// screen reader's press); Apply, the one entry for every action. Elsewhere: the trace's pieces
// in trace_text.cpp, the cameras in camera.cpp, the headless player's command line and run in
// player.cpp.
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
#include "trace_text.h"

namespace hxdemo {

namespace {

bool IsCameraChange(ActionKind kind) {
  return kind == ActionKind::Orbit || kind == ActionKind::Pan || kind == ActionKind::Zoom ||
         kind == ActionKind::Camera || kind == ActionKind::Viewport;
}

bool IsOption(ActionKind kind) {
  return kind == ActionKind::Occlusion || kind == ActionKind::Declutter ||
         kind == ActionKind::Indicators || kind == ActionKind::Fade || kind == ActionKind::Band ||
         kind == ActionKind::OpaqueHits;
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
  // The pointer goes by the pictures the renderer draws once `opaque-hits` is on.
  _viewer->SetHitMask(_renderer->HitMask());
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
    if (!LoadModel(path, *loaded, error, _options.reader)) {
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
    case ActionKind::OpaqueHits:
      if (_viewer->SetOpaqueHits(static_cast<int>(action.a)) == E_FAIL)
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

}  // namespace hxdemo
