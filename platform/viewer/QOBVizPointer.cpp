// Pointer input over a viewer: hit-testing, hover tracking, capture, and delivery to controls.
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/toolkit/QOBVidLayGrid.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

// Watches one control without owning it. The watch keeps a single registration with the
// control as publisher; the control never sends that notification to the watch, so the
// registration only serves as a liveness flag: deleting the control drops it.
class QOBVizPointerWatch : public QOBCommand {
 public:
  QOBVizPointerWatch() : QOBCommand(nullptr, "QOBVizPointerWatch") {}

  void Watch(QOBVidCtlButton* control) {
    Clear();
    if (control == nullptr) return;
    _handle = AddAnalyseNotificationCB(
        control, control->GetMouseLeaveNotification(),
        static_cast<QOBAnalyseNotificationMethod>(&QOBVizPointerWatch::Ignore), nullptr);
    if (_handle != nullptr) _control = control;
  }
  void Clear() {
    // The watch's only registration is gone once the control was deleted. Its handle would be
    // harmless (RemoveCallback checks that the slot is in use and carries the handle's serial);
    // the count only spares the call.
    if (_handle != nullptr && GetCallbackCount() > 0) RemoveCallback(_handle);
    _handle = nullptr;
    _control = nullptr;
  }
  /// The watched control while it exists, else null.
  QOBVidCtlButton* Alive() const { return GetCallbackCount() > 0 ? _control : nullptr; }

 private:
  void Ignore(QOBCommand*, QOBNotification*, void*) {}
  QOBCallback _handle = nullptr;
  QOBVidCtlButton* _control = nullptr;
};

namespace {

// The watches come from the platform's allocator, which may yield null; a missing watch
// watches nothing.
void WatchWith(QOBVizPointerWatch* watch, QOBVidCtlButton* control) {
  if (watch != nullptr) watch->Watch(control);
}
void ClearWatch(QOBVizPointerWatch* watch) {
  if (watch != nullptr) watch->Clear();
}
QOBVidCtlButton* Watched(const QOBVizPointerWatch* watch) {
  return watch != nullptr ? watch->Alive() : nullptr;
}

bool Contains(const QOBVidRect& r, const QOBMathPoint2Df& at) {
  return at.x >= r.x && at.x < r.x + r.width && at.y >= r.y && at.y < r.y + r.height;
}

bool Counts(const QOBVidWidget* widget) {
  return widget != nullptr && widget->IsShown() && !widget->IsDestructionRequested();
}

// Appends the button controls that `grid` lays out in `area`, nested grids included.
void CollectControls(const QOBVidLayGrid& grid, const QOBVidRect& area, QOBVidModelWidget* owner,
                     QOBVizLook look, std::vector<QOBVizPointerTarget>& out) {
  for (int i = 0; i < grid.GetChildCount(); ++i) {
    QOBVidWidget* child = grid.GetChild(i);
    if (!Counts(child)) continue;
    QOBVidRect rect;
    if (!grid.ComputeChildRect(child, area, rect)) continue;
    if (child->IsAKindOf("QOBVidCtlButton") != 0) {
      out.push_back({owner, static_cast<QOBVidCtlButton*>(child), rect, look});
    } else if (child->IsAKindOf("QOBVidLayGrid") != 0) {
      CollectControls(*static_cast<QOBVidLayGrid*>(child), rect, owner, look, out);
    }
  }
}

// A live control can still take input when neither it nor a layout above it asked for delayed
// destruction and the outermost layout is synchronised in the viewer. A live widget's parent
// layout is live too: a layout being destroyed lets its children go first.
bool Reachable(const QOBVizViewer& viewer, QOBVidCtlButton* control) {
  if (control == nullptr || control->IsDestructionRequested()) return false;
  QOBVidLayCollection* layout = control->GetParentLayout();
  if (layout == nullptr) return false;
  while (true) {
    if (layout->IsDestructionRequested()) return false;
    QOBVidLayCollection* above = layout->GetParentLayout();
    if (above == nullptr) break;
    layout = above;
  }
  return viewer.IsSynchronised(layout);
}

}  // namespace

QOBVizPointer::QOBVizPointer(QOBVizViewer* viewer)
    : _viewer(viewer), _hovered(new QOBVizPointerWatch), _pressed(new QOBVizPointerWatch) {}

QOBVizPointer::~QOBVizPointer() {
  delete _hovered;
  delete _pressed;
}

namespace {

// The controls of the counted widgets whose placement passes `keep`, bottom first.
template <typename Keep>
std::vector<QOBVizPointerTarget> Collect(const QOBVizViewer& viewer, Keep keep) {
  std::vector<QOBVizPointerTarget> out;
  for (int i = 0; i < viewer.GetSyncCount(); ++i) {
    QOBVidModelWidget* widget = viewer.GetSyncWidget(i);
    if (!Counts(widget) || widget->IsAKindOf("QOBVidLayGrid") == 0) continue;
    const QOBVizPlacement placement = viewer.GetPlacement(widget);
    if (!keep(placement)) continue;
    CollectControls(*static_cast<QOBVidLayGrid*>(widget), placement.rect, widget, placement.look,
                    out);
  }
  return out;
}

}  // namespace

std::vector<QOBVizPointerTarget> QOBVizPointer::Targets(const QOBVizViewer& viewer) {
  return Collect(viewer, [](const QOBVizPlacement& p) { return p.hittable; });
}

std::vector<QOBVizPointerTarget> QOBVizPointer::Shown(const QOBVizViewer& viewer) {
  return Collect(viewer, [](const QOBVizPlacement& p) { return p.look != QOBVizLookHidden; });
}

QOBVidCtlButton* QOBVizPointer::HitTest(const QOBVizViewer& viewer, const QOBMathPoint2Df& at) {
  if (!at.IsFinite()) return nullptr;
  const std::vector<QOBVizPointerTarget> targets = Targets(viewer);
  for (auto it = targets.rbegin(); it != targets.rend(); ++it)
    if (Contains(it->rect, at)) return it->control;
  return nullptr;
}

QOBVidCtlButton* QOBVizPointer::GetHovered() const {
  QOBVidCtlButton* control = Watched(_hovered);
  return _viewer != nullptr && Reachable(*_viewer, control) ? control : nullptr;
}

QOBVidCtlButton* QOBVizPointer::GetPressed() const {
  QOBVidCtlButton* control = Watched(_pressed);
  return _viewer != nullptr && Reachable(*_viewer, control) ? control : nullptr;
}

void QOBVizPointer::Track(bool moved) {
  if (_viewer == nullptr) return;
  // Each delivery below may change the scene; nothing found before one is used after it.
  QOBVidCtlButton* under = _inside ? HitTest(*_viewer, _position) : nullptr;
  QOBVidCtlButton* hovered = GetHovered();
  if (QOBVidCtlButton* pressed = GetPressed()) {
    // Captured: only the pressed control hears where the pointer is.
    if (under == pressed && hovered == pressed) {
      if (moved) pressed->DeliverPointerEvent(QOBVidPointerMoveOver);
    } else if (under == pressed) {
      WatchWith(_hovered, pressed);
      pressed->DeliverPointerEvent(QOBVidPointerEntry);
    } else if (hovered != nullptr) {
      ClearWatch(_hovered);
      hovered->DeliverPointerEvent(QOBVidPointerLeave);
    }
    return;
  }
  if (hovered != nullptr && hovered == under) {
    if (moved) hovered->DeliverPointerEvent(QOBVidPointerMoveOver);
    return;
  }
  ClearWatch(_hovered);
  if (hovered != nullptr) {
    hovered->DeliverPointerEvent(QOBVidPointerLeave);
    under = _inside ? HitTest(*_viewer, _position) : nullptr;
  }
  if (under != nullptr) {
    WatchWith(_hovered, under);
    under->DeliverPointerEvent(QOBVidPointerEntry);
  }
}

void QOBVizPointer::Move(const QOBMathPoint2Df& at) {
  _position = at;
  _inside = true;
  Track(true);
}

void QOBVizPointer::Press(const QOBMathPoint2Df& at) {
  if (!_inside || at.x != _position.x || at.y != _position.y) Move(at);
  if (_viewer == nullptr || GetPressed() != nullptr) return;
  QOBVidCtlButton* hovered = GetHovered();
  if (hovered == nullptr || HitTest(*_viewer, _position) != hovered) return;
  WatchWith(_pressed, hovered);
  hovered->DeliverPointerEvent(QOBVidPointerPress);
}

void QOBVizPointer::Release(const QOBMathPoint2Df& at) {
  if (!_inside || at.x != _position.x || at.y != _position.y) Move(at);
  QOBVidCtlButton* pressed = GetPressed();
  ClearWatch(_pressed);
  if (pressed != nullptr) {  // only with a viewer
    const bool over = HitTest(*_viewer, _position) == pressed;
    pressed->DeliverPointerEvent(QOBVidPointerRelease, over);
  }
  Track(false);
}

void QOBVizPointer::Click(const QOBMathPoint2Df& at) {
  Press(at);
  Release(at);
}

void QOBVizPointer::Update() { Track(false); }
