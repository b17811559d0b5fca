// Shared set-up: a host command that places push buttons in a current viewer and counts the
// push and click notifications it receives.
#pragma once

#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <platform/command/QOBCommand.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cstdint>
#include <vector>

class BenchHost : public QOBCommand {
 public:
  BenchHost();
  ~BenchHost() override;

  /// Builds a push button as a host does: label, anchor, shown and synchronised with the
  /// current viewer, push and click registered on the host.
  HXNMrl3DImmersivePushButton* AddButton(const char* name, const QOBMathPoint& anchor);
  void OnPush(QOBCommand* publisher, QOBNotification* notification, void* data);
  void OnClick(QOBCommand* publisher, QOBNotification* notification, void* data);

  std::uint64_t pushes = 0;
  std::uint64_t clicks = 0;
};

/// The control of a push button, as pointer input reaches it.
QOBVidCtlButton* ControlOf(HXNMrl3DImmersivePushButton* button);

/// Anchor `index` of `count`: a grid of points on the plane z = 0 that the default camera of an
/// 800 x 600 viewer shows entirely.
QOBMathPoint GridAnchor(int index, int count);

/// A viewer made current for its lifetime, with `count` push buttons under one host.
struct BenchWorld {
  explicit BenchWorld(int count);
  ~BenchWorld();
  BenchWorld(const BenchWorld&) = delete;
  BenchWorld& operator=(const BenchWorld&) = delete;
  void MakeCurrent();

  QOBVizViewer viewer{800, 600};
  BenchHost host;
  std::vector<HXNMrl3DImmersivePushButton*> buttons;
  std::vector<QOBVidCtlButton*> controls;
  std::vector<QOBMathPoint> anchors;
};
