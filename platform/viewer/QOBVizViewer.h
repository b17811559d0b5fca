// A 3-D viewer: a perspective camera over a viewport, and the widgets kept on its viewpoint.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBTypes.h>
#include <platform/toolkit/QOBVidWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>

#include <memory>

class QOBVidModelWidget;

/// Where a synchronised widget stands after the last placement.
enum QOBVizPlacementStatus : int {
  QOBVizPlaced = 0,           ///< on the viewport, at GetPlacement's rectangle
  QOBVizBehindCamera = 1,     ///< anchor behind the eye (or on its plane)
  QOBVizOffViewport = 2,      ///< anchor projects outside the viewport
  QOBVizNotFinite = 3,        ///< anchor or connection point has a coordinate not finite
  QOBVizNoAnchor = 4,         ///< constraints without an anchor
  QOBVizNotSynchronised = 5,  ///< this viewer does not keep the widget
  QOBVizOccluded = 6,  ///< on the viewport, but the occlusion scene hides the anchor from the eye
  /// The widget's visible flag is off (QOBVidWidget::SetVisibleFlag), whatever its anchor: not
  /// drawn, not hittable. The anchor's projection is still kept when there is one.
  QOBVizHidden = 7,
};

/// How a renderer shows a synchronised widget.
enum QOBVizLook : int {
  QOBVizLookHidden = 0,     ///< not drawn
  QOBVizLookNormal = 1,     ///< drawn at the rectangle (placed)
  QOBVizLookDimmed = 2,     ///< drawn dimmed at the rectangle (occluded, occlusion set to dim)
  QOBVizLookIndicator = 3,  ///< drawn at the rectangle on the viewport's edge, with the arrow
};

/// What a pass does with a widget whose anchor the occlusion scene hides.
enum QOBVizOcclusionMode : int {
  QOBVizOcclusionOff = 0,       ///< no rays are cast; the status is never occluded
  QOBVizOcclusionHide = 1,      ///< not drawn, not hittable
  QOBVizOcclusionDim = 2,       ///< drawn dimmed, hittable
  QOBVizOcclusionDimInert = 3,  ///< drawn dimmed, not hittable
};

/// Edge indicators for anchors off the viewport or behind the camera.
enum QOBVizIndicatorMode : int {
  QOBVizIndicatorsOff = 0,       ///< such widgets are not drawn
  QOBVizIndicatorsInert = 1,     ///< drawn on the edge, not hittable
  QOBVizIndicatorsHittable = 2,  ///< drawn on the edge, hittable
};

/// Where a synchronised widget stands and how it is shown. With every option off (occlusion,
/// decluttering, indicators and fades off; the band may be set) the status, anchor projection
/// and rectangle are those of the projection over the viewport and its band alone, or hidden
/// while the widget's visible flag is off: look is normal, opacity 1 and hittable is true
/// exactly when the status is placed.
struct QOBVizPlacement {
  QOBVizPlacementStatus status = QOBVizNotSynchronised;  ///< placed, or why not
  /// The anchor's projection, pixels (placed, occluded, hidden, or off viewport within float
  /// range).
  QOBMathPoint2Df anchorOnScreen;
  /// The widget's rectangle, pixels; valid when look is not hidden (and, as before, when placed).
  QOBVidRect rect;
  /// How a renderer draws the widget; while it fades out, the look it had before.
  QOBVizLook look = QOBVizLookHidden;
  bool hittable = false;  ///< pointer input reaches the widget's controls (never while fading out)
  /// How opaque a renderer draws the widget, in [0, 1]: 1 when shown and 0 when hidden, and in
  /// between while it fades in or out (QOBVizViewer::SetFadeDuration).
  float opacity = 0.0f;
  /// Fading out: the status no longer shows the widget, but it is drawn, with the look,
  /// rectangle and leader it last had, at a falling opacity; not hittable, and it takes no room
  /// in the layout.
  bool fadingOut = false;
  /// Normal or dimmed look: the leader runs from leaderAnchor, the anchor's projection, to
  /// leaderBorder, the point of the rectangle's border nearest to it (the same point when the
  /// projection is on the border).
  bool hasLeader = false;
  QOBMathPoint2Df leaderAnchor;  ///< the leader's end at the anchor's projection, pixels
  QOBMathPoint2Df leaderBorder;  ///< the leader's end on the widget's border, pixels
  /// Indicator look: the arrow's tip on the viewport's border, and its unit direction (y down),
  /// both along the line from the viewport's centre towards the anchor.
  QOBMathPoint2Df arrowTip;        ///< indicator look: the arrow's tip, pixels
  QOBMathPoint2Df arrowDirection;  ///< indicator look: the arrow's unit direction
};

/// The camera's axes and focal length as the viewer projects with them (QOBVizViewer::
/// GetCameraFrame): model point p, at d = p - eye, lies at depth dot(d, forward) and shows at
/// (width / 2 + focal * dot(d, right) / depth, height / 2 - focal * dot(d, up) / depth).
struct QOBVizCameraFrame {
  QOBMathPoint right;    ///< unit vector along the viewport's x axis
  QOBMathPoint up;       ///< unit vector along the viewport's upward axis, square to the view
  QOBMathPoint forward;  ///< unit vector from the eye towards the target
  double focal = 1.0;    ///< viewport pixels per unit of right or up offset at depth 1
};

class QOBVizHitMask;
class QOBVizPlacementWatcher;
class QOBVizScene;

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

  // Camera. Every change places every synchronised widget again (a placement pass).
  /// Refused (E_FAIL, nothing changes) when a value is not finite, eye equals target, up is
  /// parallel to the view direction, or the field of view is not within (0, 180) degrees.
  HRESULT SetCamera(const QOBMathPoint& eye, const QOBMathPoint& target, const QOBMathPoint& up,
                    double fieldOfViewDegrees);
  ///@{
  /// The camera as last set: eye, target, up direction, vertical field of view in degrees.
  const QOBMathPoint& GetEye() const;
  const QOBMathPoint& GetTarget() const;
  const QOBMathPoint& GetUp() const;
  double GetFieldOfView() const;
  ///@}
  /// The camera's axes and focal length for the current camera and viewport, the values
  /// Project and RayThrough work with, for a host that projects many points itself.
  QOBVizCameraFrame GetCameraFrame() const;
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
  int GetViewportWidth() const;
  int GetViewportHeight() const;
  ///@}

  ///@{
  /// Projects a model point to viewport pixels (x right, y down). False when it is not finite,
  /// not in front of the eye (depth along the view direction at most 1e-9 of the eye-target
  /// distance), or projects beyond float range; the output is then untouched.
  bool Project(const QOBMathPointf& point, QOBMathPoint2Df& out) const;
  bool Project(const QOBMathPoint& point, QOBMathPoint2Df& out) const;
  ///@}
  /// The ray from the eye through viewport point `at` (pixels, x right, y down; outside the
  /// viewport too): `origin` is the eye and `direction` a unit vector, so that Project gives
  /// `at` back for every point origin + direction * t with t > 0. False, the outputs untouched,
  /// when `at` is not finite.
  bool RayThrough(const QOBMathPoint2Df& at, QOBMathPoint& origin, QOBMathPoint& direction) const;

  // Synchronised widgets, in the order they were added.
  // Removal leaves a blank slot that is squeezed out later (when blanks outnumber live entries,
  // or on the next indexed read): adding and removing cost O(1) amortised and keep the order.
  /// Widgets this viewer keeps synchronised now.
  int GetSyncCount() const;
  /// Null out of range. O(1), except the first read after removals, which squeezes blanks out.
  QOBVidModelWidget* GetSyncWidget(int index) const;
  /// True when this viewer keeps `widget` synchronised (false for null).
  bool IsSynchronised(const QOBVidModelWidget* widget) const;
  /// The viewer that keeps `widget` synchronised (one at most), or null. O(live viewers).
  static QOBVizViewer* GetSyncViewer(const QOBVidModelWidget* widget);
  /// The constraints the widget was added with; E_FAIL when not synchronised here.
  HRESULT GetSyncConstraints(const QOBVidModelWidget* widget,
                             QOBVidLay2DSyncToViewpointConstraints& out) const;
  /// Where the widget stands now, and how it is shown. Placement projects anchors and runs no
  /// widget code, except that decluttering reads the sizes of the widgets it lays out and
  /// watchers are told after the pass. The rectangle's size is the widget's GetLayoutSize,
  /// asked here (decluttered: the size the layout used); so are an indicator's rectangle and
  /// the leader's ends.
  /// A widget whose visible flag is off has the hidden status (watchers hear the change both
  /// ways, at once).
  QOBVizPlacement GetPlacement(const QOBVidModelWidget* widget) const;

  // Placement options: occlusion, decluttering, indicators and the band are off for a new
  // viewer; fades last 150 ms and run once the host gives the time. A setter
  // that changes something answers S_OK and runs a placement pass; the same value again answers
  // S_FALSE and does nothing.
  /// Off, hide, dim or dim without input (E_FAIL for any other value). Rays are cast only when
  /// the mode is not off and a scene with triangles is set. An anchor is occluded when a
  /// triangle crosses the line from the eye to it, short of it by 1/1000 of their distance (so an
  /// anchor lying on its own surface stays visible). A change of the occlusion state (either
  /// way) happens only when the rays to the anchor and to four points 2 pixels from it (right,
  /// left, above, below, at the anchor's depth) all agree; otherwise the previous state holds, so
  /// an anchor on a silhouette does not flicker. A widget with no previous state (just onto the
  /// viewport, just added, or a new scene or mode) takes the state of the ray to its anchor.
  HRESULT SetOcclusionMode(QOBVizOcclusionMode mode);
  /// The occlusion mode set last; off at construction.
  QOBVizOcclusionMode GetOcclusionMode() const;
  /// The triangles that may hide anchors; the viewer holds a reference until another scene (or
  /// null, none) is set or it ends. Setting the scene it holds answers S_FALSE.
  HRESULT SetOcclusionScene(QOBVizScene* scene);
  /// The scene the viewer holds, or null; the caller gets no reference of its own.
  QOBVizScene* GetOcclusionScene() const;
  /// Moves apart widgets whose rectangles would overlap (normal, dimmed and indicator looks; an
  /// indicator starts from its place on the edge), each widget keeping its place: it starts
  /// inside the viewport and its band (SetPlacementBand) when it fits there, at the offset from
  /// its wanted rectangle that the last layout gave it (none when new to the layout), and keeps
  /// that offset while it fits there without overlap. Taken from the top (by the middle of their
  /// height), each is pushed down, as little as it takes, below the widgets above it that share
  /// columns with it, and to their shoulders (beside one, to its bottom edge less 3 pixels per
  /// pixel of gap), so that a widget sliding in sideways pushes gradually; a widget above another
  /// in a column stays above it until their places cross. A column pushed past the band's bottom
  /// edge is then lifted into the room above it, with the same shoulders upwards; one too tall is
  /// left hanging below. A widget moves only when pushed or lifted: room left by a neighbour that
  /// moved away, shrank or was removed stays free. Ties go by top edge, left edge, size and
  /// synchronisation order.
  ///
  /// The layout's memory starts where a widget is added (a widget withdrawn and added again at
  /// once, as a refresh does, keeps it), and again for every widget when decluttering is
  /// switched on. The sizes are read during the pass; after an addition or removal, at the next
  /// GetPlacement. A size change shows at the next pass. The result is deterministic: the same
  /// sequence of calls gives the same rectangles; it depends on the widgets' constraints and
  /// sizes and on the camera's path since they were added, not on the order of the calls that
  /// added them; its cost is O(n log n).
  HRESULT SetDeclutter(bool on);
  /// Whether decluttering is on; off at construction.
  bool GetDeclutter() const;
  /// Off, inert or hittable (E_FAIL for any other value). A widget whose anchor is off the
  /// viewport or behind the camera keeps that status and is drawn with the indicator look: its
  /// rectangle (its own size) lies inside the viewport, 16 pixels from the edge where it can, on
  /// the line from the viewport's centre in the anchor's direction; the arrow's tip is where
  /// that line leaves the viewport. The direction is the anchor's, seen from the eye in the
  /// camera's plane; an anchor exactly behind the eye or on the eye points down. With
  /// decluttering on, indicators are moved apart with the other widgets (SetDeclutter), and the
  /// tip is where the line from the moved rectangle's centre in that direction leaves the
  /// viewport, so that each arrow stays beside its own rectangle.
  HRESULT SetIndicatorMode(QOBVizIndicatorMode mode);
  /// The indicator mode set last; off at construction.
  QOBVizIndicatorMode GetIndicatorMode() const;
  /// How long a widget takes to fade in or out, in milliseconds of the host's time (SetTime);
  /// 0 turns fades off. Negative or not finite: E_FAIL, nothing changes. A change that shows or
  /// hides a widget (placed, occluded with hide, off the viewport, behind the camera, hidden,
  /// indicators on or off) moves its opacity towards 1 or 0 by 1 per duration, from where it
  /// stands, so a fade reversed halfway turns back at once. A widget added is shown at once.
  /// Changing the duration ends every fade in progress.
  HRESULT SetFadeDuration(double milliseconds);
  /// The fade duration set last; 150 ms at construction.
  double GetFadeDuration() const;
  /// The host's time, in milliseconds: a live window passes a monotonic clock, a player its
  /// scenario time. Fades run on it: until the first call, every change is immediate. S_OK when
  /// the time moved on (the first call takes any finite value), S_FALSE for the same time,
  /// E_FAIL (nothing changes) for an earlier time or one not finite. Runs no placement pass:
  /// opacities follow the time at the next GetPlacement.
  HRESULT SetTime(double milliseconds);
  /// The time set last; 0 before the first SetTime.
  double GetTime() const;
  /// True while a widget's opacity is still between where it started and where it is going at
  /// the current time: a window repaints for fades only then. False with fades off or before
  /// the first SetTime. O(1) when nothing fades, O(n) otherwise.
  bool IsFading() const;
  /// Pixels beyond each edge of the viewport within which an anchor still counts as placed and
  /// widgets are laid out, so that widgets slide across the edge and their status changes where
  /// nobody sees them; 0 places only anchors on the viewport. Negative or not finite: E_FAIL.
  /// Indicators keep to the viewport's edge.
  HRESULT SetPlacementBand(float pixels);
  /// The band set last; 0 at construction.
  float GetPlacementBand() const;

  /// Opaque hits: with `threshold` from 1 to 255, a control whose current look has a texture
  /// takes pointer input (QOBVizPointer::HitTest, and so picking) only where the hit mask
  /// (SetHitMask) answers an alpha of at least `threshold`; 0 turns them off: whole rectangles,
  /// as for every control without a texture. Without a mask, whole rectangles (the threshold is
  /// kept). Other values: E_FAIL, nothing changes; the same value again answers S_FALSE. Runs no
  /// placement pass and tells no control: a host calls QOBVizPointer::Update afterwards. The
  /// keyboard focus (QOBVizFocus) still reaches whole controls.
  HRESULT SetOpaqueHits(int threshold);
  /// The threshold set last; 0 (off) at construction.
  int GetOpaqueHits() const;
  /// The host's alpha of its textured controls, for opaque hits (QOBVizHitMask). The viewer
  /// holds a reference until another mask (or null, none) is set or it ends; setting the mask it
  /// holds answers S_FALSE, and a mask that takes no more references (QOBBaseUnknown::AddRef)
  /// E_FAIL, nothing changing. Like SetOpaqueHits, runs no pass.
  HRESULT SetHitMask(QOBVizHitMask* mask);
  /// The mask the viewer holds, or null; the caller gets no reference of its own.
  QOBVizHitMask* GetHitMask() const;

  /// Tells `watcher` of status changes from the next pass on (QOBVizPlacementWatcher). S_OK;
  /// S_FALSE when it already watches; E_FAIL for null.
  HRESULT Watch(QOBVizPlacementWatcher* watcher);
  /// S_OK when it watched; S_FALSE otherwise (null included). Safe while watchers are told.
  HRESULT Unwatch(QOBVizPlacementWatcher* watcher);
  /// How many watchers are watching this viewer now.
  int GetWatcherCount() const;

 private:
  friend HRESULT QOBVidAddWidgetSyncWithViewpoint(QOBVidModelWidget*,
                                                  const QOBVidLay2DSyncToViewpointConstraints&,
                                                  QOBVizViewer*);
  friend HRESULT QOBVidRemoveWidgetSyncWithViewpoint(QOBVidModelWidget*,
                                                     const QOBVidLay2DSyncToViewpointConstraints&,
                                                     QOBVizViewer*);
  class Impl;  // QOBVizViewer_p.h
  std::unique_ptr<Impl> _d;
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
