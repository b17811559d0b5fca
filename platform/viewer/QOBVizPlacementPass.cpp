// The viewer's placement options: occlusion, looks, decluttering, edge indicators, leaders, and
// the watchers told of status changes.
#include <platform/internal/QOBVizLayout.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>
#include <platform/viewer/QOBVizWatcher.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

// The delivery to the watchers in progress (one at most). The viewer's destructor marks it, so it
// stops without touching the viewer again.
struct QOBVizViewer::Telling {
  bool viewerGone;
};

namespace {
constexpr double kDepthMargin = 1e-3;  // of the eye-anchor distance: nearer hits do not hide
constexpr double kBandPixels = 2.0;    // a change of state needs clear rays this far around

bool IsDrawnAtRect(int look) { return look == QOBVizLookNormal || look == QOBVizLookDimmed; }
}  // namespace

void QOBVizViewer::Occlude(Entry& entry) {
  Stored& p = entry.placement;
  if (p.status != QOBVizPlaced || _occlusionMode == QOBVizOcclusionOff || _scene == nullptr ||
      _scene->IsEmpty()) {
    entry.occlusionKnown = false;
    return;
  }
  const QOBMathPointf& a = entry.constraints.GetAnchorPoint();
  const QOBMathPoint anchor(a.x, a.y, a.z);
  const double reach = 1.0 - kDepthMargin;
  const bool central = _scene->Blocks(_eye, anchor, reach);
  bool state = central;
  if (entry.occlusionKnown && central != entry.occluded) {
    // Changing needs the rays around the anchor to agree: off a silhouette by the band.
    const double depth = (anchor.x - _eye.x) * _forward[0] + (anchor.y - _eye.y) * _forward[1] +
                         (anchor.z - _eye.z) * _forward[2];
    const double step = kBandPixels * depth / _focal;
    const double* axes[2] = {_right, _trueUp};
    for (const double* axis : axes) {
      for (const double sign : {1.0, -1.0}) {
        const QOBMathPoint near(anchor.x + sign * step * axis[0], anchor.y + sign * step * axis[1],
                                anchor.z + sign * step * axis[2]);
        if (_scene->Blocks(_eye, near, reach) != central) state = entry.occluded;
      }
    }
  }
  entry.occlusionKnown = true;
  entry.occluded = state;
  if (state) p.status = QOBVizOccluded;
}

void QOBVizViewer::Dress(Entry& entry) const {
  Stored& p = entry.placement;
  entry.look = QOBVizLookHidden;
  entry.hittable = false;
  entry.decluttered = false;
  switch (p.status) {
    case QOBVizPlaced:
      entry.look = QOBVizLookNormal;
      entry.hittable = true;
      break;
    case QOBVizOccluded:
      if (_occlusionMode == QOBVizOcclusionHide) break;
      entry.look = QOBVizLookDimmed;
      entry.hittable = _occlusionMode == QOBVizOcclusionDim;  // the rectangle is the placed one
      break;
    case QOBVizBehindCamera:
    case QOBVizOffViewport:
      if (_indicatorMode == QOBVizIndicatorsOff) break;
      entry.look = QOBVizLookIndicator;
      entry.hittable = _indicatorMode == QOBVizIndicatorsHittable;
      break;
    default:
      break;
  }
}

float QOBVizViewer::WantedTop(const Entry& entry) {
  if (entry.widget == nullptr || entry.placement.status != QOBVizPlaced)
    return std::numeric_limits<float>::quiet_NaN();
  return entry.placement.anchorOnScreen.y + entry.constraints.GetConnectionPoint().y;
}

QOBMathPoint2Df QOBVizViewer::IndicatorDirection(const QOBMathPointf& anchor) const {
  // The anchor's direction from the eye, in the camera's plane (y down).
  const double d[3] = {anchor.x - _eye.x, anchor.y - _eye.y, anchor.z - _eye.z};
  const double x = d[0] * _right[0] + d[1] * _right[1] + d[2] * _right[2];
  const double y = -(d[0] * _trueUp[0] + d[1] * _trueUp[1] + d[2] * _trueUp[2]);
  const double length = std::hypot(x, y);
  return std::isfinite(length) && length > 0.0
             ? QOBMathPoint2Df(static_cast<float>(x / length), static_cast<float>(y / length))
             : QOBMathPoint2Df(0.0f, 1.0f);
}

void QOBVizViewer::Declutter() const {
  _layoutStale = false;
  // Widgets drawn at their rectangle want it where their anchor puts it; indicators want theirs
  // on the edge. The sizes are widget code, which may change the registry: each is stored only
  // when its entry is still the one it was asked of.
  std::vector<qob_viz_layout::DeclutterItem> items;
  std::vector<std::pair<const QOBVidModelWidget*, std::uint64_t>> owners;
  for (std::size_t slot = 0; slot < _entries.size(); ++slot) {
    const Entry& entry = _entries[slot];
    if (entry.widget == nullptr ||
        (!IsDrawnAtRect(entry.look) && entry.look != QOBVizLookIndicator))
      continue;
    const QOBMathPoint2Df& offset = entry.constraints.GetConnectionPoint();
    const QOBMathPoint2Df& at = entry.placement.anchorOnScreen;
    items.push_back({QOBVidRect{at.x + offset.x, at.y + offset.y, 0.0f, 0.0f}, slot,
                     entry.stackingKey, entry.lastTop});
    owners.emplace_back(entry.widget, entry.serial);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const QOBMathPoint2Df size = owners[i].first->GetLayoutSize();
    const std::size_t* slot = FindSlot(owners[i].first);
    if (slot == nullptr || _entries[*slot].serial != owners[i].second) {
      // Gone: it takes no room, and the remaining widgets are laid out without it.
      owners[i].first = nullptr;
      continue;
    }
    const Entry& entry = _entries[*slot];
    if (entry.look == QOBVizLookIndicator) {
      QOBMathPoint2Df tip;
      qob_viz_layout::PlaceIndicator(IndicatorDirection(entry.constraints.GetAnchorPoint()), size,
                                     _width, _height, items[i].rect, tip);
    } else {
      items[i].rect.width = size.x;
      items[i].rect.height = size.y;
    }
  }
  qob_viz_layout::Declutter(items, static_cast<float>(_width), static_cast<float>(_height));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (owners[i].first == nullptr) continue;
    const std::size_t* slot = FindSlot(owners[i].first);
    if (slot == nullptr || _entries[*slot].serial != owners[i].second) continue;
    _entries[*slot].placement.rect = items[i].rect;
    _entries[*slot].stackingKey = items[i].key;
    _entries[*slot].lastTop = items[i].lastTop;
    _entries[*slot].decluttered = true;
  }
}

void QOBVizViewer::Complete(const QOBVidModelWidget* widget, QOBMathPointf anchor,
                            QOBVizPlacement& p, bool sized) const {
  if (IsDrawnAtRect(p.look)) {
    if (!sized) {
      const QOBMathPoint2Df size = widget->GetLayoutSize();
      p.rect.width = size.x;
      p.rect.height = size.y;
    }
    p.hasLeader = true;
    p.leaderAnchor = p.anchorOnScreen;
    p.leaderBorder = qob_viz_layout::NearestBorderPoint(p.rect, p.anchorOnScreen);
  } else if (p.look == QOBVizLookIndicator) {
    p.arrowDirection = IndicatorDirection(anchor);
    if (sized) {
      p.arrowTip = qob_viz_layout::IndicatorTip(p.rect, p.arrowDirection, _width, _height);
    } else {
      qob_viz_layout::PlaceIndicator(p.arrowDirection, widget->GetLayoutSize(), _width, _height,
                                     p.rect, p.arrowTip);
    }
  }
}

void QOBVizViewer::FinishAdded(Entry& entry) {
  entry.occlusionKnown = false;
  Occlude(entry);
  Dress(entry);
  entry.stackingKey = entry.lastTop = WantedTop(entry);  // the layout's memory starts here
  entry.told = entry.placement.status;
  if (_declutter) _layoutStale = true;
}

void QOBVizViewer::FinishPass() {
  // With every option off and nobody watching, the projection said it all: GetPlacement takes
  // the look from the status then.
  if (_occlusionMode == QOBVizOcclusionOff && _indicatorMode == QOBVizIndicatorsOff &&
      !_declutter && _watchers.empty())
    return;
  const bool told = _watchers.empty();
  for (Entry& entry : _entries) {
    if (entry.widget == nullptr) continue;
    Occlude(entry);
    Dress(entry);
    if (told) entry.told = entry.placement.status;  // nobody to tell
  }
  _layoutStale = false;
  if (_declutter) Declutter();
  if (!told) TellWatchers();
}

void QOBVizViewer::TellWatchers() {
  // A pass run by a watcher while it is told leaves its changes to the running delivery, which
  // tells them after the current ones: every watcher hears each widget's changes in order.
  if (_telling != nullptr) return;
  Telling telling{false};
  _telling = &telling;
  auto current = [this](QOBVidModelWidget* widget, std::uint64_t serial) -> Entry* {
    const std::size_t* slot = FindSlot(widget);
    return slot != nullptr && _entries[*slot].serial == serial ? &_entries[*slot] : nullptr;
  };
  std::vector<std::pair<QOBVidModelWidget*, std::uint64_t>> pending;
  std::vector<Watching> watchers;
  while (true) {
    pending.clear();
    for (const Entry& entry : _entries) {
      if (entry.widget != nullptr && entry.told != entry.placement.status)
        pending.emplace_back(entry.widget, entry.serial);
    }
    if (pending.empty() || _watchers.empty()) break;
    for (const auto& [widget, serial] : pending) {
      Entry* entry = current(widget, serial);
      if (entry == nullptr || entry->told == entry->placement.status) continue;
      const QOBVizPlacementStatus from = entry->told, to = entry->placement.status;
      entry->told = to;
      watchers = _watchers;
      for (const Watching& watching : watchers) {
        const bool still = std::any_of(_watchers.begin(), _watchers.end(), [&](const Watching& w) {
          return w.serial == watching.serial;
        });
        if (!still) continue;
        watching.watcher->OnPlacementChanged(this, widget, from, to);
        if (telling.viewerGone) return;
        if (current(widget, serial) == nullptr) break;  // the widget ended
      }
    }
  }
  // Whatever is left unheard (every watcher gone) is not told later.
  for (Entry& entry : _entries) entry.told = entry.placement.status;
  _telling = nullptr;
}

HRESULT QOBVizViewer::SetOcclusionMode(QOBVizOcclusionMode mode) {
  if (mode < QOBVizOcclusionOff || mode > QOBVizOcclusionDimInert) return E_FAIL;
  if (mode == _occlusionMode) return S_FALSE;
  _occlusionMode = mode;
  for (Entry& entry : _entries) entry.occlusionKnown = false;
  PlaceAll();
  return S_OK;
}

HRESULT QOBVizViewer::SetOcclusionScene(QOBVizScene* scene) {
  if (scene == _scene) return S_FALSE;
  if (scene != nullptr) scene->AddRef();
  QOBVizScene* old = _scene;
  _scene = scene;
  if (old != nullptr) old->Release();
  for (Entry& entry : _entries) entry.occlusionKnown = false;
  PlaceAll();
  return S_OK;
}

HRESULT QOBVizViewer::SetDeclutter(bool on) {
  if (on == _declutter) return S_FALSE;
  _declutter = on;
  _layoutStale = false;
  for (Entry& entry : _entries) {
    entry.decluttered = false;
    entry.stackingKey = entry.lastTop = WantedTop(entry);  // a fresh layout, from here
  }
  PlaceAll();
  return S_OK;
}

HRESULT QOBVizViewer::SetIndicatorMode(QOBVizIndicatorMode mode) {
  if (mode < QOBVizIndicatorsOff || mode > QOBVizIndicatorsHittable) return E_FAIL;
  if (mode == _indicatorMode) return S_FALSE;
  _indicatorMode = mode;
  PlaceAll();
  return S_OK;
}

HRESULT QOBVizViewer::Watch(QOBVizPlacementWatcher* watcher) {
  if (watcher == nullptr) return E_FAIL;
  for (const Watching& w : _watchers)
    if (w.watcher == watcher) return S_FALSE;
  // Statuses are tracked for watchers only: the first one starts from the current ones.
  if (_watchers.empty())
    for (Entry& entry : _entries) entry.told = entry.placement.status;
  _watchers.push_back(Watching{watcher, ++_watchSerials});
  watcher->_viewers.push_back(this);
  return S_OK;
}

HRESULT QOBVizViewer::Unwatch(QOBVizPlacementWatcher* watcher) {
  auto it = std::find_if(_watchers.begin(), _watchers.end(),
                         [&](const Watching& w) { return w.watcher == watcher; });
  if (watcher == nullptr || it == _watchers.end()) return S_FALSE;
  _watchers.erase(it);
  std::vector<QOBVizViewer*>& viewers = watcher->_viewers;
  viewers.erase(std::remove(viewers.begin(), viewers.end(), this), viewers.end());
  return S_OK;
}

void QOBVizViewer::EndOptions() {
  if (_telling != nullptr) _telling->viewerGone = true;
  _telling = nullptr;
  while (!_watchers.empty()) Unwatch(_watchers.back().watcher);
  if (_scene != nullptr) _scene->Release();
  _scene = nullptr;
}
