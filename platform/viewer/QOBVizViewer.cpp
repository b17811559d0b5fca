// A perspective viewer and its registry of widgets kept on the viewpoint.
#include <platform/command/QOBJournalFormat_p.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/toolkit/QOBModelWidgetHook_p.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/toolkit/QOBWidgetRegister_p.h>
#include <platform/viewer/QOBVizCamera_p.h>
#include <platform/viewer/QOBVizHitMask.h>
#include <platform/viewer/QOBVizViewer.h>
#include <platform/viewer/QOBVizViewer_p.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBVizViewer, QOBBaseUnknown)

namespace {
using namespace qob_viz;  // NOLINT(google-build-using-namespace): the viewer's own mathematics

constexpr double kDepth = kNearShare;  // nearest depth in front of the eye, per unit of distance
constexpr double kPoleMargin = 1.0;    // degrees an orbit keeps from either pole

enum class Projection { kOnPlane, kNotFinite, kBehind, kOverflow };
}  // namespace

namespace {
// Live viewers, in creation order (in practice one or two). Allocated once and kept: viewers
// and widgets may end during static destruction.
std::vector<QOBVizViewer*>& Viewers() {
  static auto* viewers = new std::vector<QOBVizViewer*>;
  return *viewers;
}
}  // namespace

QOBVizViewer::QOBVizViewer(int width, int height)
    : _d(std::make_unique<Impl>(this, width, height)) {
  Viewers().push_back(this);
  qob_internal::g_modelWidgetDestroyed = [](QOBVidModelWidget* widget) {
    if (QOBVizViewer* keeper = GetSyncViewer(widget)) keeper->_d->Remove(widget);
    // A freed widget's address may come back as another widget: it takes nothing over.
    for (QOBVizViewer* viewer : Viewers()) viewer->_d->ForgetRemoved(widget);
  };
  qob_internal::g_modelWidgetShown = [](QOBVidModelWidget* widget, bool shown) {
    if (QOBVizViewer* keeper = GetSyncViewer(widget)) keeper->_d->ShownChanged(widget, shown);
    for (QOBVizViewer* viewer : Viewers()) viewer->_d->RemovedShownChanged(widget, shown);
  };
}

QOBVizViewer::~QOBVizViewer() {
#ifndef NDEBUG
  {
    // Widgets still synchronised now were forgotten by their host: the toolkit's register
    // reports them (QOBWidgetRegister_p.h).
    std::vector<QOBVidWidget*> kept;
    for (int i = 0; i < _d->GetSyncCount(); ++i) kept.push_back(_d->GetSyncWidget(i));
    qob_internal::ReportWidgetsOfEndingViewer(kept);
  }
#endif
  _d->EndOptions();
  std::vector<QOBVizViewer*>& viewers = Viewers();
  viewers.erase(std::remove(viewers.begin(), viewers.end(), this), viewers.end());
  _d->Clear();
  if (_d->_hitMask != nullptr) _d->_hitMask->Release();
  qob_viewer_internal::ForgetViewer(this);
}

QOBVizViewer::Impl::Impl(QOBVizViewer* owner, int width, int height)
    : _width(std::max(width, 1)), _height(std::max(height, 1)), _q(owner) {
  UpdateBasis();
}

void QOBVizViewer::Impl::Clear() { _slots.Clear(); }

// The public members forward to the implementation.
HRESULT QOBVizViewer::SetCamera(const QOBMathPoint& eye, const QOBMathPoint& target,
                                const QOBMathPoint& up, double fieldOfViewDegrees) {
  return _d->SetCamera(eye, target, up, fieldOfViewDegrees);
}
const QOBMathPoint& QOBVizViewer::GetEye() const { return _d->_eye; }
const QOBMathPoint& QOBVizViewer::GetTarget() const { return _d->_target; }
const QOBMathPoint& QOBVizViewer::GetUp() const { return _d->_up; }
double QOBVizViewer::GetFieldOfView() const { return _d->_fovDegrees; }
QOBVizCameraFrame QOBVizViewer::GetCameraFrame() const { return _d->GetCameraFrame(); }
HRESULT QOBVizViewer::Orbit(double yawDegrees, double pitchDegrees) {
  return _d->Orbit(yawDegrees, pitchDegrees);
}
HRESULT QOBVizViewer::Pan(double dxPixels, double dyPixels) { return _d->Pan(dxPixels, dyPixels); }
HRESULT QOBVizViewer::Zoom(double factor) { return _d->Zoom(factor); }
HRESULT QOBVizViewer::SetViewportSize(int width, int height) {
  return _d->SetViewportSize(width, height);
}
int QOBVizViewer::GetViewportWidth() const { return _d->_width; }
int QOBVizViewer::GetViewportHeight() const { return _d->_height; }
bool QOBVizViewer::Project(const QOBMathPoint& point, QOBMathPoint2Df& out) const {
  return _d->Project(point, out);
}
bool QOBVizViewer::Project(const QOBMathPointf& point, QOBMathPoint2Df& out) const {
  QOB_CHECK_UI_THREAD("QOBVizViewer::Project");
  return _d->Project(QOBMathPoint(point.x, point.y, point.z), out);
}
bool QOBVizViewer::RayThrough(const QOBMathPoint2Df& at, QOBMathPoint& origin,
                              QOBMathPoint& direction) const {
  return _d->RayThrough(at, origin, direction);
}
int QOBVizViewer::GetSyncCount() const { return _d->GetSyncCount(); }
QOBVidModelWidget* QOBVizViewer::GetSyncWidget(int index) const { return _d->GetSyncWidget(index); }
bool QOBVizViewer::IsSynchronised(const QOBVidModelWidget* widget) const {
  return _d->IsSynchronised(widget);
}
HRESULT QOBVizViewer::GetSyncConstraints(const QOBVidModelWidget* widget,
                                         QOBVidLay2DSyncToViewpointConstraints& out) const {
  return _d->GetSyncConstraints(widget, out);
}
QOBVizPlacement QOBVizViewer::GetPlacement(const QOBVidModelWidget* widget) const {
  return _d->GetPlacement(widget);
}
HRESULT QOBVizViewer::SetOcclusionMode(QOBVizOcclusionMode mode) {
  return _d->SetOcclusionMode(mode);
}
QOBVizOcclusionMode QOBVizViewer::GetOcclusionMode() const { return _d->_options.occlusion; }
HRESULT QOBVizViewer::SetOcclusionScene(QOBVizScene* scene) { return _d->SetOcclusionScene(scene); }
QOBVizScene* QOBVizViewer::GetOcclusionScene() const { return _d->_scene; }
HRESULT QOBVizViewer::SetDeclutter(bool on) { return _d->SetDeclutter(on); }
bool QOBVizViewer::GetDeclutter() const { return _d->_options.declutter; }
HRESULT QOBVizViewer::SetIndicatorMode(QOBVizIndicatorMode mode) {
  return _d->SetIndicatorMode(mode);
}
QOBVizIndicatorMode QOBVizViewer::GetIndicatorMode() const { return _d->_options.indicators; }
HRESULT QOBVizViewer::SetFadeDuration(double milliseconds) {
  return _d->SetFadeDuration(milliseconds);
}
double QOBVizViewer::GetFadeDuration() const { return _d->_options.fadeMs; }
HRESULT QOBVizViewer::SetTime(double milliseconds) { return _d->SetTime(milliseconds); }
double QOBVizViewer::GetTime() const { return _d->_options.time; }
bool QOBVizViewer::IsFading() const { return _d->IsFading(); }
HRESULT QOBVizViewer::SetPlacementBand(float pixels) { return _d->SetPlacementBand(pixels); }
float QOBVizViewer::GetPlacementBand() const { return _d->_options.band; }
HRESULT QOBVizViewer::Watch(QOBVizPlacementWatcher* watcher) { return _d->Watch(watcher); }
HRESULT QOBVizViewer::Unwatch(QOBVizPlacementWatcher* watcher) { return _d->Unwatch(watcher); }
int QOBVizViewer::GetWatcherCount() const { return static_cast<int>(_d->_watchers.size()); }

// Opaque hits: read by QOBVizPointer::HitTest; no pass depends on them.
HRESULT QOBVizViewer::SetOpaqueHits(int threshold) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetOpaqueHits");
  if (threshold < 0 || threshold > 255) return E_FAIL;
  if (threshold == _d->_opaqueHits) return S_FALSE;
  _d->_opaqueHits = threshold;
  return S_OK;
}
int QOBVizViewer::GetOpaqueHits() const { return _d->_opaqueHits; }
HRESULT QOBVizViewer::SetHitMask(QOBVizHitMask* mask) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetHitMask");
  if (mask == _d->_hitMask) return S_FALSE;
  if (mask != nullptr && mask->AddRef() == 0) return E_FAIL;  // its count is at the largest
  QOBVizHitMask* old = _d->_hitMask;
  _d->_hitMask = mask;
  if (old != nullptr) old->Release();
  return S_OK;
}
QOBVizHitMask* QOBVizViewer::GetHitMask() const { return _d->_hitMask; }

void QOBVizViewer::Impl::UpdateBasis() {
  _distance = Length(From(_target) - From(_eye));
  Basis basis{};
  if (!MakeBasis(_eye, _target, _up, _fovDegrees, basis)) return;  // the values were checked
  const V3* parts[3] = {&basis.right, &basis.up, &basis.forward};
  double* into[3] = {_right, _trueUp, _forward};
  for (int i = 0; i < 3; ++i) {
    into[i][0] = parts[i]->x;
    into[i][1] = parts[i]->y;
    into[i][2] = parts[i]->z;
  }
  _focal = FocalLength(_height, _fovDegrees);
}

HRESULT QOBVizViewer::Impl::Apply(const QOBMathPoint& eye, const QOBMathPoint& target,
                                  const QOBMathPoint& up, double fieldOfViewDegrees) {
  Basis basis{};
  if (!MakeBasis(eye, target, up, fieldOfViewDegrees, basis)) return E_FAIL;
  _eye = eye;
  _target = target;
  _up = up;
  _fovDegrees = fieldOfViewDegrees;
  UpdateBasis();
  PlaceAll();
  return S_OK;
}

HRESULT QOBVizViewer::Impl::SetCamera(const QOBMathPoint& eye, const QOBMathPoint& target,
                                      const QOBMathPoint& up, double fieldOfViewDegrees) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetCamera");
  return Apply(eye, target, up, fieldOfViewDegrees);
}

HRESULT QOBVizViewer::Impl::Orbit(double yawDegrees, double pitchDegrees) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::Orbit");
  if (!std::isfinite(yawDegrees) || !std::isfinite(pitchDegrees)) return E_FAIL;
  const V3 target = From(_target);
  const V3 offset = From(_eye) - target;
  const double distance = Length(offset);
  const V3 up = From(_up) * (1.0 / Length(From(_up)));
  const V3 toEye = offset * (1.0 / distance);

  // Polar angle from up, and the horizontal direction of the eye.
  const double cosine = std::clamp(Dot(toEye, up), -1.0, 1.0);
  const double theta = std::acos(cosine) * 180.0 / std::numbers::pi;
  V3 horizontal = toEye - up * cosine;
  const double horizontalLength = Length(horizontal);
  if (!(horizontalLength > 0.0)) return E_FAIL;
  horizontal = horizontal * (1.0 / horizontalLength);

  const double yaw = Radians(yawDegrees);
  horizontal = horizontal * std::cos(yaw) + Cross(up, horizontal) * std::sin(yaw);
  // Raising lowers theta. Never past the margin, but a camera already inside it is not pushed.
  double turned = theta - pitchDegrees;
  if (pitchDegrees > 0.0) turned = std::max(turned, std::min(theta, kPoleMargin));
  if (pitchDegrees < 0.0) turned = std::min(turned, std::max(theta, 180.0 - kPoleMargin));
  const double polar = Radians(turned);
  const V3 eye = target + (up * std::cos(polar) + horizontal * std::sin(polar)) * distance;

  return Apply(To(eye), _target, _up, _fovDegrees);
}

HRESULT QOBVizViewer::Impl::Pan(double dxPixels, double dyPixels) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::Pan");
  if (!std::isfinite(dxPixels) || !std::isfinite(dyPixels)) return E_FAIL;
  const double perPixel = Length(From(_target) - From(_eye)) / _focal;
  const V3 move = From(_right) * (dxPixels * perPixel) - From(_trueUp) * (dyPixels * perPixel);
  return Apply(To(From(_eye) + move), To(From(_target) + move), _up, _fovDegrees);
}

HRESULT QOBVizViewer::Impl::Zoom(double factor) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::Zoom");
  if (!std::isfinite(factor) || !(factor > 0.0)) return E_FAIL;
  return Apply(To(From(_target) + (From(_eye) - From(_target)) * (1.0 / factor)), _target, _up,
               _fovDegrees);
}

HRESULT QOBVizViewer::Impl::SetViewportSize(int width, int height) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::SetViewportSize");
  if (width < 1 || height < 1) return E_FAIL;
  _width = width;
  _height = height;
  UpdateBasis();
  PlaceAll();
  return S_OK;
}

namespace {
// Projection through a camera basis; `out` is written only for kOnPlane.
struct Camera {
  V3 eye, right, up, forward;
  double distance, focal;
  int width, height;
  float band;  // pixels beyond each edge that still count as placed
};
Projection ProjectWith(const Camera& camera, const QOBMathPoint& point, QOBMathPoint2Df& out) {
  if (!Finite(From(point))) return Projection::kNotFinite;
  const V3 d = From(point) - camera.eye;
  const double depth = Dot(d, camera.forward);
  const double x = Dot(d, camera.right), y = Dot(d, camera.up);
  if (!std::isfinite(depth) || !std::isfinite(x) || !std::isfinite(y)) return Projection::kOverflow;
  if (!(depth > kDepth * camera.distance)) return Projection::kBehind;
  const double sx = camera.width / 2.0 + camera.focal * x / depth;
  const double sy = camera.height / 2.0 - camera.focal * y / depth;
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  if (!(std::fabs(sx) <= kFloatMax) || !(std::fabs(sy) <= kFloatMax)) return Projection::kOverflow;
  out = QOBMathPoint2Df(static_cast<float>(sx), static_cast<float>(sy));
  return Projection::kOnPlane;
}

// `distance` is the eye's from the target, kept with the basis so that no placement takes a root.
Camera MakeCamera(const QOBMathPoint& eye, double distance, const double right[3],
                  const double up[3], const double forward[3], double focal, int width, int height,
                  float band = 0.0f) {
  return Camera{From(eye), From(right), From(up), From(forward), distance,
                focal,     width,       height,   band};
}

bool Finite(const QOBMathPointf& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
bool Finite(const QOBMathPoint2Df& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
}  // namespace

bool QOBVizViewer::Impl::Project(const QOBMathPoint& point, QOBMathPoint2Df& out) const {
  QOB_CHECK_UI_THREAD("QOBVizViewer::Project");
  const Camera camera =
      MakeCamera(_eye, _distance, _right, _trueUp, _forward, _focal, _width, _height);
  return ProjectWith(camera, point, out) == Projection::kOnPlane;
}

QOBVizCameraFrame QOBVizViewer::Impl::GetCameraFrame() const {
  return QOBVizCameraFrame{To(From(_right)), To(From(_trueUp)), To(From(_forward)), _focal};
}

// The inverse of ProjectWith at depth 1, normalised.
bool QOBVizViewer::Impl::RayThrough(const QOBMathPoint2Df& at, QOBMathPoint& origin,
                                    QOBMathPoint& direction) const {
  QOB_CHECK_UI_THREAD("QOBVizViewer::RayThrough");
  if (!std::isfinite(at.x) || !std::isfinite(at.y)) return false;
  const double x = (at.x - _width / 2.0) / _focal, y = (_height / 2.0 - at.y) / _focal;
  const V3 d = From(_forward) + From(_right) * x + From(_trueUp) * y;
  origin = _eye;
  direction = To(d * (1.0 / Length(d)));
  return true;
}

namespace {
// Places one registry entry through `camera` (the viewer's entry type is deduced).
template <typename Entry>
void PlaceWith(const Camera& camera, Entry& entry) {
  decltype(entry.placement) placement;
  // Hidden holds until the toolkit says the widget is shown again; the projection goes on.
  const bool hidden = entry.placement.status == QOBVizHidden;
  const QOBVidLay2DSyncToViewpointConstraints& c = entry.constraints;
  if (!c.HasAnchorPoint()) {
    placement.status = QOBVizNoAnchor;
  } else if (!Finite(c.GetAnchorPoint()) ||
             (c.HasConnectionPoint() && !Finite(c.GetConnectionPoint()))) {
    placement.status = QOBVizNotFinite;
  } else {
    const QOBMathPointf& a = c.GetAnchorPoint();
    QOBMathPoint2Df screen;
    switch (ProjectWith(camera, QOBMathPoint(a.x, a.y, a.z), screen)) {
      case Projection::kNotFinite:
        placement.status = QOBVizNotFinite;
        break;
      case Projection::kBehind:
        placement.status = QOBVizBehindCamera;
        break;
      case Projection::kOverflow:
        placement.status = QOBVizOffViewport;
        break;
      case Projection::kOnPlane:
        placement.anchorOnScreen = screen;
        if (screen.x >= -camera.band && screen.x < static_cast<float>(camera.width) + camera.band &&
            screen.y >= -camera.band &&
            screen.y < static_cast<float>(camera.height) + camera.band) {
          // The size is the widget's, read when the placement is asked for (GetPlacement), so
          // placing runs no widget code and touches nothing but the registry.
          const QOBMathPoint2Df& offset = c.GetConnectionPoint();  // (0, 0) when none
          placement.status = QOBVizPlaced;
          placement.rect = QOBVidRect{screen.x + offset.x, screen.y + offset.y, 0.0f, 0.0f};
        } else {
          placement.status = QOBVizOffViewport;
        }
        break;
    }
  }
  if (hidden) placement.status = QOBVizHidden;
  entry.placement = placement;
}
}  // namespace

void QOBVizViewer::Impl::Place(Entry& entry) const {
  PlaceWith(MakeCamera(_eye, _distance, _right, _trueUp, _forward, _focal, _width, _height,
                       _options.band),
            entry);
}

void QOBVizViewer::Impl::PlaceSlot(std::size_t slot) { Place(_slots.At(slot)); }

void QOBVizViewer::Impl::PlaceAll() {
  // A layout still owed to additions or removals is made first, at the camera they saw, so that
  // the layout's memory follows the camera's path whenever the reads came.
  if (_options.declutter && _layoutStale) Declutter();
  // Placing runs no widget code, so the registry cannot change under this loop.
  ++_passes;
  const Camera camera = MakeCamera(_eye, _distance, _right, _trueUp, _forward, _focal, _width,
                                   _height, _options.band);
  for (Entry& entry : _slots.Entries())
    if (entry.widget != nullptr) PlaceWith(camera, entry);
  _slots.CompactIfSparse();
  FinishPass();  // options and watchers; watchers may change anything
}

HRESULT QOBVizViewer::Impl::Add(QOBVidModelWidget* widget,
                                const QOBVidLay2DSyncToViewpointConstraints& c) {
  if (const std::size_t* found = FindSlot(widget)) {
    const std::size_t slot = *found;
    _slots.At(slot).constraints = c;
    PlaceSlot(slot);
    FinishAdded(slot);
    return S_FALSE;
  }
  // One viewer per widget: a widget added here leaves the viewer that kept it so far. This one
  // does not keep it, so only the others are asked (none, for most hosts).
  for (QOBVizViewer* viewer : Viewers()) {
    if (viewer != _q && viewer->_d->FindSlot(widget) != nullptr) {
      viewer->_d->Remove(widget);
      break;
    }
  }
  // A hidden widget starts hidden; afterwards the toolkit tells the viewer of changes. The
  // widget removed last brings its status along: reading the widget's flag would cost a refresh
  // a cache line of the widget that nothing else on its path touches.
  const bool back = _removed == widget;
  Stored start;
  if (back ? _removedHidden : !widget->IsShown()) start.status = QOBVizHidden;
  // Withdrawn and added again before any pass (a refresh): it keeps its option state.
  OptionState state;
  if (back && _removedHasState && _slots.StatesKept() && _removedPass == _passes) {
    state = _removedState;
    state.occlusionKnown = false;
  }
  _removed = nullptr;
  const std::size_t slot = _slots.Add(Entry{widget, c, start, ++_serials}, state);
  PlaceSlot(slot);
  FinishAdded(slot);
  return S_OK;
}

HRESULT QOBVizViewer::Impl::Remove(QOBVidModelWidget* widget) {
  const std::size_t* found = FindSlot(widget);
  if (found == nullptr) return S_FALSE;
  const std::size_t slot = *found;
  _removed = widget;
  _removedHidden = _slots.At(slot).placement.status == QOBVizHidden;
  _removedPass = _passes;
  _removedHasState = _slots.StatesKept();
  if (_removedHasState) _removedState = _slots.StateAt(slot);
  if (_options.declutter) _layoutStale = true;
  _slots.Erase(slot);
  return S_OK;
}

QOBVidModelWidget* QOBVizViewer::Impl::GetSyncWidget(int index) const {
  QOB_CHECK_UI_THREAD("QOBVizViewer::GetSyncWidget");
  if (index < 0 || index >= GetSyncCount()) return nullptr;
  const std::size_t wanted = static_cast<std::size_t>(index);
  _slots.Compact();
  return _slots.At(wanted).widget;
}

QOBVizViewer* QOBVizViewer::GetSyncViewer(const QOBVidModelWidget* widget) {
  QOB_CHECK_UI_THREAD("QOBVizViewer::GetSyncViewer");
  if (widget == nullptr) return nullptr;
  for (QOBVizViewer* viewer : Viewers())
    if (viewer->_d->FindSlot(widget) != nullptr) return viewer;
  return nullptr;
}

bool QOBVizViewer::Impl::IsSynchronised(const QOBVidModelWidget* widget) const {
  QOB_CHECK_UI_THREAD("QOBVizViewer::IsSynchronised");
  return widget != nullptr && FindSlot(widget) != nullptr;
}

HRESULT QOBVizViewer::Impl::GetSyncConstraints(const QOBVidModelWidget* widget,
                                               QOBVidLay2DSyncToViewpointConstraints& out) const {
  QOB_CHECK_UI_THREAD("QOBVizViewer::GetSyncConstraints");
  const std::size_t* found = FindSlot(widget);
  if (found == nullptr) return E_FAIL;
  out = _slots.At(*found).constraints;
  return S_OK;
}

QOBVizPlacement QOBVizViewer::Impl::GetPlacement(const QOBVidModelWidget* widget) const {
  QOB_CHECK_UI_THREAD("QOBVizViewer::GetPlacement");
  if (_options.declutter && _layoutStale && FindSlot(widget) != nullptr) Declutter();
  const std::size_t* found = FindSlot(widget);
  if (found == nullptr) return QOBVizPlacement{};
  const Entry& entry = _slots.At(*found);
  QOBVizPlacement placement;
  placement.status = entry.placement.status;
  placement.anchorOnScreen = entry.placement.anchorOnScreen;
  placement.rect = entry.placement.rect;
  QOBMathPoint2Df leaderFrom = placement.anchorOnScreen;
  bool decluttered = false;
  if (!_options.AnyOn() || !_slots.StatesKept()) {
    // Every option off: passes leave the look to the status (see FinishPass).
    placement.look = placement.status == QOBVizPlaced ? QOBVizLookNormal : QOBVizLookHidden;
    placement.hittable = placement.status == QOBVizPlaced;
    placement.opacity = placement.hittable ? 1.0f : 0.0f;
  } else {
    const OptionState& o = _slots.StateAt(*found);
    placement.look = static_cast<QOBVizLook>(o.look);
    placement.hittable = o.hittable;
    placement.opacity = _options.Opacity(o);
    decluttered = o.decluttered;
    if (o.look == QOBVizLookHidden && placement.opacity > 0.0f && o.shownLook != QOBVizLookHidden) {
      // Fading out: drawn as it was last shown, out of reach of the pointer.
      placement.fadingOut = true;
      placement.look = static_cast<QOBVizLook>(o.shownLook);
      placement.rect = o.shownRect;
      leaderFrom = o.shownAnchor;
      decluttered = o.shownSized;
    }
  }
  // Last: the size query is widget code, which may change the registry.
  Complete(widget, entry.constraints.GetAnchorPoint(), leaderFrom, placement, decluttered);
  return placement;
}

HRESULT QOBVidAddWidgetSyncWithViewpoint(QOBVidModelWidget* widget,
                                         const QOBVidLay2DSyncToViewpointConstraints& constraints,
                                         QOBVizViewer* viewer) {
  QOB_CHECK_UI_THREAD("QOBVidAddWidgetSyncWithViewpoint");
  if (QOBCallJournal::IsRecording()) {
    std::string detail = qob_journal::Format(static_cast<const QOBCommand*>(widget), "anchor");
    const QOBMathPointf& a = constraints.GetAnchorPoint();
    const QOBMathPoint2Df& c = constraints.GetConnectionPoint();
    detail += ' ';
    detail += constraints.HasAnchorPoint() ? qob_journal::Format(a.x, a.y, a.z) : "none";
    detail += " connection ";
    detail += constraints.HasConnectionPoint() ? qob_journal::Format(c.x, c.y) : "none";
    QOBCallJournal::Record("QOBVidAddWidgetSyncWithViewpoint", detail);
  }
  if (widget == nullptr || viewer == nullptr) return E_FAIL;
  return viewer->_d->Add(widget, constraints);
}

HRESULT QOBVidRemoveWidgetSyncWithViewpoint(
    QOBVidModelWidget* widget, const QOBVidLay2DSyncToViewpointConstraints& /*constraints*/,
    QOBVizViewer* viewer) {
  QOB_CHECK_UI_THREAD("QOBVidRemoveWidgetSyncWithViewpoint");
  QOB_JOURNAL_CALL("QOBVidRemoveWidgetSyncWithViewpoint", static_cast<const QOBCommand*>(widget),
                   viewer != nullptr ? "viewer" : "null");
  if (widget == nullptr || viewer == nullptr) return S_FALSE;
  return viewer->_d->Remove(widget);
}
