// The desktop viewer's main window: the 3-D view in the middle, the host command's trace in a
// dock, menus and a toolbar for models, scenarios, recording and pictures, and a status bar that
// says what is under the pointer.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "scenario.h"
#include "session.h"
#include "trace_sink.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSpinBox;

namespace hxviewer {

class ViewWidget;

struct ViewerOptions {
  hxdemo::SessionOptions session;
  std::string model;     ///< opened at start when not empty
  std::string scenario;  ///< played at start when not empty
  std::string record;    ///< recording into this file from the start when not empty
  int speed = 0;         ///< actions per second while playing; 0 keeps the remembered speed
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(ViewerOptions options);
  ~MainWindow() override;

  /// Starts the session and what the options ask for. False when the session cannot start
  /// (the output folder cannot be written); the reason went to standard error.
  bool Start();

 protected:
  void closeEvent(QCloseEvent* event) override;
  /// Escape that no widget took (the keyboard focus is elsewhere in the window) gives the
  /// keyboard focus back to the view.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreateActions();
  void CreateDocks();
  void ReadSettings();
  void WriteSettings();

  /// A fresh session, as at start-up; the previous one is finished first.
  bool Restart();
  /// Runs `action` in the session, records it, and ends the transaction after a person's
  /// event when something waits for it, as a host's event loop does.
  void Apply(hxdemo::Action action, bool fromPerson);
  /// Shows `text` across the view and in the status bar, and on stderr unless said there.
  void ShowError(const QString& text, bool toStderr = true);
  void OnTraceLine(const std::string& line);
  /// One line per placed widget, in window coordinates, for outside drivers (stdout only).
  void PrintGeometry();
  /// The status bar's pointer, what is under it, and the focused button.
  void UpdateStatus();
  void SyncViewport();

  void OpenModel();
  void OpenModelFile(const QString& path);
  void OpenScenario();
  bool PlayScenario(const QString& path);
  void PlayNext();
  void StopPlaying();
  void ToggleRecording();
  bool StartRecording(const QString& path);
  bool StopRecording();
  void SavePicture();
  void SavePictureAs();
  void ResetView();
  void FitModel();
  /// Applies a placement option as a person's action (kind Occlusion, Declutter, Indicators,
  /// Fade, Band).
  void SetOption(hxdemo::ActionKind kind, double value);
  /// The option toggles show the viewer's state.
  void SyncOptionToggles();

  ViewerOptions _options;
  TraceSink _sink;
  std::ostream _trace;
  std::string _lastError;  // the session's last message for a person
  TraceSink _errorSink;
  std::ostream _errors;
  std::unique_ptr<hxdemo::Session> _session;
  std::string _modelPath = hxdemo::kBuiltInModel;  // what the session shows

  ViewWidget* _view = nullptr;
  QDockWidget* _traceDock = nullptr;  // its toggle stands last in the View menu
  QPlainTextEdit* _traceView = nullptr;
  QLabel* _pointerLabel = nullptr;
  QLabel* _widgetLabel = nullptr;
  QLabel* _focusLabel = nullptr;
  QLabel* _banner = nullptr;
  QSpinBox* _speed = nullptr;
  QMenu* _viewMenu = nullptr;
  QAction* _openModelAction = nullptr;
  QAction* _openScenarioAction = nullptr;
  QAction* _recordAction = nullptr;
  QAction* _stopAction = nullptr;
  QAction* _savePictureAction = nullptr;
  QAction* _savePictureAsAction = nullptr;
  QAction* _resetAction = nullptr;
  QAction* _fitAction = nullptr;
  QAction* _quitAction = nullptr;
  QAction* _occlusionActions[4] = {};
  QAction* _declutterAction = nullptr;
  QAction* _indicatorsAction = nullptr;
  QAction* _fadeAction = nullptr;
  QAction* _bandAction = nullptr;
  QAction* _opaqueHitsAction = nullptr;

  hxdemo::Scenario _playing;
  std::size_t _next = 0;
  QTimer _playTimer;
  QTimer _animationTimer;
  QTimer _fadeTimer;  // runs only while a widget fades

  bool _recording = false;
  QString _recordPath;
  std::vector<std::string> _recorded;  // scenario lines
  bool _finished = false;
  QString _lastGeometry;
};

}  // namespace hxviewer
