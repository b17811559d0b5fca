// How a widget is kept on a viewer's viewpoint: a 3-D anchor and an optional 2-D connection point.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/math/QOBMathPoint.h>

/// The connection point is the offset in pixels (x right, y down) from the anchor's projection
/// on the viewport to the widget's top-left corner; without one the corner is on the anchor.
class QOB_PLATFORM_EXPORT QOBVidLay2DSyncToViewpointConstraints {
 public:
  /// No anchor, no connection point.
  QOBVidLay2DSyncToViewpointConstraints() = default;

  /// Sets the model point the widget follows; any value is stored, finite or not.
  void SetAnchorPoint(const QOBMathPointf& anchor);
  /// Sets the offset from the anchor's projection; any value is stored, finite or not.
  void SetConnectionPoint(const QOBMathPoint2Df& connection);

  /// True once SetAnchorPoint was called.
  bool HasAnchorPoint() const { return _hasAnchor; }
  /// True once SetConnectionPoint was called.
  bool HasConnectionPoint() const { return _hasConnection; }
  /// (0, 0, 0) when none is set.
  const QOBMathPointf& GetAnchorPoint() const { return _anchor; }
  /// (0, 0) when none is set.
  const QOBMathPoint2Df& GetConnectionPoint() const { return _connection; }

 private:
  QOBMathPointf _anchor;
  QOBMathPoint2Df _connection;
  bool _hasAnchor = false;
  bool _hasConnection = false;
};
