// Keyboard focus over a viewer: reading order, moves, activation, and a notification per change.
//
// A send, and the click an activation raises, run callbacks that may move, hide or free
// widgets, or delete the focus itself. Every change is complete before its notification goes
// out, and nothing touches a member after a send or a delivery.
#include <platform/command/QOBNotification.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/viewer/QOBVizFocus.h>
#include <platform/viewer/QOBVizTargets_p.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cmath>
#include <limits>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBVizFocus, QOBCommand)

using qob_viz_input::ClearWatch;
using qob_viz_input::Reachable;
using qob_viz_input::Watched;
using qob_viz_input::WatchWith;

namespace {

// A coordinate as a sort key: a NaN sorts last, so the order stays a strict weak one.
float Key(float v) { return std::isnan(v) ? std::numeric_limits<float>::infinity() : v; }

// True when a rectangle with edges (top, left) reads before one with edges (otherTop,
// otherLeft).
bool ReadsBefore(float top, float left, float otherTop, float otherLeft) {
  if (Key(top) != Key(otherTop)) return Key(top) < Key(otherTop);
  return Key(left) < Key(otherLeft);
}

bool SameEdges(float top, float left, float otherTop, float otherLeft) {
  return Key(top) == Key(otherTop) && Key(left) == Key(otherLeft);
}

}  // namespace

QOBVizFocus::QOBVizFocus(QOBCommand* father, const QOBString& name, QOBVizViewer* viewer)
    : QOBCommand(father, name),
      _viewer(viewer),
      // The platform's allocator yields null when memory runs out: without a watch nothing
      // can be focused, without the notification nothing is sent.
      _watch(new QOBVizPointerWatch),
      _changed(new QOBNotification(0)) {}

QOBVizFocus::~QOBVizFocus() {
  delete _watch;
  // Deleting a notification stops a dispatch of it that is running now.
  if (_changed != nullptr) _changed->Release();
}

std::vector<QOBVizPointerTarget> QOBVizFocus::Order(const QOBVizViewer& viewer) {
  QOB_CHECK_UI_THREAD("QOBVizFocus::Order");
  std::vector<QOBVizPointerTarget> order = QOBVizPointer::Targets(viewer);
  // Targets come in synchronisation order, which breaks ties between equal edges.
  std::stable_sort(order.begin(), order.end(),
                   [](const QOBVizPointerTarget& a, const QOBVizPointerTarget& b) {
                     return ReadsBefore(a.rect.y, a.rect.x, b.rect.y, b.rect.x);
                   });
  return order;
}

QOBVidCtlButton* QOBVizFocus::GetFocused() const {
  QOB_CHECK_UI_THREAD("QOBVizFocus::GetFocused");
  QOBVidCtlButton* control = _holding ? Watched(_watch) : nullptr;
  return _viewer != nullptr && Reachable(*_viewer, control) ? control : nullptr;
}

void QOBVizFocus::Remember(const std::vector<QOBVizPointerTarget>& order, std::size_t index) {
  const QOBVidRect& rect = order[index].rect;
  _place.top = rect.y;
  _place.left = rect.x;
  _place.tie = 0;
  for (std::size_t i = 0; i < index; ++i)
    if (SameEdges(order[i].rect.y, order[i].rect.x, rect.y, rect.x)) ++_place.tie;
}

std::size_t QOBVizFocus::Find(const std::vector<QOBVizPointerTarget>& order) {
  // Only a live control is compared: a freed one's address may belong to a new control now.
  QOBVidCtlButton* focused = GetFocused();
  if (focused == nullptr) return order.size();
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i].control == focused) {
      Remember(order, i);
      return i;
    }
  }
  return order.size();
}

std::size_t QOBVizFocus::After(const std::vector<QOBVizPointerTarget>& order) const {
  std::size_t ties = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const QOBVidRect& rect = order[i].rect;
    if (ReadsBefore(rect.y, rect.x, _place.top, _place.left)) continue;
    // Those with the same edges that came before the focused control still do.
    if (SameEdges(rect.y, rect.x, _place.top, _place.left) && ties < _place.tie) {
      ++ties;
      continue;
    }
    return i;
  }
  return order.size();
}

HRESULT QOBVizFocus::MoveTo(const std::vector<QOBVizPointerTarget>& order, std::size_t index) {
  QOBVidCtlButton* next = index < order.size() ? order[index].control : nullptr;
  if (next != nullptr) {
    if (_holding && GetFocused() == next) {
      Remember(order, index);
      return S_OK;
    }
    WatchWith(_watch, next);
    if (Watched(_watch) == next) {
      _holding = true;
      Remember(order, index);
      SendNotification(GetFather(), _changed);
      return S_OK;  // `this` may be gone now: nothing follows
    }
    // Without a registration a freed control could not be told apart: focus nothing.
  }
  if (!_holding) return next != nullptr ? E_FAIL : S_FALSE;
  ClearWatch(_watch);
  _holding = false;
  const HRESULT result = next != nullptr ? E_FAIL : S_FALSE;
  SendNotification(GetFather(), _changed);
  return result;
}

HRESULT QOBVizFocus::Next() {
  QOB_CHECK_UI_THREAD("QOBVizFocus::Next");
  if (_viewer == nullptr) return E_FAIL;
  const std::vector<QOBVizPointerTarget> order = Order(*_viewer);
  if (!_holding) return MoveTo(order, 0);
  const std::size_t at = Find(order);
  return MoveTo(order, at < order.size() ? at + 1 : After(order));
}

HRESULT QOBVizFocus::Previous() {
  QOB_CHECK_UI_THREAD("QOBVizFocus::Previous");
  if (_viewer == nullptr) return E_FAIL;
  const std::vector<QOBVizPointerTarget> order = Order(*_viewer);
  std::size_t before = order.size();  // none before the first: nothing
  if (!_holding) {
    before = order.empty() ? order.size() : order.size() - 1;
  } else {
    const std::size_t at = Find(order);
    const std::size_t after = at < order.size() ? at : After(order);
    if (after > 0) before = after - 1;
  }
  return MoveTo(order, before);
}

HRESULT QOBVizFocus::Focus(QOBVidCtlButton* control) {
  QOB_CHECK_UI_THREAD("QOBVizFocus::Focus");
  if (_viewer == nullptr || control == nullptr) return E_FAIL;
  const std::vector<QOBVizPointerTarget> order = Order(*_viewer);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i].control != control) continue;
    if (_holding && GetFocused() == control) {
      Remember(order, i);
      return S_FALSE;
    }
    return MoveTo(order, i);
  }
  return E_FAIL;
}

HRESULT QOBVizFocus::Clear() {
  QOB_CHECK_UI_THREAD("QOBVizFocus::Clear");
  if (!_holding) return S_FALSE;
  ClearWatch(_watch);
  _holding = false;
  SendNotification(GetFather(), _changed);
  return S_OK;  // `this` may be gone now: nothing follows
}

HRESULT QOBVizFocus::Activate() {
  QOB_CHECK_UI_THREAD("QOBVizFocus::Activate");
  if (_viewer == nullptr) return E_FAIL;
  const std::vector<QOBVizPointerTarget> order = Order(*_viewer);
  const std::size_t at = Find(order);
  if (at == order.size()) return S_FALSE;
  QOBVidCtlButton* control = order[at].control;
  // The click alone: it raises what a pointer's press and release over the control raise, and
  // leaves the control's pointer state and look as they are, since the pointer is not there.
  // Neither the control nor `this` is touched after it.
  control->DeliverPointerEvent(QOBVidPointerClick);
  return S_OK;
}

HRESULT QOBVizFocus::Update() {
  QOB_CHECK_UI_THREAD("QOBVizFocus::Update");
  if (_viewer == nullptr) return E_FAIL;
  if (!_holding) return S_FALSE;
  const std::vector<QOBVizPointerTarget> order = Order(*_viewer);
  const std::size_t at = Find(order);
  if (at < order.size()) return S_FALSE;
  const HRESULT moved = MoveTo(order, After(order));
  return moved == E_FAIL ? E_FAIL : S_OK;
}
