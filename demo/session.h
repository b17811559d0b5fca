// A session of the editor in miniature: a viewer on a model, the selection command's panel,
// pointer input and camera moves as actions, and a picture per render. The headless player and
// the desktop window both drive one, action by action, so they print the same trace.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/object/QOBTypes.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "camera.h"
#include "model.h"
#include "scenario.h"

class QOBSelectionSet;
class QOBVidCtlButton;
class QOBVizFocus;
class QOBVizPicker;
class QOBVizViewer;
class QOBVizPointer;
class QOBVizScene;

namespace hxdemo {

class ContactSheet;
class FocusTracer;
class Renderer;
class SelectionCommand;
class TraceWatcher;

struct SessionOptions {
  std::string outDir = "demo-out";
  /// Button name to texture path, replacing the icon the demo draws for that button.
  std::map<std::string, std::string> textures;
  int width = 800;  ///< viewport at the start, pixels
  int height = 600;
  /// The host passes its own clock (Session::SetTime), as a live window does: `wait` then
  /// moves no time, and the host waits instead.
  bool liveClock = false;
  /// What a model file's reader may take (its time, CPU time and memory).
  ReaderLimits reader;
};

class Session {
 public:
  /// Trace lines go to `trace`; messages meant for a person (a model that cannot be opened)
  /// also go to `err`.
  Session(SessionOptions options, std::ostream& trace, std::ostream& err);
  /// Frees every widget, the command, the pointer and the viewer.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Draws the icons, makes the viewer current and opens the panel on the bracket. False, with
  /// `error` set, when the output folder or an icon cannot be written.
  bool Start(std::string& error);
  /// Runs `action` as the next step. False, with `error` set, only when a picture cannot be
  /// written; everything else (a refused camera move, a model that cannot be opened) is traced.
  bool Apply(const Action& action, std::string& error);
  /// Closes the panel if it is open and ends the transaction, tracing both.
  void Finish();

  /// Writes the contact sheet(s) of the renders so far. False, with `error`, on a write error.
  bool WriteContactSheet(std::vector<std::string>& files, std::string& error);

  /// The host's time in milliseconds, for fades (QOBVizViewer::SetTime): a live window passes
  /// a monotonic clock before each action and each frame. Without it, scenario time moves only
  /// by `wait`, from 0 at the first one; until then every change shows at once. What the
  /// viewer answers: E_FAIL for an earlier time, nothing changing.
  HRESULT SetTime(double milliseconds);
  /// The scenario time, or the host's time set last, in milliseconds.
  double Time() const { return _time; }

  int Steps() const { return _step; }
  QOBVizViewer& Viewer() const { return *_viewer; }
  QOBVizPointer& Pointer() const { return *_pointer; }
  /// The keyboard focus among the viewer's buttons, under a node of the session that traces
  /// each change (`  focus Faces`, `  focus nothing`); null only when it could not be made.
  QOBVizFocus* Focus() const { return _focus; }
  /// The focused control, or null; valid until the next action.
  QOBVidCtlButton* Focused() const;
  /// The name of the widget that holds `control` ("Faces"), or "" for null or an orphan.
  static std::string WidgetName(const QOBVidCtlButton* control);
  /// A number for the panel now open, never given to another panel of any session of the
  /// process (0 while none is open): a panel's buttons with the same serial are the same
  /// buttons.
  std::uint64_t PanelSerial() const;
  SelectionCommand& Command() const { return *_command; }
  /// The selection on the current model: what the pointer is over and what was clicked.
  QOBSelectionSet& Selection() const { return *_selection; }
  /// The renderer that draws this session's pictures and the window's frames.
  Renderer& GetRenderer() const { return *_renderer; }
  const Model& CurrentModel() const { return *_model; }
  const SessionOptions& Options() const { return _options; }
  /// Step number and file of each render, in order.
  const std::vector<std::pair<int, std::string>>& Pictures() const { return _pictures; }

 private:
  void OpenPanel();
  /// Gives the viewer the current model's triangles for occlusion.
  void SetScene();
  void PrintPanel();
  void PrintPointer();
  bool OpenModel(const std::string& path);
  /// Pre-selects what the pointer is over on the model by the command's filter; nothing over a
  /// widget, outside the viewport or while a button is held.
  void UpdatePreselection();
  /// A click on the model at `at`: selects what is there (toggles it with `ctrl`); empty space
  /// without Ctrl clears the selection.
  void SelectAt(const QOBMathPoint2Df& at, bool ctrl);
  /// The Escape key: clears the selection, unless a press is held.
  void Escape();
  /// Enter or Space: activates the focused control, as a click on it would.
  void ActivateFocused();
  /// A screen reader's press on the button named `name`: focuses it, then activates it.
  void ActivateNamed(const std::string& name);

  SessionOptions _options;
  std::ostream& _trace;
  std::ostream& _err;
  std::map<std::string, std::string> _textures;
  std::shared_ptr<const Model> _model;
  QOBVizViewer* _viewer = nullptr;
  SelectionCommand* _command = nullptr;
  std::unique_ptr<QOBVizPointer> _pointer;
  std::unique_ptr<QOBVizPicker> _picker;
  std::unique_ptr<FocusTracer> _focusTracer;
  QOBVizFocus* _focus = nullptr;  // under _focusTracer
  std::uint64_t _panelSerial = 0;
  QOBSelectionSet* _selection = nullptr;  // under the command, which traces its changes
  // A press on the model (not on a widget) waiting for its release: a click when the release
  // comes at the same place with no move or camera change between.
  bool _modelPress = false;
  bool _pressMoved = false;
  QOBMathPoint2Df _pressAt;
  std::unique_ptr<TraceWatcher> _watcher;
  std::unique_ptr<Renderer> _renderer;
  std::unique_ptr<ContactSheet> _sheet;
  std::vector<std::pair<int, std::string>> _pictures;
  int _step = 0;
  double _time = 0.0;
  bool _clockStarted = false;  // the viewer has been given a time: from then on, changes fade
};

}  // namespace hxdemo
