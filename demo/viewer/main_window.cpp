// The main window: actions, docks, settings, and the one place where actions reach the session.
#include "main_window.h"

#include <platform/command/QOBCleaner.h>
#include <platform/selection/QOBSelectionSet.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>
#include <filesystem>

#include "accessibility.h"
#include "renderer.h"
#include "selection_command.h"
#include "view_widget.h"

namespace hxviewer {

namespace {

// A recorded scenario starts with these comment lines; actions follow, one a line.
constexpr int kRecordHeaderLines = 2;
// What the View menu's fade and band toggles set when switched on: the viewer's own fade
// duration, and a band wide enough for a button to slide across the edge.
constexpr double kFadeMs = 150.0;
constexpr double kBandPixels = 100.0;
// The alpha at which the opaque-hits toggle makes a textured button's picture take the pointer.
constexpr int kOpaqueHitsAlpha = 128;
// 16 ms between repaints gives 1000 / 16 = 62.5 frames a second.
constexpr int kFadeFrameMs = 16;
constexpr int kDefaultSpeed = 4;  // actions per second while a scenario plays

// Writes by length rather than as a format, so a '%' in the line is plain text. The flush lets a
// program reading the output through a pipe see each line at once.
void PrintLine(std::FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// The folder last stored by RememberFolder under `key`, or an empty string when there is none yet.
QString Folder(const char* key) { return QSettings().value(QString("folders/") + key).toString(); }

// Keeps the folder and not the file: "/data/a.stl" is remembered as "/data".
void RememberFolder(const char* key, const QString& file) {
  QSettings().setValue(QString("folders/") + key, QFileInfo(file).absolutePath());
}

}  // namespace

// The sinks capture `this` and OnTraceLine writes into `_traceView`, which exists only once
// CreateDocks has run. No session may therefore trace from within this constructor; the first one
// is made in Start.
MainWindow::MainWindow(ViewerOptions options)
    : _options(std::move(options)),
      _sink([this](const std::string& line) { OnTraceLine(line); }),
      _trace(&_sink),
      // Messages meant for a person: each goes to stderr, the last one is kept for the window.
      _errorSink([this](const std::string& line) {
        // Apply quotes this text in the banner when a model does not open.
        _lastError = line;
        PrintLine(stderr, "hxnmrl_viewer: " + line);
      }),
      _errors(&_errorSink) {
  setWindowTitle(tr("hxnmrl_viewer"));
  _view = new ViewWidget(this);
  setCentralWidget(_view);
  // A child of the view but in no layout, so it can lie over the scene. Its width has to be set by
  // hand, in ShowError and whenever the view is resized.
  _banner = new QLabel(_view);
  _banner->setStyleSheet(
      "QLabel { background: rgb(176, 32, 32); color: white; padding: 8px; font-weight: bold; }");
  _banner->setWordWrap(true);
  _banner->hide();

  // The order matters: CreateDocks adds to the View menu that CreateActions makes, and
  // ReadSettings needs the toolbar, the dock and the speed box in place to restore them.
  CreateActions();
  CreateDocks();
  _pointerLabel = new QLabel(tr("pointer outside"));
  _widgetLabel = new QLabel(tr("over nothing"));
  _focusLabel = new QLabel(tr("focus: nothing"));
  statusBar()->addWidget(_pointerLabel);
  statusBar()->addWidget(_widgetLabel, 1);
  statusBar()->addPermanentWidget(_focusLabel);
  ReadSettings();

  // Whatever the view asks for comes from a person, so it is recorded while recording and dropped
  // while a scenario plays.
  connect(_view, &ViewWidget::ActionRequested, this,
          [this](const hxdemo::Action& action) { Apply(action, true); });
  connect(_view, &ViewWidget::Resized, this, [this](QSize size) {
    _banner->setFixedWidth(size.width());
    SyncViewport();
  });
  connect(_view, &ViewWidget::PointerChanged, this, &MainWindow::UpdateStatus);
  connect(_view, &ViewWidget::FocusChanged, this, [this] {
    UpdateStatus();
    SyncAccessibility(_view);
  });
  connect(&_playTimer, &QTimer::timeout, this, &MainWindow::PlayNext);
  // Animated textures are the only reason to repaint by itself: the clock runs once one was
  // drawn, and an idle window without one draws nothing and wakes for nothing.
  connect(&_animationTimer, &QTimer::timeout, _view, qOverload<>(&QWidget::update));
  connect(&_fadeTimer, &QTimer::timeout, _view, qOverload<>(&QWidget::update));
  connect(_view, &ViewWidget::Painted, this, [this] {
    const bool animated = _session != nullptr && _session->GetRenderer().HasAnimation();
    // Started only when idle: starting a running timer begins its interval again, so frequent
    // repaints from pointer moves would keep putting the tick off. 40 ms gives 25 frames a second.
    if (animated && !_animationTimer.isActive()) _animationTimer.start(40);
    if (!animated) _animationTimer.stop();
    // Fades repaint at about 60 Hz from the frame that starts one to the frame that ends the
    // last, and never while nothing fades.
    const bool fading = _session != nullptr && _session->Viewer().IsFading();
    if (fading && !_fadeTimer.isActive()) _fadeTimer.start(kFadeFrameMs);
    if (!fading) _fadeTimer.stop();
  });
}

// The view lets go of the session first, then the sync deletes the accessible children of its
// buttons, and only then is the session freed. In another order one of them could reach a session
// that is gone.
MainWindow::~MainWindow() {
  _view->SetSession(nullptr);
  SyncAccessibility(_view);
  _session.reset();
}

// Builds the menus and the toolbar from the same QAction objects, so text, check mark and enabled
// state stay alike in both places. The options' actions go through SetOption to the session;
// SyncOptionToggles brings the check marks back from the viewer.
void MainWindow::CreateActions() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  _viewMenu = menuBar()->addMenu(tr("&View"));
  QToolBar* tools = addToolBar(tr("Main"));
  // saveState and restoreState recognise toolbars and docks by object name; a changed name loses
  // the stored position.
  tools->setObjectName("MainToolBar");

  _openModelAction = file->addAction(tr("Open &model..."), this, &MainWindow::OpenModel);
  _openModelAction->setShortcut(QKeySequence::Open);
  _openScenarioAction = file->addAction(tr("Open &scenario..."), this, &MainWindow::OpenScenario);
  _openScenarioAction->setShortcut(QKeySequence(tr("Ctrl+P")));
  _stopAction = file->addAction(tr("S&top playing"), this, &MainWindow::StopPlaying);
  _stopAction->setShortcut(QKeySequence(tr("Ctrl+T")));
  // Enabled by PlayScenario and disabled again by StopPlaying.
  _stopAction->setEnabled(false);
  _recordAction = file->addAction(tr("&Record scenario..."), this, &MainWindow::ToggleRecording);
  _recordAction->setShortcut(QKeySequence(tr("Ctrl+R")));
  file->addSeparator();
  _savePictureAction = file->addAction(tr("Save &picture"), this, &MainWindow::SavePicture);
  _savePictureAction->setShortcut(QKeySequence::Save);
  _savePictureAsAction =
      file->addAction(tr("Save picture &as..."), this, &MainWindow::SavePictureAs);
  _savePictureAsAction->setShortcut(QKeySequence::SaveAs);
  file->addSeparator();
  // Quitting closes the window instead of ending the application directly, so closeEvent still
  // saves a running recording and the settings.
  _quitAction = file->addAction(tr("&Quit"), this, &QWidget::close);
  _quitAction->setShortcut(QKeySequence::Quit);

  _resetAction = _viewMenu->addAction(tr("&Reset view"), this, &MainWindow::ResetView);
  _resetAction->setShortcut(QKeySequence(Qt::Key_R));
  _fitAction = _viewMenu->addAction(tr("&Fit model"), this, &MainWindow::FitModel);
  _fitAction->setShortcut(QKeySequence(Qt::Key_F));

  // The viewer's placement options, each a recorded action like any other.
  _viewMenu->addSeparator();
  QMenu* occlusion = _viewMenu->addMenu(tr("&Occlusion by the model"));
  auto* occlusionGroup = new QActionGroup(this);
  // QT_TR_NOOP only marks the texts for extraction; tr() translates them in the loop. Their order
  // is fixed by the viewer's occlusion modes: index 2, "Dim", is the value SetOption sends and the
  // one SyncOptionToggles reads back.
  const char* const occlusionNames[] = {QT_TR_NOOP("&Off"), QT_TR_NOOP("&Hide"), QT_TR_NOOP("&Dim"),
                                        QT_TR_NOOP("Dim, &no input")};
  for (int i = 0; i < 4; ++i) {
    QAction* action = occlusion->addAction(tr(occlusionNames[i]));
    action->setCheckable(true);
    // The group is exclusive, so checking one mode clears the other three.
    occlusionGroup->addAction(action);
    // `triggered` is emitted when a person picks the action but not by setChecked, so
    // SyncOptionToggles can set the marks without sending the option again. With `toggled`, each
    // sync could start another Apply. The other toggles below rely on the same difference.
    connect(action, &QAction::triggered, this,
            [this, i] { SetOption(hxdemo::ActionKind::Occlusion, i); });
    _occlusionActions[i] = action;
  }
  _occlusionActions[0]->setChecked(true);
  _declutterAction = _viewMenu->addAction(tr("&Declutter"));
  _declutterAction->setCheckable(true);
  _declutterAction->setShortcut(QKeySequence(Qt::Key_D));
  connect(_declutterAction, &QAction::triggered, this,
          [this](bool on) { SetOption(hxdemo::ActionKind::Declutter, on ? 1 : 0); });
  _indicatorsAction = _viewMenu->addAction(tr("Edge &indicators"));
  _indicatorsAction->setCheckable(true);
  _indicatorsAction->setShortcut(QKeySequence(Qt::Key_I));
  connect(_indicatorsAction, &QAction::triggered, this,
          [this](bool on) { SetOption(hxdemo::ActionKind::Indicators, on ? 1 : 0); });
  _fadeAction = _viewMenu->addAction(tr("&Fade in and out"));
  _fadeAction->setCheckable(true);
  _fadeAction->setToolTip(tr("Buttons fade in and out as they come and go"));
  connect(_fadeAction, &QAction::triggered, this,
          [this](bool on) { SetOption(hxdemo::ActionKind::Fade, on ? kFadeMs : 0.0); });
  _bandAction = _viewMenu->addAction(tr("Placement &band"));
  _bandAction->setCheckable(true);
  _bandAction->setToolTip(
      tr("Buttons stay placed %1 pixels beyond the view's edges").arg(kBandPixels));
  connect(_bandAction, &QAction::triggered, this,
          [this](bool on) { SetOption(hxdemo::ActionKind::Band, on ? kBandPixels : 0.0); });
  _opaqueHitsAction = _viewMenu->addAction(tr("&Opaque hits"));
  _opaqueHitsAction->setCheckable(true);
  _opaqueHitsAction->setToolTip(
      tr("A button's picture takes the pointer only where its alpha is at least %1; its label "
         "always does")
          .arg(kOpaqueHitsAlpha));
  // Switching on sends 128 and switching off sends 0, which is how SyncOptionToggles tells the two
  // apart.
  connect(_opaqueHitsAction, &QAction::triggered, this, [this](bool on) {
    SetOption(hxdemo::ActionKind::OpaqueHits, on ? kOpaqueHitsAlpha : 0);
  });

  for (QAction* action : {_openModelAction, _openScenarioAction, _stopAction, _recordAction,
                          _savePictureAction, _resetAction, _fitAction, _quitAction})
    tools->addAction(action);
  tools->addSeparator();
  auto* occlusionButton = new QToolButton;
  occlusionButton->setText(tr("Occlusion"));
  occlusionButton->setToolTip(tr("What a button does when the model hides its anchor"));
  occlusionButton->setMenu(occlusion);
  occlusionButton->setPopupMode(QToolButton::InstantPopup);
  // A click here leaves the keyboard focus where it was, normally in the view, whose Tab order
  // runs among the scene's buttons.
  occlusionButton->setFocusPolicy(Qt::NoFocus);
  tools->addWidget(occlusionButton);
  tools->addAction(_declutterAction);
  tools->addAction(_indicatorsAction);
  tools->addAction(_fadeAction);
  tools->addAction(_bandAction);
  tools->addSeparator();
  tools->addWidget(new QLabel(tr(" Speed ")));
  _speed = new QSpinBox;
  // The lower bound of 1 also keeps the divisions 1000 / value from dividing by zero. The interval
  // runs from 1000 ms at speed 1 to 10 ms at speed 100.
  _speed->setRange(1, 100);
  _speed->setSuffix(tr(" actions/s"));
  _speed->setToolTip(tr("How fast a scenario plays"));
  // Takes the focus on a click, for typing a number, but is skipped by Tab.
  _speed->setFocusPolicy(Qt::ClickFocus);
  tools->addWidget(_speed);
  // A new interval applies to a running timer as well, so the speed can be changed while a
  // scenario plays.
  connect(_speed, &QSpinBox::valueChanged, this, [this](int value) {
    _playTimer.setInterval(1000 / value);
    QSettings().setValue("speed", value);
  });
}

void MainWindow::CreateDocks() {
  _traceDock = new QDockWidget(tr("Trace"), this);
  _traceDock->setObjectName("TraceDock");
  _traceView = new QPlainTextEdit;
  _traceView->setReadOnly(true);
  _traceView->setLineWrapMode(QPlainTextEdit::NoWrap);
  _traceView->setMaximumBlockCount(20000);  // a long session keeps its latest lines
  _traceView->setFont(QFont("DejaVu Sans Mono", 9));
  // Reachable by Tab after the view's buttons, so that a keyboard user can read the trace;
  // Tab in it moves on rather than typing.
  _traceView->setFocusPolicy(Qt::StrongFocus);
  _traceView->setTabChangesFocus(true);
  _traceDock->setWidget(_traceView);
  addDockWidget(Qt::RightDockWidgetArea, _traceDock);
  // Runs after CreateActions has filled the menu, which makes the dock's toggle its last entry.
  _viewMenu->addSeparator();
  _viewMenu->addAction(_traceDock->toggleViewAction());
}

// Restores the layout and the speed. It falls back to a default size when no geometry is stored,
// and to a default dock width when the window state cannot be restored.
void MainWindow::ReadSettings() {
  QSettings settings;
  const QByteArray geometry = settings.value("geometry").toByteArray();
  if (geometry.isEmpty()) {
    // First run: the view at the scenarios' 800 x 600, the trace beside it.
    resize(800 + 480, 600 + 120);
  } else {
    restoreGeometry(geometry);
  }
  // restoreState returns false for an empty or unsuitable value, as on a first run; the dock then
  // gets a width of 460 pixels.
  if (!restoreState(settings.value("windowState").toByteArray())) {
    resizeDocks({_traceDock}, {460}, Qt::Horizontal);
  }
  // A speed from the command line wins over the stored one; 0 or less counts as not given. The
  // clamp covers a damaged setting: text that is no number reads as 0 and becomes 1.
  const int speed =
      _options.speed > 0 ? _options.speed : settings.value("speed", kDefaultSpeed).toInt();
  _speed->setValue(std::clamp(speed, 1, 100));
  // Set here too, because valueChanged stays silent when the value does not change: the box
  // already stands at 1, so a speed of 1 would leave the timer without its interval.
  _playTimer.setInterval(1000 / _speed->value());
}

// The speed is not written here, as the speed box stores it whenever it changes.
void MainWindow::WriteSettings() {
  QSettings settings;
  settings.setValue("geometry", saveGeometry());
  settings.setValue("windowState", saveState());
}

// Makes the first session, directly or through StartRecording, which restarts by itself. The model
// is opened after that so a recording includes it. False means no session could be made; a model
// or scenario that fails to open shows an error and the window stays usable.
bool MainWindow::Start() {
  const bool started =
      _options.record.empty() ? Restart() : StartRecording(QString::fromStdString(_options.record));
  if (!started) return false;
  if (!_options.model.empty()) OpenModelFile(QString::fromStdString(_options.model));
  SyncViewport();  // the viewport takes the view's size, as every later resize does
  if (!_options.scenario.empty()) PlayScenario(QString::fromStdString(_options.scenario));
  _view->setFocus();
  return true;
}

// Ends the current session, if there is one, and starts a fresh one on the built-in model. The old
// session is gone before the new one is tried, so on failure `_session` stays null; the methods
// that use it check for that.
bool MainWindow::Restart() {
  if (_session != nullptr) {
    _session->Finish();
    _view->SetSession(nullptr);
    SyncAccessibility(_view);  // the old panel's children go before its session
    _session.reset();
  }
  // Forgotten so that PrintGeometry reports the new session's rectangles even when they equal the
  // old ones.
  _lastGeometry.clear();
  _modelPath = hxdemo::kBuiltInModel;
  hxdemo::SessionOptions options = _options.session;
  options.liveClock = true;  // fades run on the window's clock
  // Held in a local until Start succeeds, so that `_session` never points at a session that failed
  // to start.
  auto session = std::make_unique<hxdemo::Session>(options, _trace, _errors);
  std::string error;
  if (!session->Start(error)) {
    ShowError(QString::fromStdString(error));
    return false;
  }
  _session = std::move(session);
  _view->SetSession(_session.get());
  setWindowTitle(tr("hxnmrl_viewer: %1").arg(tr("bracket")));
  PrintGeometry();
  UpdateStatus();
  // The fresh viewer has its own option values, and the menu's check marks have to follow them.
  SyncOptionToggles();
  SyncAccessibility(_view);
  _view->update();
  return true;
}

// Carries an action to the session, from the view, the menus or PlayNext, then brings the window
// up to date. `fromPerson` is false for a scenario's actions: those pass while the view is not
// interactive and are not recorded. After closeEvent has set `_finished`, nothing gets through.
void MainWindow::Apply(hxdemo::Action action, bool fromPerson) {
  if (_session == nullptr || _finished) return;
  if (fromPerson) {
    if (!_view->IsInteractive()) return;  // a scenario plays
    action.line = _recording ? kRecordHeaderLines + static_cast<int>(_recorded.size()) + 1 : 0;
    if (action.kind == hxdemo::ActionKind::Press || action.kind == hxdemo::ActionKind::Click)
      _banner->hide();
  }
  // A change that starts a fade starts it now, not at the last frame.
  _session->SetTime(_view->AnimationClock());
  // Kept for its address alone, since the model behind it may be gone after Apply. If the session
  // still shows the same object afterwards, the new model was not opened.
  const hxdemo::Model* before = &_session->CurrentModel();
  std::string error;
  if (!_session->Apply(action, error)) ShowError(QString::fromStdString(error));
  // Recorded even when Apply reported an error, so the file holds what the person did and its line
  // numbers keep in step with `action.line`.
  if (_recording && fromPerson) _recorded.push_back(hxdemo::DescribeAction(action));

  if (action.kind == hxdemo::ActionKind::OpenModel) {
    if (&_session->CurrentModel() == before) {
      // The session has already said it on stderr.
      ShowError(tr("Cannot open the model: %1").arg(QString::fromStdString(_lastError)), false);
    } else {
      _banner->hide();
      // StartRecording reads this path to open the same model again in its fresh session.
      _modelPath = action.path;
      setWindowTitle(tr("hxnmrl_viewer: %1")
                         .arg(action.path == hxdemo::kBuiltInModel
                                  ? tr("bracket")
                                  : QFileInfo(QString::fromStdString(action.path)).fileName()));
    }
  }
  // A host ends the transaction after each event; the recording says so where it mattered.
  if (fromPerson && QOBTransaction::PendingCount() > 0) {
    // The added action goes through Apply like a person's, so it gets a line of its own in a
    // recording. The nested call also refreshes the window, hence the return. Played actions get
    // nothing added, as a recorded scenario already contains these lines.
    hxdemo::Action end;
    end.kind = hxdemo::ActionKind::EndTransaction;
    Apply(end, true);
    return;
  }
  PrintGeometry();
  UpdateStatus();
  SyncOptionToggles();
  SyncAccessibility(_view);
  _view->update();
}

// Shows `text` in the banner until a person presses or clicks in the view or a model opens, and in
// the status bar for ten seconds. `toStderr` is false where the message has already been printed.
void MainWindow::ShowError(const QString& text, bool toStderr) {
  if (toStderr) PrintLine(stderr, "hxnmrl_viewer: " + text.toStdString());
  _banner->setText(text);
  // The width comes first: adjustSize then finds the height that the wrapped text needs at that
  // width.
  _banner->setFixedWidth(_view->width());
  _banner->adjustSize();
  _banner->move(0, 0);
  _banner->show();
  _banner->raise();
  statusBar()->showMessage(text, 10000);
}

void MainWindow::OnTraceLine(const std::string& line) {
  PrintLine(stdout, line);
  // The length is passed along, so the line is taken whole and not up to a first zero byte.
  _traceView->appendPlainText(QString::fromUtf8(line.data(), static_cast<int>(line.size())));
}

// Prints a count and one line for each placed widget, in the main window's pixels: the viewport
// position is rounded and the view's origin added. With the view 60 pixels down, a widget at y
// 20.6 is reported at 21 + 60 = 81.
void MainWindow::PrintGeometry() {
  if (_session == nullptr) return;
  const QOBVizViewer& viewer = _session->Viewer();
  QString text;
  int count = 0;
  for (int i = 0; i < viewer.GetSyncCount(); ++i) {
    QOBVidModelWidget* widget = viewer.GetSyncWidget(i);
    if (widget == nullptr || !widget->IsShown() || widget->IsDestructionRequested()) continue;
    const QOBVizPlacement p = viewer.GetPlacement(widget);
    if (p.status != QOBVizPlaced) continue;
    const QPoint origin = _view->mapTo(this, QPoint(0, 0));
    text += QString("window %1 %2 %3 %4 %5\n")
                .arg(widget->GetName().ConvertToChar())
                .arg(qRound(p.rect.x) + origin.x())
                .arg(qRound(p.rect.y) + origin.y())
                .arg(qRound(p.rect.width))
                .arg(qRound(p.rect.height));
    ++count;
  }
  // The count is known only after the loop, yet a reader of the output needs it before the lines
  // it covers.
  text.prepend(QString("window widgets %1\n").arg(count));
  // Apply calls this after every action, pointer moves included; text that has not changed is not
  // printed again.
  if (text == _lastGeometry) return;
  _lastGeometry = text;
  std::fputs(text.toStdString().c_str(), stdout);
  std::fflush(stdout);
}

// Sets the focus label first, because the paths below return early once they know what lies under
// the pointer.
void MainWindow::UpdateStatus() {
  const std::string focused =
      _session != nullptr ? hxdemo::Session::WidgetName(_session->Focused()) : std::string();
  _focusLabel->setText(focused.empty() ? tr("focus: nothing")
                                       : tr("focus: %1").arg(QString::fromStdString(focused)));
  QPointF at;
  if (_session == nullptr || !_view->PointerPosition(at)) {
    _pointerLabel->setText(tr("pointer outside"));
    _widgetLabel->setText(tr("over nothing"));
    return;
  }
  _pointerLabel->setText(tr("pointer %1, %2").arg(at.x()).arg(at.y()));
  const QOBMathPoint2Df p(static_cast<float>(at.x()), static_cast<float>(at.y()));
  const QOBVizViewer& viewer = _session->Viewer();
  // The pointer's own hit test, so that the bar names what a click there would reach (with
  // opaque hits, a texture's clear pixels are not its button).
  if (QOBVidCtlButton* const hit = QOBVizPointer::HitTest(viewer, p)) {
    // The hit test yields a control, while the name and the placement belong to the widget around
    // it; the target list links the two.
    for (const QOBVizPointerTarget& target : QOBVizPointer::Targets(viewer)) {
      if (target.control != hit) continue;
      const QOBVizPlacement placement = viewer.GetPlacement(target.widget);
      _widgetLabel->setText(
          tr("over %1: %2 at (%3, %4), %5 x %6")
              .arg(target.widget->GetName().ConvertToChar())
              .arg(placement.status == QOBVizPlaced ? tr("placed") : tr("not placed"))
              .arg(qRound(placement.rect.x))
              .arg(qRound(placement.rect.y))
              .arg(qRound(placement.rect.width))
              .arg(qRound(placement.rect.height)));
      return;
    }
  }
  // Off the widgets: the element the session pre-selected there, by the command's filter.
  const QOBModelElement& over = _session->Selection().GetPreselected();
  _widgetLabel->setText(over.IsNone()
                            ? tr("over nothing")
                            : tr("over %1").arg(QString::fromStdString(
                                  hxdemo::DescribeElement(_session->CurrentModel().shape, over))));
}

// Gives the viewport the view's size through Apply, so that a resize is recorded like other
// actions. While a scenario plays it does nothing, since the scenario sets its own viewport;
// StopPlaying calls it again afterwards.
void MainWindow::SyncViewport() {
  if (_session == nullptr || !_view->IsInteractive()) return;
  // A view squeezed to zero width still gives a viewport of 1 pixel.
  const int width = std::clamp(_view->width(), 1, 16384);
  const int height = std::clamp(_view->height(), 1, 16384);
  const QOBVizViewer& viewer = _session->Viewer();
  // An unchanged size must not add a line to the recording.
  if (viewer.GetViewportWidth() == width && viewer.GetViewportHeight() == height) return;
  hxdemo::Action action;
  action.kind = hxdemo::ActionKind::Viewport;
  action.a = width;
  action.b = height;
  Apply(action, true);
}

void MainWindow::OpenModel() {
  const QString path = QFileDialog::getOpenFileName(
      this, tr("Open model"), Folder("model"),
      tr("Models (*.step *.stp *.iges *.igs *.brep *.stl *.obj *.ply *.gltf *.glb *.off *.fbx "
         "*.dae *.3ds *.ifc);;CAD files (*.step *.stp *.iges *.igs *.brep);;Meshes (*.stl *.obj "
         "*.ply *.gltf *.glb *.off *.fbx *.dae *.3ds *.ifc);;All files (*)"));
  // An empty path means that the dialog was cancelled.
  if (path.isEmpty()) return;
  RememberFolder("model", path);
  OpenModelFile(path);
}

void MainWindow::OpenModelFile(const QString& path) {
  std::string absolute = path.toStdString();
  // Made absolute so that a recording replays from another folder: "parts/../a.stl" opened in
  // /data becomes "/data/a.stl". The built-in model's name is not a path and stays as it is.
  if (absolute != hxdemo::kBuiltInModel)
    absolute = std::filesystem::absolute(absolute).lexically_normal().string();
  for (const char c : absolute) {
    // A recording holds one action a line, so a newline in the path would split it. The cast keeps
    // bytes from 0x80 up, as in UTF-8 names, from turning negative and being refused.
    if (static_cast<unsigned char>(c) < 0x20) {
      ShowError(tr("Cannot open the model: its path holds a control character"));
      return;
    }
  }
  hxdemo::Action action;
  action.kind = hxdemo::ActionKind::OpenModel;
  action.path = absolute;
  Apply(action, true);
}

void MainWindow::OpenScenario() {
  const QString path = QFileDialog::getOpenFileName(this, tr("Open scenario"), Folder("scenario"),
                                                    tr("Scenarios (*.scn);;All files (*)"));
  if (path.isEmpty()) return;
  RememberFolder("scenario", path);
  PlayScenario(path);
}

// Loads the file before touching anything, so a scenario with an error leaves the session and a
// running recording as they were. After that the recording is saved, earlier playing stops and the
// scenario starts in a fresh session.
bool MainWindow::PlayScenario(const QString& path) {
  hxdemo::Scenario scenario;
  hxdemo::ScenarioError error;
  if (!hxdemo::LoadScenarioFile(path.toStdString(), scenario, error)) {
    ShowError(QString::fromStdString(error.ToString()));
    return false;
  }
  if (_recording) StopRecording();
  StopPlaying();
  if (!Restart()) return false;
  PrintLine(stdout, "hxnmrl_viewer: playing " + scenario.name + ", " +
                        std::to_string(scenario.actions.size()) + " actions");
  // Assigned after StopPlaying, which empties `_playing`.
  _playing = std::move(scenario);
  _next = 0;
  // From here until StopPlaying, Apply drops what a person does, menu actions included, so nothing
  // mixes with the scenario.
  _view->SetInteractive(false);
  _stopAction->setEnabled(true);
  _playTimer.start(1000 / _speed->value());
  return true;
}

// Plays one action for each tick of the timer. The end is noticed one tick after the last action,
// so that action also stays on screen for its time.
void MainWindow::PlayNext() {
  if (_next >= _playing.actions.size()) {
    PrintLine(stdout, "hxnmrl_viewer: played " + _playing.name);
    StopPlaying();
    return;
  }
  // A copy, because StopPlaying replaces `_playing` and the action is still needed after Apply.
  const hxdemo::Action action = _playing.actions[_next++];
  Apply(action, false);
  // A wait holds the next action back for its time (the window's clock runs the fades), at
  // least as long as the speed asks; at most a minute.
  if (_playTimer.isActive()) {
    // At speed 4 a step is 250 ms: a wait of 100 still takes 250, a wait of 2000 takes 2000, and
    // one of 90000 is cut to 60000.
    const int step = 1000 / _speed->value();
    _playTimer.start(action.kind == hxdemo::ActionKind::Wait
                         ? std::max(step, static_cast<int>(std::min(action.a, 60000.0)))
                         : step);
  }
}

// Also called when nothing plays, before a restart or on closing; it then just resets the state. A
// scenario that ran to its end has `_next` at its size, so it is not reported as stopped.
void MainWindow::StopPlaying() {
  const bool wasPlaying = _playTimer.isActive();
  _playTimer.stop();
  _stopAction->setEnabled(false);
  _view->SetInteractive(true);
  if (wasPlaying && _next < _playing.actions.size()) {
    PrintLine(stdout, "hxnmrl_viewer: stopped " + _playing.name + " after " +
                          std::to_string(_next) + " actions");
  }
  _playing = hxdemo::Scenario{};
  _next = 0;
  // Works only after SetInteractive(true) above, since SyncViewport returns while the view is not
  // interactive.
  if (wasPlaying && !_finished) SyncViewport();  // the viewport follows the window again
}

void MainWindow::ToggleRecording() {
  if (_recording) {
    StopRecording();
    return;
  }
  const QString path = QFileDialog::getSaveFileName(
      this, tr("Record scenario"), Folder("record") + "/session.scn", tr("Scenarios (*.scn)"));
  if (path.isEmpty()) return;
  RememberFolder("record", path);
  StartRecording(path);
}

bool MainWindow::StartRecording(const QString& path) {
  StopPlaying();
  // Read before Restart, which sets `_modelPath` back to the built-in model.
  const std::string model = _modelPath;
  // A recording starts from a fresh session, so that replaying it starts where it did.
  if (!Restart()) return false;
  // Switched on after the restart and before the model is opened, so that opening it and setting
  // the viewport become the first recorded actions.
  _recording = true;
  _recordPath = path;
  _recorded.clear();
  _recordAction->setText(tr("Stop &recording"));
  PrintLine(stdout, "hxnmrl_viewer: recording into " + path.toStdString());
  if (model != hxdemo::kBuiltInModel) OpenModelFile(QString::fromStdString(model));
  SyncViewport();
  return true;
}

bool MainWindow::StopRecording() {
  if (!_recording) return true;
  // Recording ends whether or not the file can be written; `_recorded` keeps its lines until the
  // next recording starts.
  _recording = false;
  _recordAction->setText(tr("&Record scenario..."));
  // QSaveFile writes beside the file and renames it into place on commit: a failed write
  // leaves nothing behind, and an earlier recording of that name as it was.
  QSaveFile file(_recordPath);
  bool written = file.open(QIODevice::WriteOnly);
  if (written) {
    // These are the two lines that kRecordHeaderLines counts; another header line needs that
    // constant changed too, or the actions' line numbers no longer match the file.
    QByteArray text = "# Recorded by hxnmrl_viewer on " +
                      QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + "\n" +
                      "# Replay: hxnmrl_host_example --scenario " +
                      QFileInfo(_recordPath).fileName().toUtf8() + "\n";
    for (const std::string& line : _recorded) text += QByteArray::fromStdString(line) + '\n';
    // A short write skips the commit, and QSaveFile then discards its temporary file.
    written = file.write(text) == text.size() && file.commit();
  }
  if (!written) {
    ShowError(tr("Cannot write the recording %1").arg(_recordPath));
    return false;
  }
  PrintLine(stdout, "hxnmrl_viewer: recorded " + std::to_string(_recorded.size()) +
                        " actions into " + _recordPath.toStdString());
  statusBar()->showMessage(tr("Recorded into %1").arg(_recordPath), 10000);
  return true;
}

// Renders through an action, so the picture is part of a recording, and the session chooses the
// file's name.
void MainWindow::SavePicture() {
  hxdemo::Action action;
  action.kind = hxdemo::ActionKind::Render;
  Apply(action, true);
  if (_session != nullptr && !_session->Pictures().empty()) {
    statusBar()->showMessage(
        tr("Saved %1").arg(QString::fromStdString(_session->Pictures().back().second)), 10000);
  }
}

// Draws the current view straight to a file of the person's choice. It bypasses Apply, so it is
// neither recorded nor added to the session's pictures.
void MainWindow::SavePictureAs() {
  if (_session == nullptr) return;
  const QString path = QFileDialog::getSaveFileName(
      this, tr("Save picture as"), Folder("picture") + "/view.png", tr("PNG pictures (*.png)"));
  if (path.isEmpty()) return;
  RememberFolder("picture", path);
  hxdemo::FrameInfo frame;
  // The preselected and selected elements are handed over so that the picture can show them as the
  // window does.
  frame.preselected = _session->Selection().GetPreselected();
  frame.selected = _session->Selection().GetSelected();
  const QImage picture = _session->GetRenderer().Draw(_session->Viewer(), _session->CurrentModel(),
                                                      frame, devicePixelRatioF());
  std::string error;
  if (!hxdemo::WritePng(picture, path.toStdString(), error)) {
    ShowError(QString::fromStdString(error));
  } else {
    statusBar()->showMessage(tr("Saved %1").arg(path), 10000);
  }
}

void MainWindow::SetOption(hxdemo::ActionKind kind, double value) {
  hxdemo::Action action;
  action.kind = kind;
  action.a = value;
  Apply(action, true);
  // Repeated here because Apply returns early while a scenario plays, and by then Qt has already
  // flipped the clicked action's check mark. This sets it back to what the viewer really uses.
  SyncOptionToggles();
}

void MainWindow::SyncOptionToggles() {
  if (_session == nullptr) return;
  const QOBVizViewer& viewer = _session->Viewer();
  const int mode = static_cast<int>(viewer.GetOcclusionMode());
  // The range test protects the array of four actions from a mode it has no entry for.
  if (mode >= 0 && mode < 4) _occlusionActions[mode]->setChecked(true);
  _declutterAction->setChecked(viewer.GetDeclutter());
  _indicatorsAction->setChecked(viewer.GetIndicatorMode() != QOBVizIndicatorsOff);
  _fadeAction->setChecked(viewer.GetFadeDuration() > 0.0);
  _bandAction->setChecked(viewer.GetPlacementBand() > 0.0f);
  _opaqueHitsAction->setChecked(viewer.GetOpaqueHits() > 0);
}

// The camera is computed here and sent as an action, so a recording replays the resulting view and
// not the key press.
void MainWindow::ResetView() {
  if (_session != nullptr)
    Apply(hxdemo::CameraAction(hxdemo::ResetCamera(_session->CurrentModel())), true);
}

void MainWindow::FitModel() {
  if (_session != nullptr) {
    Apply(hxdemo::CameraAction(hxdemo::FitCamera(_session->CurrentModel(), _session->Viewer())),
          true);
  }
}

// Reached when the focused child has not used the key. With the focus already in the view, Escape
// goes on to the base class.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !_view->hasFocus()) {
    _view->setFocus(Qt::ShortcutFocusReason);
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Set first, so that StopPlaying does not resize the viewport and later calls to Apply do
  // nothing while the session is being finished.
  _finished = true;
  StopPlaying();
  if (_recording) StopRecording();
  if (_session != nullptr) _session->Finish();
  WriteSettings();
  event->accept();
}

}  // namespace hxviewer
