// The viewer's placement options: occlusion, looks, fades, decluttering, edge indicators,
// leaders, the hidden status, and the watchers told of status changes.
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVizLayout_p.h>
#include <platform/viewer/QOBVizPlacementWatcher.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>
#include <platform/viewer/QOBVizViewer_p.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

// The delivery to the watchers in progress (one at most). The viewer's destructor marks it, so it
// stops without touching the viewer again.
struct QOBVizViewer::Impl::Telling {
  bool viewerGone;
};

namespace {
constexpr double kDepthMargin = 1e-3;  // of the eye-anchor distance: nearer hits do not hide
constexpr double kBandPixels = 2.0;    // a change of state needs clear rays this far around

bool IsDrawnAtRect(int look) { return look == QOBVizLookNormal || look == QOBVizLookDimmed; }
}  // namespace

void QOBVizViewer::Impl::Occlude(std::size_t slot) {
  Entry& entry = _slots.At(slot);
  OptionState& o = _slots.StateAt(slot);
  Stored& p = entry.placement;
  if (p.status != QOBVizPlaced || _options.occlusion == QOBVizOcclusionOff || _scene == nullptr ||
      _scene->IsEmpty()) {
    o.occlusionKnown = false;
    return;
  }
  const QOBMathPointf& a = entry.constraints.GetAnchorPoint();
  const QOBMathPoint anchor(a.x, a.y, a.z);
  const double reach = 1.0 - kDepthMargin;
  const bool central = _scene->Blocks(_eye, anchor, reach);
  bool state = central;
  if (o.occlusionKnown && central != o.occluded) {
    // Changing needs the rays around the anchor to agree: off a silhouette by the band.
    const double depth = (anchor.x - _eye.x) * _forward[0] + (anchor.y - _eye.y) * _forward[1] +
                         (anchor.z - _eye.z) * _forward[2];
    const double step = kBandPixels * depth / _focal;
    const double* axes[2] = {_right, _trueUp};
    for (const double* axis : axes) {
      for (const double sign : {1.0, -1.0}) {
        const QOBMathPoint near(anchor.x + sign * step * axis[0], anchor.y + sign * step * axis[1],
                                anchor.z + sign * step * axis[2]);
        if (_scene->Blocks(_eye, near, reach) != central) state = o.occluded;
      }
    }
  }
  o.occlusionKnown = true;
  o.occluded = state;
  if (state) p.status = QOBVizOccluded;
}

void QOBVizViewer::Impl::Dress(std::size_t slot) const {
  const Stored& p = _slots.At(slot).placement;
  OptionState& entry = _slots.StateAt(slot);
  entry.look = QOBVizLookHidden;
  entry.hittable = false;
  entry.decluttered = false;
  switch (p.status) {
    case QOBVizPlaced:
      entry.look = QOBVizLookNormal;
      entry.hittable = true;
      break;
    case QOBVizOccluded:
      if (_options.occlusion == QOBVizOcclusionHide) break;
      entry.look = QOBVizLookDimmed;
      entry.hittable = _options.occlusion == QOBVizOcclusionDim;  // the rectangle is the placed one
      break;
    case QOBVizBehindCamera:
    case QOBVizOffViewport:
      if (_options.indicators == QOBVizIndicatorsOff) break;
      entry.look = QOBVizLookIndicator;
      entry.hittable = _options.indicators == QOBVizIndicatorsHittable;
      break;
    default:
      break;
  }
}

float QOBVizViewer::Impl::WantedTop(const Entry& entry) {
  if (entry.widget == nullptr || entry.placement.status != QOBVizPlaced)
    return std::numeric_limits<float>::quiet_NaN();
  return entry.placement.anchorOnScreen.y + entry.constraints.GetConnectionPoint().y;
}

void QOBVizViewer::Impl::RememberShown(std::size_t slot) const {
  OptionState& o = _slots.StateAt(slot);
  if (o.look == QOBVizLookHidden) return;
  o.shownLook = o.look;
  o.shownSized = o.decluttered;
  o.shownRect = _slots.At(slot).placement.rect;
  o.shownAnchor = _slots.At(slot).placement.anchorOnScreen;
}

bool QOBVizViewer::Impl::IsFading() const {
  QOB_CHECK_UI_THREAD("QOBVizViewer::IsFading");
  if (!_options.FadesOn() || !_slots.StatesKept() || !(_options.time < _options.fadeEnd))
    return false;
  for (std::size_t slot = 0; slot < _slots.States().size(); ++slot) {
    if (_slots.At(slot).widget == nullptr) continue;
    const OptionState& o = _slots.StateAt(slot);
    const float opacity = _options.Opacity(o);
    if (opacity != (o.look != QOBVizLookHidden ? 1.0f : 0.0f)) return true;
  }
  return false;
}

QOBMathPoint2Df QOBVizViewer::Impl::IndicatorDirection(const QOBMathPointf& anchor) const {
  // The anchor's direction from the eye, in the camera's plane (y down).
  const double d[3] = {anchor.x - _eye.x, anchor.y - _eye.y, anchor.z - _eye.z};
  const double x = d[0] * _right[0] + d[1] * _right[1] + d[2] * _right[2];
  const double y = -(d[0] * _trueUp[0] + d[1] * _trueUp[1] + d[2] * _trueUp[2]);
  const double length = std::hypot(x, y);
  return std::isfinite(length) && length > 0.0
             ? QOBMathPoint2Df(static_cast<float>(x / length), static_cast<float>(y / length))
             : QOBMathPoint2Df(0.0f, 1.0f);
}

void QOBVizViewer::Impl::Declutter() const {
  _layoutStale = false;
  ++_passes;  // a widget withdrawn before this layout takes nothing over when added again
  // Widgets drawn at their rectangle want it where their anchor puts it; indicators want theirs
  // on the edge. The sizes are widget code, which may change the registry: each is stored only
  // when its entry is still the one it was asked of.
  std::vector<qob_viz_layout::DeclutterItem> items;
  std::vector<std::pair<const QOBVidModelWidget*, std::uint32_t>> owners;
  if (!_slots.StatesKept()) return;
  for (std::size_t slot = 0; slot < _slots.Slots(); ++slot) {
    const Entry& entry = _slots.At(slot);
    const OptionState& o = _slots.StateAt(slot);
    if (entry.widget == nullptr || (!IsDrawnAtRect(o.look) && o.look != QOBVizLookIndicator))
      continue;
    const QOBMathPoint2Df& offset = entry.constraints.GetConnectionPoint();
    const QOBMathPoint2Df& at = entry.placement.anchorOnScreen;
    items.push_back(
        {QOBVidRect{at.x + offset.x, at.y + offset.y, 0.0f, 0.0f}, slot, o.placedTop, o.wantedTop});
    owners.emplace_back(entry.widget, entry.serial);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const QOBMathPoint2Df size = owners[i].first->GetLayoutSize();
    const std::size_t* slot = _slots.Find(owners[i].first);
    if (slot == nullptr || _slots.At(*slot).serial != owners[i].second) {
      // Gone: it takes no room, and the remaining widgets are laid out without it.
      owners[i].first = nullptr;
      continue;
    }
    const Entry& entry = _slots.At(*slot);
    if (!_slots.StatesKept()) return;  // widget code switched the options off
    if (_slots.StateAt(*slot).look == QOBVizLookIndicator) {
      QOBMathPoint2Df tip;
      qob_viz_layout::PlaceIndicator(IndicatorDirection(entry.constraints.GetAnchorPoint()), size,
                                     _width, _height, items[i].rect, tip);
    } else {
      items[i].rect.width = size.x;
      items[i].rect.height = size.y;
    }
  }
  qob_viz_layout::Declutter(items, static_cast<float>(_width), static_cast<float>(_height),
                            _options.band);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (owners[i].first == nullptr) continue;
    const std::size_t* slot = _slots.Find(owners[i].first);
    if (slot == nullptr || _slots.At(*slot).serial != owners[i].second) continue;
    _slots.At(*slot).placement.rect = items[i].rect;
    OptionState& o = _slots.StateAt(*slot);
    o.placedTop = items[i].placedTop;
    o.wantedTop = items[i].wantedTop;
    o.decluttered = true;
    RememberShown(*slot);
  }
}

void QOBVizViewer::Impl::Complete(const QOBVidModelWidget* widget, QOBMathPointf anchor,
                                  QOBMathPoint2Df leaderFrom, QOBVizPlacement& p,
                                  bool sized) const {
  if (IsDrawnAtRect(p.look)) {
    if (!sized) {
      const QOBMathPoint2Df size = widget->GetLayoutSize();
      p.rect.width = size.x;
      p.rect.height = size.y;
    }
    p.hasLeader = true;
    p.leaderAnchor = leaderFrom;
    p.leaderBorder = qob_viz_layout::NearestBorderPoint(p.rect, leaderFrom);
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

void QOBVizViewer::Impl::FinishAdded(std::size_t slot) {
  if (!_slots.StatesKept()) return;
  OptionState& o = _slots.StateAt(slot);
  const std::uint8_t before = o.look;
  const float was = _options.Opacity(o);
  const bool carried = !std::isnan(o.placedTop) || o.shownLook != QOBVizLookHidden;
  o.occlusionKnown = false;
  Occlude(slot);
  Dress(slot);
  // A widget new to the viewer is shown at once; one added again at once fades on.
  if (carried) {
    _options.Fade(o, before, was);
  } else {
    o.fadeFrom = o.look != QOBVizLookHidden ? 1.0f : 0.0f;
  }
  if (!_options.declutter) RememberShown(slot);
  if (std::isnan(o.placedTop))
    o.placedTop = o.wantedTop = WantedTop(_slots.At(slot));  // the layout's memory starts here
  o.told = _slots.At(slot).placement.status;
  if (_options.declutter) _layoutStale = true;
}

bool QOBVizViewer::Impl::OptionsInUse() const { return _options.AnyOn() || !_watchers.empty(); }

void QOBVizViewer::Impl::SyncOptionState() {
  if (OptionsInUse() == _slots.StatesKept() || (_slots.StatesKept() && _telling != nullptr)) return;
  _slots.KeepStates(!_slots.StatesKept());
  if (!_slots.StatesKept()) return;
  // A fresh state, as each option and the first watcher start from: no occlusion known, the
  // layout's memory at the wanted places, the statuses as they are, the looks they give.
  for (std::size_t slot = 0; slot < _slots.Slots(); ++slot) {
    OptionState& o = _slots.StateAt(slot);
    o.placedTop = o.wantedTop = WantedTop(_slots.At(slot));
    o.told = _slots.At(slot).placement.status;
    if (_slots.At(slot).widget == nullptr) continue;
    Dress(slot);
    o.fadeFrom = o.look != QOBVizLookHidden ? 1.0f : 0.0f;
    RememberShown(slot);
  }
}

void QOBVizViewer::Impl::FinishPass() {
  // With every option off and nobody watching, the projection said it all: GetPlacement takes
  // the look from the status then.
  if (!OptionsInUse()) return;
  if (!_slots.StatesKept()) return;
  const bool told = _watchers.empty();
  for (std::size_t slot = 0; slot < _slots.Slots(); ++slot) {
    if (_slots.At(slot).widget == nullptr) continue;
    OptionState& o = _slots.StateAt(slot);
    const std::uint8_t before = o.look;
    const float was = _options.Opacity(o);
    Occlude(slot);
    Dress(slot);
    _options.Fade(o, before, was);
    if (!_options.declutter) RememberShown(slot);
    if (told) o.told = _slots.At(slot).placement.status;  // nobody to tell
  }
  _layoutStale = false;
  if (_options.declutter) Declutter();
  if (!told) TellWatchers();
}

void QOBVizViewer::Impl::TellWatchers() {
  // A pass run by a watcher while it is told leaves its changes to the running delivery, which
  // tells them after the current ones: every watcher hears each widget's changes in order.
  if (_telling != nullptr || !_slots.StatesKept()) return;
  Telling telling{false};
  _telling = &telling;
  // The slot of the entry still holding that addition of the widget, or null.
  auto current = [this](QOBVidModelWidget* widget, std::uint32_t serial) -> const std::size_t* {
    const std::size_t* slot = _slots.Find(widget);
    return slot != nullptr && _slots.At(*slot).serial == serial ? slot : nullptr;
  };
  std::vector<std::pair<QOBVidModelWidget*, std::uint32_t>> pending;
  std::vector<Watching> watchers;
  while (true) {
    pending.clear();
    for (std::size_t slot = 0; slot < _slots.Slots(); ++slot) {
      const Entry& entry = _slots.At(slot);
      if (entry.widget != nullptr && _slots.StateAt(slot).told != entry.placement.status)
        pending.emplace_back(entry.widget, entry.serial);
    }
    if (pending.empty() || _watchers.empty()) break;
    for (const auto& [widget, serial] : pending) {
      const std::size_t* slot = current(widget, serial);
      if (slot == nullptr) continue;
      const QOBVizPlacementStatus from = _slots.StateAt(*slot).told;
      const QOBVizPlacementStatus to = _slots.At(*slot).placement.status;
      if (from == to) continue;
      _slots.StateAt(*slot).told = to;
      watchers = _watchers;
      for (const Watching& watching : watchers) {
        const bool still = std::any_of(_watchers.begin(), _watchers.end(), [&](const Watching& w) {
          return w.serial == watching.serial;
        });
        if (!still) continue;
        watching.watcher->OnPlacementChanged(_q, widget, from, to);
        if (telling.viewerGone) return;
        if (current(widget, serial) == nullptr) break;  // the widget ended
      }
    }
  }
  // Whatever is left unheard (every watcher gone) is not told later.
  for (std::size_t slot = 0; slot < _slots.Slots(); ++slot)
    _slots.StateAt(slot).told = _slots.At(slot).placement.status;
  _telling = nullptr;
  SyncOptionState();  // options switched off while watchers were told
}

HRESULT QOBVizViewer::Impl::SetOcclusionMode(QOBVizOcclusionMode mode) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetOcclusionMode");
  if (mode < QOBVizOcclusionOff || mode > QOBVizOcclusionDimInert) return E_FAIL;
  if (mode == _options.occlusion) return S_FALSE;
  _options.occlusion = mode;
  SyncOptionState();
  for (OptionState& o : _slots.States()) o.occlusionKnown = false;
  PlaceAll();
  return S_OK;
}

HRESULT QOBVizViewer::Impl::SetOcclusionScene(QOBVizScene* scene) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetOcclusionScene");
  if (scene == _scene) return S_FALSE;
  if (scene != nullptr) scene->AddRef();
  QOBVizScene* old = _scene;
  _scene = scene;
  if (old != nullptr) old->Release();
  for (OptionState& o : _slots.States()) o.occlusionKnown = false;
  PlaceAll();
  return S_OK;
}

HRESULT QOBVizViewer::Impl::SetDeclutter(bool on) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetDeclutter");
  if (on == _options.declutter) return S_FALSE;
  _options.declutter = on;
  _layoutStale = false;
  SyncOptionState();
  for (std::size_t slot = 0; slot < _slots.States().size(); ++slot) {
    OptionState& o = _slots.StateAt(slot);
    o.decluttered = false;
    o.placedTop = o.wantedTop = WantedTop(_slots.At(slot));  // a fresh layout, from here
  }
  PlaceAll();
  return S_OK;
}

HRESULT QOBVizViewer::Impl::SetFadeDuration(double milliseconds) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetFadeDuration");
  if (!std::isfinite(milliseconds) || milliseconds < 0.0) return E_FAIL;
  if (milliseconds == _options.fadeMs) return S_FALSE;
  _options.fadeMs = milliseconds;
  _options.fadeEnd = _options.time;
  SyncOptionState();
  // Every fade in progress ends where it was going.
  for (OptionState& o : _slots.States()) o.fadeFrom = o.look != QOBVizLookHidden ? 1.0f : 0.0f;
  PlaceAll();
  return S_OK;
}

HRESULT QOBVizViewer::Impl::SetTime(double milliseconds) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetTime");
  if (!std::isfinite(milliseconds) || (_options.clock && milliseconds < _options.time))
    return E_FAIL;
  if (_options.clock && milliseconds == _options.time) return S_FALSE;
  const bool first = !_options.clock;
  _options.time = milliseconds;
  _options.clock = true;
  if (first) {
    _options.fadeEnd = _options.time;
    SyncOptionState();  // fades may have come into use
    for (OptionState& o : _slots.States()) o.fadeFrom = o.look != QOBVizLookHidden ? 1.0f : 0.0f;
  }
  return S_OK;
}

HRESULT QOBVizViewer::Impl::SetPlacementBand(float pixels) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetPlacementBand");
  if (!std::isfinite(pixels) || pixels < 0.0f) return E_FAIL;
  if (pixels == _options.band) return S_FALSE;
  _options.band = pixels;
  PlaceAll();
  return S_OK;
}

void QOBVizViewer::Impl::ShownChanged(QOBVidModelWidget* widget, bool shown) {
  const std::size_t* found = _slots.Find(widget);
  if (found == nullptr) return;
  const std::size_t slot = *found;
  Entry& entry = _slots.At(slot);
  if ((entry.placement.status != QOBVizHidden) == shown) return;
  entry.placement.status = shown ? QOBVizNotSynchronised : QOBVizHidden;
  PlaceSlot(slot);
  if (!_slots.StatesKept()) return;
  OptionState& o = _slots.StateAt(slot);
  const std::uint8_t before = o.look;
  const float was = _options.Opacity(o);
  o.occlusionKnown = false;
  Occlude(slot);
  Dress(slot);
  _options.Fade(o, before, was);
  if (_options.declutter) {
    _layoutStale = true;
  } else {
    RememberShown(slot);
  }
  TellWatchers();
}

HRESULT QOBVizViewer::Impl::SetIndicatorMode(QOBVizIndicatorMode mode) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetIndicatorMode");
  if (mode < QOBVizIndicatorsOff || mode > QOBVizIndicatorsHittable) return E_FAIL;
  if (mode == _options.indicators) return S_FALSE;
  _options.indicators = mode;
  SyncOptionState();
  PlaceAll();
  return S_OK;
}

HRESULT QOBVizViewer::Impl::Watch(QOBVizPlacementWatcher* watcher) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::Watch");
  if (watcher == nullptr) return E_FAIL;
  for (const Watching& w : _watchers)
    if (w.watcher == watcher) return S_FALSE;
  // Statuses are tracked for watchers only: the first one starts from the current ones.
  if (_watchers.empty()) {
    for (std::size_t slot = 0; slot < _slots.States().size(); ++slot)
      _slots.StateAt(slot).told = _slots.At(slot).placement.status;
  }
  _watchers.push_back(Watching{watcher, ++_watchSerials});
  watcher->_viewers.push_back(_q);
  SyncOptionState();
  return S_OK;
}

HRESULT QOBVizViewer::Impl::Unwatch(QOBVizPlacementWatcher* watcher) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::Unwatch");
  auto it = std::find_if(_watchers.begin(), _watchers.end(),
                         [&](const Watching& w) { return w.watcher == watcher; });
  if (watcher == nullptr || it == _watchers.end()) return S_FALSE;
  _watchers.erase(it);
  std::vector<QOBVizViewer*>& viewers = watcher->_viewers;
  viewers.erase(std::remove(viewers.begin(), viewers.end(), _q), viewers.end());
  SyncOptionState();
  return S_OK;
}

void QOBVizViewer::Impl::EndOptions() {
  if (_telling != nullptr) _telling->viewerGone = true;
  _telling = nullptr;
  while (!_watchers.empty()) Unwatch(_watchers.back().watcher);
  if (_scene != nullptr) _scene->Release();
  _scene = nullptr;
}
