// Immersive frame: visibility and position bookkeeping, viewpoint synchronisation.
#include <HXNMrlSelectionUI/HXNMrl3DImmersiveFrame.h>
#include <platform/math/QOBTolerance.h>
#include <platform/object/QOBMetaClass.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizViewer.h>

QOB_IMPLEMENT_CLASS(HXNMrl3DImmersiveFrame, QOBVidLayGrid, HXNMRL_MODULE_NAME)

std::int32_t HXNMrl3DImmersiveFrame::_counter = 0;

namespace {
// Whether a point setter stores `point`: always when none is stored yet, or when the stored
// point has a coordinate that is not finite (it compares with nothing, and must not pin the
// frame forever); otherwise only when the distance is strictly above the tolerance's threshold,
// so an equal distance, a smaller one, or one that does not compare changes nothing. Every
// call makes its own tolerance; the threshold is read only when a distance is compared.
template <typename Point>
bool IsNewPoint(unsigned char isSet, const Point& stored, const Point& point) {
  const QOBTolerance tolerance;
  if (isSet != 1 || !stored.IsFinite()) return true;
  const double threshold = tolerance.GetDistanceThreshold();
  const double distance = static_cast<double>(stored.DistanceTo(point));
  return distance > threshold;
}
}  // namespace

HXNMrl3DImmersiveFrame::HXNMrl3DImmersiveFrame(QOBCommand* father, const QOBString& name)
    : QOBVidLayGrid(father, name),
      _anchorPoint(0.0, 0.0, 0.0),
      _anchorPointSet(0),
      _connectionPointSet(0),
      _connectionPoint(0.0f, 0.0f),
      _visibility(0),
      _visibilityRefreshed(0),
      _positionRefreshed(0) {
  SetRowWeight(2, 1.0f);
  SetColumnWeight(1, 1.0f);
  SetVisibleFlag(0);
  // Wraps from the largest value to the smallest instead of overflowing.
  _counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(_counter) + 1U);
}

HXNMrl3DImmersiveFrame::~HXNMrl3DImmersiveFrame() = default;

void HXNMrl3DImmersiveFrame::Refresh() {
  if (IsVisibilityRefreshed() == 0 && _visibility != GetVisibleFlag()) {
    SetVisibleFlag(_visibility);
    _visibilityRefreshed = 1;
  }

  if (IsPositionRefreshed() != 0) return;
  if (_visibility != 1) return;
  QOBVizViewer* viewer = QOBRulerDecoratedEditorVizuServices::GetVizViewer();
  if (viewer == nullptr) return;

  QOBVidLay2DSyncToViewpointConstraints constraints;
  if (_anchorPointSet == 1) {
    constraints.SetAnchorPoint(QOBMathPointf(_anchorPoint));
    if (_connectionPointSet == 1) constraints.SetConnectionPoint(_connectionPoint);
    QOBVidRemoveWidgetSyncWithViewpoint(this, constraints, viewer);
    QOBVidAddWidgetSyncWithViewpoint(this, constraints, viewer);
  }
  _positionRefreshed = 1;
}

HRESULT HXNMrl3DImmersiveFrame::SetVisibility(const unsigned char& visibility,
                                              const unsigned char& refresh) {
  if (visibility == _visibility) return S_FALSE;
  _visibility = visibility;
  _visibilityRefreshed = 0;
  if (refresh != 0) Refresh();
  return S_OK;
}

void HXNMrl3DImmersiveFrame::SetAnchorPoint(const QOBMathPoint& point,
                                            const unsigned char& refresh) {
  if (!IsNewPoint(_anchorPointSet, _anchorPoint, point)) return;
  _anchorPoint.x = point.x;
  _anchorPoint.y = point.y;
  _anchorPoint.z = point.z;
  _anchorPointSet = 1;
  _positionRefreshed = 0;
  if (refresh != 0) Refresh();
}

HRESULT HXNMrl3DImmersiveFrame::GetAnchorPoint(QOBMathPoint& point) {
  if (_anchorPointSet == 0) return E_FAIL;
  point = _anchorPoint;
  return S_OK;
}

void HXNMrl3DImmersiveFrame::SetConnectionPoint(const QOBMathPoint2Df& point,
                                                const unsigned char& refresh) {
  if (!IsNewPoint(_connectionPointSet, _connectionPoint, point)) return;
  _connectionPoint.x = point.x;
  _connectionPoint.y = point.y;
  _connectionPointSet = 1;
  _positionRefreshed = 0;
  if (refresh != 0) Refresh();
}

HRESULT HXNMrl3DImmersiveFrame::GetConnectionPoint(QOBMathPoint2Df& point) {
  if (_connectionPointSet == 0) return E_FAIL;
  point = _connectionPoint;
  return S_OK;
}

unsigned char HXNMrl3DImmersiveFrame::IsRefreshed() {
  return (_visibilityRefreshed != 0 && _positionRefreshed != 0) ? 1 : 0;
}

unsigned char HXNMrl3DImmersiveFrame::IsVisibilityRefreshed() { return _visibilityRefreshed; }

unsigned char HXNMrl3DImmersiveFrame::IsPositionRefreshed() { return _positionRefreshed; }

unsigned char HXNMrl3DImmersiveFrame::GetVisibility() { return _visibility; }

namespace {
// Ends the frame's synchronisation with the current viewer, asked anew; the removal accepts a
// null viewer and a frame that was never added.
void DetachFromViewpoint(HXNMrl3DImmersiveFrame* frame) {
  QOBVizViewer* viewer = QOBRulerDecoratedEditorVizuServices::GetVizViewer();
  const QOBVidLay2DSyncToViewpointConstraints constraints;
  QOBVidRemoveWidgetSyncWithViewpoint(frame, constraints, viewer);
}
}  // namespace

void HXNMrl3DImmersiveFrame::RequestDelayedDestruction() {
  DetachFromViewpoint(this);
  QOBVidWidget::RequestDelayedDestruction();
}

void HXNMrl3DImmersiveFrame::CleanDependencies() { DetachFromViewpoint(this); }
