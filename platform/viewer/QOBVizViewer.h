// A 3-D viewer: a perspective camera over a viewport, and the widgets kept on its viewpoint.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBTypes.h>
#include <platform/toolkit/QOBVidWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>

#include <unordered_map>
#include <vector>

class QOBVidModelWidget;

/// Where a synchronised widget stands after the last placement.
enum QOBVizPlacementStatus : int {
  QOBVizPlaced = 0,           ///< on the viewport, at GetPlacement's rectangle
  QOBVizBehindCamera = 1,     ///< anchor behind the eye (or on its plane)
  QOBVizOffViewport = 2,      ///< anchor projects outside the viewport
  QOBVizNotFinite = 3,        ///< anchor or connection point has a coordinate not finite
  QOBVizNoAnchor = 4,         ///< constraints without an anchor
  QOBVizNotSynchronised = 5,  ///< this viewer does not keep the widget
};

/// Where a synchronised widget stands on the viewport, as GetPlacement answers it.
struct QOBVizPlacement {
  QOBVizPlacementStatus status = QOBVizNotSynchronised;  ///< placed, or why not
  QOBMathPoint2Df anchorOnScreen;  ///< the anchor's projection, pixels (placed or off viewport)
  QOBVidRect rect;                 ///< the widget's rectangle, pixels (valid when placed)
};

/// A 3-D viewer: a perspective camera over a viewport, and the widgets it keeps on its
/// viewpoint, placed again after every camera change. Make one current with
/// QOBRulerDecoratedEditorVizuServices::SetCurrentViewer before showing immersive widgets.
class QOB_PLATFORM_EXPORT QOBVizViewer : public QOBBaseUnknown {
  QOB_DECLARE_CLASS(QOBVizViewer, QOBBaseUnknown)
 public:
  /// A viewport of `width` x `height` pixels (at least 1 each) looking from (0, 0, 1000) at the
  /// origin, y up, 45 degree vertical field of view.
  QOBVizViewer(int width = 800, int height = 600);
  /// Drops every synchronisation; stops being the current viewer.
  ~QOBVizViewer() override;

  // Camera. Every change places every synchronised widget again.
  /// Refused (E_FAIL, nothing changes) when a value is not finite, eye equals target, up is
  /// parallel to the view direction, or the field of view is not within (0, 180) degrees.
  HRESULT SetCamera(const QOBMathPoint& eye, const QOBMathPoint& target, const QOBMathPoint& up,
                    double fieldOfViewDegrees);
  ///@{
  /// The camera as last set: eye, target, up direction, vertical field of view in degrees.
  const QOBMathPoint& GetEye() const { return _eye; }
  const QOBMathPoint& GetTarget() const { return _target; }
  const QOBMathPoint& GetUp() const { return _up; }
  double GetFieldOfView() const { return _fovDegrees; }
  ///@}
  /// Turns the eye around the target: `yawDegrees` about the up axis, `pitchDegrees` about the
  /// camera's right axis (kept short of the poles).
  /// Positive yaw turns the eye counter-clockwise seen from above (right-hand rule about up);
  /// positive pitch raises it towards up, stopping 1 degree short of either pole.
  HRESULT Orbit(double yawDegrees, double pitchDegrees);
  /// Moves eye and target together by a viewport offset in pixels at the target's depth.
  /// The camera moves right and down by (dx, dy), so what was at the centre ends at
  /// (centre - dx, centre - dy). Not finite: E_FAIL.
  HRESULT Pan(double dxPixels, double dyPixels);
  /// Moves the eye towards the target: factor 2 halves the distance. Positive finite only.
  HRESULT Zoom(double factor);
  /// At least 1 x 1 pixel.
  HRESULT SetViewportSize(int width, int height);
  ///@{
  /// The viewport's size in pixels.
  int GetViewportWidth() const { return _width; }
  int GetViewportHeight() const { return _height; }
  ///@}

  ///@{
  /// Projects a model point to viewport pixels (x right, y down). False when it is not finite,
  /// not in front of the eye (depth along the view direction at most 1e-9 of the eye-target
  /// distance), or projects beyond float range; the output is then untouched.
  bool Project(const QOBMathPointf& point, QOBMathPoint2Df& out) const;
  bool Project(const QOBMathPoint& point, QOBMathPoint2Df& out) const;
  ///@}

  // Synchronised widgets, in the order they were added.
  // Removal leaves a blank slot that is squeezed out later (when blanks outnumber live entries,
  // or on the next indexed read): adding and removing cost O(1) amortised and keep the order.
  /// Widgets this viewer keeps synchronised now.
  int GetSyncCount() const { return static_cast<int>(_entries.size() - _blanks); }
  /// Null out of range. O(1), except the first read after removals, which squeezes blanks out.
  QOBVidModelWidget* GetSyncWidget(int index) const;
  /// True when this viewer keeps `widget` synchronised (false for null).
  bool IsSynchronised(const QOBVidModelWidget* widget) const;
  /// The viewer that keeps `widget` synchronised (one at most), or null. O(live viewers).
  static QOBVizViewer* GetSyncViewer(const QOBVidModelWidget* widget);
  /// The constraints the widget was added with; E_FAIL when not synchronised here.
  HRESULT GetSyncConstraints(const QOBVidModelWidget* widget,
                             QOBVidLay2DSyncToViewpointConstraints& out) const;
  /// Where the widget stands now. Placement projects anchors only and runs no widget code; the
  /// rectangle's size is the widget's GetLayoutSize, asked here.
  QOBVizPlacement GetPlacement(const QOBVidModelWidget* widget) const;

 private:
  friend HRESULT QOBVidAddWidgetSyncWithViewpoint(QOBVidModelWidget*,
                                                  const QOBVidLay2DSyncToViewpointConstraints&,
                                                  QOBVizViewer*);
  friend HRESULT QOBVidRemoveWidgetSyncWithViewpoint(QOBVidModelWidget*,
                                                     const QOBVidLay2DSyncToViewpointConstraints&,
                                                     QOBVizViewer*);

  struct Entry {
    QOBVidModelWidget* widget;
    QOBVidLay2DSyncToViewpointConstraints constraints;
    QOBVizPlacement placement;
  };
  HRESULT Add(QOBVidModelWidget* widget, const QOBVidLay2DSyncToViewpointConstraints& c);
  HRESULT Remove(QOBVidModelWidget* widget);
  /// Checks and takes a new camera, then places every widget again; E_FAIL changes nothing.
  HRESULT Apply(const QOBMathPoint& eye, const QOBMathPoint& target, const QOBMathPoint& up,
                double fieldOfViewDegrees);
  void Place(Entry& entry) const;
  void PlaceAll();
  void UpdateBasis();
  void PlaceSlot(std::size_t slot);
  /// Squeezes blank slots out and renumbers the index.
  void Compact() const;

  QOBMathPoint _eye{0.0, 0.0, 1000.0};
  QOBMathPoint _target{0.0, 0.0, 0.0};
  QOBMathPoint _up{0.0, 1.0, 0.0};
  double _fovDegrees = 45.0;
  int _width;
  int _height;
  // Camera basis, derived from the values above.
  double _right[3]{}, _trueUp[3]{}, _forward[3]{};
  double _focal = 1.0;  // pixels per unit at depth 1

  // A blank slot has a null widget. Compaction changes no observable state, hence mutable.
  mutable std::vector<Entry> _entries;
  // Widget -> slot, open addressing with linear probing (a null widget is a free bucket); a
  // power-of-two number of buckets, at most half in use. One probe in the usual case, and no
  // allocation per widget.
  struct IndexBucket {
    const QOBVidModelWidget* widget;
    std::size_t slot;
  };
  /// The widget's slot, or null when it is not here.
  std::size_t* FindSlot(const QOBVidModelWidget* widget) const;
  void InsertSlot(const QOBVidModelWidget* widget, std::size_t slot);
  void EraseSlot(const QOBVidModelWidget* widget);
  mutable std::vector<IndexBucket> _index;
  std::size_t _indexCount = 0;
  mutable std::size_t _blanks = 0;
};

/// Keeps `widget` placed by `constraints` on `viewer`'s viewpoint. A widget already kept by this
/// viewer gets the new constraints (S_FALSE); a new one answers S_OK and ends its
/// synchronisation with any other viewer: a widget is kept by one viewer at most. Null widget
/// or viewer: E_FAIL.
QOB_PLATFORM_EXPORT HRESULT QOBVidAddWidgetSyncWithViewpoint(
    QOBVidModelWidget* widget, const QOBVidLay2DSyncToViewpointConstraints& constraints,
    QOBVizViewer* viewer);
/// Ends the synchronisation of `widget` with `viewer`, whatever the constraints: S_OK when it
/// ended one, S_FALSE when there was none (null widget or viewer included).
QOB_PLATFORM_EXPORT HRESULT QOBVidRemoveWidgetSyncWithViewpoint(
    QOBVidModelWidget* widget, const QOBVidLay2DSyncToViewpointConstraints& constraints,
    QOBVizViewer* viewer);
