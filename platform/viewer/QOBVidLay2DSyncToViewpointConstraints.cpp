// Viewpoint synchronisation constraints: an anchor and a connection point, each optional.
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>

void QOBVidLay2DSyncToViewpointConstraints::SetAnchorPoint(const QOBMathPointf& anchor) {
  _anchor = anchor;
  _hasAnchor = true;
}

void QOBVidLay2DSyncToViewpointConstraints::SetConnectionPoint(const QOBMathPoint2Df& connection) {
  _connection = connection;
  _hasConnection = true;
}
