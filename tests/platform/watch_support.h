// Helpers of the placement tests: constraints with an anchor, and a watcher that records what
// it is told.
#pragma once

#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizPlacementWatcher.h>
#include <platform/viewer/QOBVizViewer.h>

#include <functional>
#include <string>
#include <vector>

namespace qob_test {

/// Constraints with the anchor (x, y, z) and no connection point.
inline QOBVidLay2DSyncToViewpointConstraints Anchored(float x, float y, float z) {
  QOBVidLay2DSyncToViewpointConstraints c;
  c.SetAnchorPoint(QOBMathPointf(x, y, z));
  return c;
}

/// Records "widget from>to" for each change it is told of, and runs `action` after each.
class StatusRecorder : public QOBVizPlacementWatcher {
 public:
  void OnPlacementChanged(QOBVizViewer* viewer, QOBVidModelWidget* widget,
                          QOBVizPlacementStatus from, QOBVizPlacementStatus to) override {
    log.push_back(widget->GetName().ConvertToChar() + std::string(" ") + std::to_string(from) +
                  ">" + std::to_string(to));
    if (action) action(viewer, widget);
  }
  std::vector<std::string> log;
  std::function<void(QOBVizViewer*, QOBVidModelWidget*)> action;
};

}  // namespace qob_test
