// Shared set-up of the benchmarks.
#include "world.h"

#include <platform/command/QOBCleaner.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>

#include <cmath>
#include <cstdio>

// Sets up a viewer with a grid of push buttons whose push and click notifications end in two
// counters on one host. BenchWorld makes its viewer current first, because the buttons are
// synchronised with the current viewer as they are added. It then fills three parallel vectors, so
// index i names the same button, control and anchor. The destructor undoes this with the same
// viewer current.
BenchHost::BenchHost() : QOBCommand(nullptr, "BenchHost") {}
BenchHost::~BenchHost() = default;

HXNMrl3DImmersivePushButton* BenchHost::AddButton(const char* name, const QOBMathPoint& anchor) {
  const unsigned char yes = 1;
  auto* button = new HXNMrl3DImmersivePushButton(this, name);
  button->SetLabel(name);
  button->SetAnchorPoint(anchor, yes);
  button->SetVisibility(yes, yes);
  using Method = QOBAnalyseNotificationMethod;
  AddAnalyseNotificationCB(button, button->GetPushBActivateNotification(),
                           static_cast<Method>(&BenchHost::OnPush), nullptr);
  AddAnalyseNotificationCB(button, button->GetClickNotification(),
                           static_cast<Method>(&BenchHost::OnClick), nullptr);
  return button;
}

void BenchHost::OnPush(QOBCommand*, QOBNotification*, void*) { ++pushes; }
void BenchHost::OnClick(QOBCommand*, QOBNotification*, void*) { ++clicks; }

QOBVidCtlButton* ControlOf(HXNMrl3DImmersivePushButton* button) {
  return static_cast<QOBVidCtlButton*>(button->GetVidButton());
}

QOBMathPoint GridAnchor(int index, int count) {
  // The count must be positive, as the column count divides below. For 10 anchors: 4 columns and 3
  // rows; index 5 is row 1, column 1, whose cell centre is x = -95, y = 0.
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const int rows = (count + columns - 1) / columns;
  const int row = index / columns, column = index % columns;
  const double x = -380.0 + 760.0 * (column + 0.5) / columns;
  const double y = -280.0 + 560.0 * (row + 0.5) / rows;
  return QOBMathPoint(x, y, 0.0);
}

BenchWorld::BenchWorld(int count) {
  MakeCurrent();
  buttons.reserve(static_cast<std::size_t>(count));
  controls.reserve(static_cast<std::size_t>(count));
  anchors.reserve(static_cast<std::size_t>(count));
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "B%d", i);
    anchors.push_back(GridAnchor(i, count));
    buttons.push_back(host.AddButton(name, anchors.back()));
    controls.push_back(ControlOf(buttons.back()));
  }
}

BenchWorld::~BenchWorld() {
  // Another world may have become current since, so this one's viewer is selected again before its
  // buttons go.
  MakeCurrent();
  for (HXNMrl3DImmersivePushButton* button : buttons) button->RequestDelayedDestruction();
  QOBTransaction::End();
  // Cleared while the viewer still exists; the current viewer would otherwise be a member about to
  // be destroyed.
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
}

void BenchWorld::MakeCurrent() { QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(&viewer); }
