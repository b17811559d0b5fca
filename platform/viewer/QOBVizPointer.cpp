// Pointer input over a viewer: hit-testing, hover tracking, capture, and delivery to controls.
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/toolkit/QOBVidLayGrid.h>
#include <platform/viewer/QOBVizHitMask.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizTargets_p.h>
#include <platform/viewer/QOBVizViewer.h>

namespace {

using qob_viz_input::ClearWatch;
using qob_viz_input::Reachable;
using qob_viz_input::Watched;
using qob_viz_input::WatchWith;

// The far edges are exclusive so that neighbours sharing an edge never both hold a point: a
// rectangle with x 10 and width 20 holds 10 up to, but not including, 30. A zero width or height
// holds nothing.
bool Contains(const QOBVidRect& r, const QOBMathPoint2Df& at) {
  return at.x >= r.x && at.x < r.x + r.width && at.y >= r.y && at.y < r.y + r.height;
}

// With opaque hits on (`threshold` above 0) and a mask, a control whose current look has a
// texture holds `at` only where the mask's alpha reaches the threshold. Asks nothing else and
// allocates nothing: this runs on every pointer move.
bool Holds(const QOBVizPointerTarget& target, const QOBMathPoint2Df& at, QOBVizHitMask* mask,
           int threshold) {
  if (!Contains(target.rect, at)) return false;
  if (mask == nullptr || threshold <= 0) return true;
  // One state picks both the look and the mask, so the texture checked here and the alpha read
  // below belong to the same look. With a threshold of 128, an alpha of 127 misses and 128 holds.
  const QOBVidState state = target.control->GetVisualState();
  if (target.control->GetLook(state).texture.IsEmpty()) return true;
  return mask->Alpha(*target.control, state, target.rect, at) >= threshold;
}

bool Counts(const QOBVidWidget* widget) {
  return widget != nullptr && widget->IsShown() && !widget->IsDestructionRequested();
}

// Appends the button controls that `grid` lays out in `area`, nested grids included.
void CollectControls(const QOBVidLayGrid& grid, const QOBVidRect& area, QOBVidModelWidget* owner,
                     const QOBVizPlacement& p, std::vector<QOBVizPointerTarget>& out) {
  for (int i = 0; i < grid.GetChildCount(); ++i) {
    QOBVidWidget* child = grid.GetChild(i);
    // Skipping a grid here skips all it contains, since the recursion below is never reached for
    // it.
    if (!Counts(child)) continue;
    QOBVidRect rect;
    // A child the grid gives no rectangle has no place on the viewport and is left out, along with
    // anything nested in it.
    if (!grid.ComputeChildRect(child, area, rect)) continue;
    if (child->IsAKindOf("QOBVidCtlButton") != 0) {
      out.push_back({owner, static_cast<QOBVidCtlButton*>(child), rect, p.look, p.opacity});
    } else if (child->IsAKindOf("QOBVidLayGrid") != 0) {
      // The nested grid's own rectangle becomes the area its children are laid out in, while the
      // owner and placement stay those of the synchronised widget. Controls are appended in child
      // order, so among overlapping siblings the later one counts as higher.
      CollectControls(*static_cast<QOBVidLayGrid*>(child), rect, owner, p, out);
    }
  }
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
    // The widget's own flag is the viewer's hidden status: a hidden widget fading out is drawn.
    if (widget == nullptr || widget->IsDestructionRequested() ||
        widget->IsAKindOf("QOBVidLayGrid") == 0)
      continue;
    const QOBVizPlacement placement = viewer.GetPlacement(widget);
    if (!keep(placement)) continue;
    CollectControls(*static_cast<QOBVidLayGrid*>(widget), placement.rect, widget, placement, out);
  }
  return out;
}

}  // namespace

std::vector<QOBVizPointerTarget> QOBVizPointer::Targets(const QOBVizViewer& viewer) {
  QOB_CHECK_UI_THREAD("QOBVizPointer::Targets");
  return Collect(viewer, [](const QOBVizPlacement& p) { return p.hittable; });
}

std::vector<QOBVizPointerTarget> QOBVizPointer::Shown(const QOBVizViewer& viewer) {
  QOB_CHECK_UI_THREAD("QOBVizPointer::Shown");
  return Collect(viewer, [](const QOBVizPlacement& p) { return p.look != QOBVizLookHidden; });
}

QOBVidCtlButton* QOBVizPointer::HitTest(const QOBVizViewer& viewer, const QOBMathPoint2Df& at) {
  QOB_CHECK_UI_THREAD("QOBVizPointer::HitTest");
  if (!at.IsFinite()) return nullptr;
  const std::vector<QOBVizPointerTarget> targets = Targets(viewer);
  QOBVizHitMask* mask = viewer.GetHitMask();
  const int threshold = viewer.GetOpaqueHits();
  // Targets are bottom first, so the scan runs backwards and the first control that holds the
  // point is the topmost.
  for (auto it = targets.rbegin(); it != targets.rend(); ++it)
    if (Holds(*it, at, mask, threshold)) return it->control;
  return nullptr;
}

QOBVidCtlButton* QOBVizPointer::GetHovered() const {
  QOB_CHECK_UI_THREAD("QOBVizPointer::GetHovered");
  QOBVidCtlButton* control = Watched(_hovered);
  // The watch may still hold a control that is no longer reachable. Such a control is reported as
  // null, but the watch itself is not cleared here.
  return _viewer != nullptr && Reachable(*_viewer, control) ? control : nullptr;
}

QOBVidCtlButton* QOBVizPointer::GetPressed() const {
  QOB_CHECK_UI_THREAD("QOBVizPointer::GetPressed");
  QOBVidCtlButton* control = Watched(_pressed);
  return _viewer != nullptr && Reachable(*_viewer, control) ? control : nullptr;
}

void QOBVizPointer::Track(bool moved) {
  QOB_CHECK_UI_THREAD("QOBVizPointer::Update");
  if (_viewer == nullptr) return;
  // Each delivery below may change the scene; nothing found before one is used after it.
  QOBVidCtlButton* under = _inside ? HitTest(*_viewer, _position) : nullptr;
  QOBVidCtlButton* hovered = GetHovered();
  if (QOBVidCtlButton* pressed = GetPressed()) {
    // Captured: only the pressed control hears where the pointer is.
    if (under == pressed && hovered == pressed) {
      if (moved) pressed->DeliverPointerEvent(QOBVidPointerMoveOver);
    } else if (under == pressed) {
      // The watch is set before the delivery, so a callback that asks GetHovered already sees this
      // control.
      WatchWith(_hovered, pressed);
      pressed->DeliverPointerEvent(QOBVidPointerEntry);
    } else if (hovered != nullptr) {
      ClearWatch(_hovered);
      hovered->DeliverPointerEvent(QOBVidPointerLeave);
    }
    // Other controls under the pointer get no entry during capture; the Track call at the end of
    // Release catches up with them.
    return;
  }
  if (hovered != nullptr && hovered == under) {
    if (moved) hovered->DeliverPointerEvent(QOBVidPointerMoveOver);
    return;
  }
  // Clears even when hovered is null, because the watch can still hold a control GetHovered
  // filtered out. Left in place, that control would count as hovered again once reachable, without
  // a new entry.
  ClearWatch(_hovered);
  if (hovered != nullptr) {
    hovered->DeliverPointerEvent(QOBVidPointerLeave);
    // The leave callback may have destroyed or moved the control found earlier, so the hit test is
    // repeated before anything is entered.
    under = _inside ? HitTest(*_viewer, _position) : nullptr;
  }
  if (under != nullptr) {
    WatchWith(_hovered, under);
    under->DeliverPointerEvent(QOBVidPointerEntry);
  }
}

void QOBVizPointer::Move(const QOBMathPoint2Df& at) {
  QOB_CHECK_UI_THREAD("QOBVizPointer::Move");
  _position = at;
  _inside = true;
  Track(true);
}

void QOBVizPointer::Press(const QOBMathPoint2Df& at) {
  QOB_CHECK_UI_THREAD("QOBVizPointer::Press");
  // At an unchanged position Move is skipped, so no extra move-over is sent. A Click from outside
  // on an idle button, with callbacks that change nothing, delivers entry, press, then release
  // with over true.
  if (!_inside || at.x != _position.x || at.y != _position.y) Move(at);
  if (_viewer == nullptr || GetPressed() != nullptr) return;
  QOBVidCtlButton* hovered = GetHovered();
  // Entry callbacks or scene changes may have put something else under the pointer, so a press
  // needs the hovered control to still be the topmost one there.
  if (hovered == nullptr || HitTest(*_viewer, _position) != hovered) return;
  // Capture starts before the delivery: a callback that calls Press again returns early at the
  // GetPressed check.
  WatchWith(_pressed, hovered);
  hovered->DeliverPointerEvent(QOBVidPointerPress);
}

void QOBVizPointer::Release(const QOBMathPoint2Df& at) {
  QOB_CHECK_UI_THREAD("QOBVizPointer::Release");
  if (!_inside || at.x != _position.x || at.y != _position.y) Move(at);
  QOBVidCtlButton* pressed = GetPressed();
  // Cleared after the move, so capture still holds during it, and before the delivery, so a
  // release callback finds no press held and may start a new one.
  ClearWatch(_pressed);
  if (pressed != nullptr) {  // only with a viewer
    const bool over = HitTest(*_viewer, _position) == pressed;
    pressed->DeliverPointerEvent(QOBVidPointerRelease, over);
  }
  // With capture gone, this sends the leave and entry held back meanwhile. Passing false keeps a
  // control that stayed under the pointer from getting a move-over.
  Track(false);
}

void QOBVizPointer::Click(const QOBMathPoint2Df& at) {
  QOB_CHECK_UI_THREAD("QOBVizPointer::Click");
  Press(at);
  Release(at);
}

void QOBVizPointer::Update() { Track(false); }
