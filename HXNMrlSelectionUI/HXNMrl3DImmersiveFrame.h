// A grid-layout widget anchored to a 3-D point of the scene and kept on the viewer's viewpoint.
// Like every widget of this library, it is used from the user-interface thread only
// (platform/object/QOBUIThread.h).
#pragma once

#include <HXNMrlSelectionUI/HXNMrlExport.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidLayGrid.h>

#include <cstdint>

/// Keeps a requested visibility and an anchor (and optional connection point) that Refresh
/// brings to the widget and to the current viewer's viewpoint synchronisation. Born hidden.
/// Flag arguments: 0 is false, any other value true. Visibility is stored and compared exactly;
/// only exactly 1 lets the frame synchronise its position.
class HXNMRL_EXPORT HXNMrl3DImmersiveFrame : public QOBVidLayGrid {
  QOB_DECLARE_CLASS(HXNMrl3DImmersiveFrame, QOBVidLayGrid)
 public:
  /// Hidden, no anchor, no connection point; row 2 and column 1 get weight 1. Counts in _counter.
  HXNMrl3DImmersiveFrame(QOBCommand* father, const QOBString& name);
  /// Does not detach from the viewpoint synchronisation (the widget's own destructor drops it).
  ~HXNMrl3DImmersiveFrame() override;

  /// Detaches from the current viewer's synchronisation, then asks for delayed destruction.
  void RequestDelayedDestruction() override;

  /// Pushes the visibility to the widget when they differ; then, unless the position is up to
  /// date or the visibility is not exactly 1 or there is no viewer, re-registers the widget with
  /// the viewer's synchronisation (when an anchor is set) and marks the position up to date.
  virtual void Refresh();
  /// S_FALSE, with no refresh, when `visibility` is the stored value; otherwise stores it, marks
  /// the visibility not refreshed, refreshes when asked and returns S_OK.
  virtual HRESULT SetVisibility(const unsigned char& visibility, const unsigned char& refresh);
  /// Stores the point unless one is stored within the tolerance's distance threshold (a point
  /// that does not compare counts as within); the first point, or one replacing a point with a
  /// non-finite coordinate, is always stored. Storing marks the position not refreshed.
  virtual void SetAnchorPoint(const QOBMathPoint& point, const unsigned char& refresh);
  /// S_OK and the point, or E_FAIL with `point` untouched when none is set.
  virtual HRESULT GetAnchorPoint(QOBMathPoint& point);
  /// As SetAnchorPoint, for the 2-D connection point.
  virtual void SetConnectionPoint(const QOBMathPoint2Df& point, const unsigned char& refresh);
  /// S_OK and the point, or E_FAIL with `point` untouched when none is set.
  virtual HRESULT GetConnectionPoint(QOBMathPoint2Df& point);
  /// 1 when both visibility and position are refreshed, else 0.
  virtual unsigned char IsRefreshed();
  virtual unsigned char IsVisibilityRefreshed();
  virtual unsigned char IsPositionRefreshed();
  /// The stored visibility byte, unchanged.
  virtual unsigned char GetVisibility();

  /// Detaches from the current viewer's synchronisation without ending the frame; the
  /// position stays marked refreshed.
  void CleanDependencies();

 protected:
  /// Frames ever constructed in this process (buttons included); never lowered, except that
  /// after 2^31 - 1 it wraps to -2^31 (well defined, no overflow).
  static std::int32_t _counter;

 private:
  QOBMathPoint _anchorPoint;
  unsigned char _anchorPointSet;
  unsigned char _connectionPointSet;
  QOBMathPoint2Df _connectionPoint;
  unsigned char _visibility;
  unsigned char _visibilityRefreshed;
  unsigned char _positionRefreshed;
};
