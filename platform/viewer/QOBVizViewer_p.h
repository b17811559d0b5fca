// The viewer's private implementation, and what passes between the viewer and the viewer
// service.
//
// QOBVizViewer.cpp holds the camera, the projection and the synchronisation of widgets, whose
// slots live in a QOBVizSlotRegistry (QOBVizSlotRegistry_p.h); QOBVizPlacementPass.cpp the
// placement options (occlusion, looks, fades, decluttering, indicators) and the watchers. Both
// define members of QOBVizViewer::Impl below; the public class forwards to it.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/object/QOBTypes.h>
#include <platform/toolkit/QOBVidWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizPlacementOptions_p.h>
#include <platform/viewer/QOBVizSlotRegistry_p.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class QOBVidModelWidget;
class QOBVizHitMask;
class QOBVizPlacementWatcher;
class QOBVizScene;

namespace qob_viewer_internal {
/// Called by a viewer's destructor: a viewer that ends stops being current, without a journal
/// entry.
void ForgetViewer(const QOBVizViewer* viewer);
}  // namespace qob_viewer_internal

// The state of one viewer and the work on it. Members named as the public ones do what they
// do; the public class checks nothing of its own.
class QOBVizViewer::Impl {
 public:
  Impl(QOBVizViewer* owner, int width, int height);

  using Stored = QOBVizStored;
  using Entry = QOBVizSlotEntry;
  using OptionState = QOBVizOptionState;

  // Camera (QOBVizViewer.cpp).
  HRESULT SetCamera(const QOBMathPoint& eye, const QOBMathPoint& target, const QOBMathPoint& up,
                    double fieldOfViewDegrees);
  HRESULT Orbit(double yawDegrees, double pitchDegrees);
  HRESULT Pan(double dxPixels, double dyPixels);
  HRESULT Zoom(double factor);
  HRESULT SetViewportSize(int width, int height);
  bool Project(const QOBMathPoint& point, QOBMathPoint2Df& out) const;
  bool RayThrough(const QOBMathPoint2Df& at, QOBMathPoint& origin, QOBMathPoint& direction) const;
  QOBVizCameraFrame GetCameraFrame() const;

  // Registry (QOBVizViewer.cpp).
  int GetSyncCount() const { return static_cast<int>(_slots.Count()); }
  QOBVidModelWidget* GetSyncWidget(int index) const;
  bool IsSynchronised(const QOBVidModelWidget* widget) const;
  HRESULT GetSyncConstraints(const QOBVidModelWidget* widget,
                             QOBVidLay2DSyncToViewpointConstraints& out) const;
  QOBVizPlacement GetPlacement(const QOBVidModelWidget* widget) const;
  HRESULT Add(QOBVidModelWidget* widget, const QOBVidLay2DSyncToViewpointConstraints& c);
  HRESULT Remove(QOBVidModelWidget* widget);
  /// The widget's slot, or null when it is not here.
  std::size_t* FindSlot(const QOBVidModelWidget* widget) const { return _slots.Find(widget); }
  /// Drops every entry; the destructor's last step.
  void Clear();

  // Placement options (QOBVizPlacementPass.cpp).
  HRESULT SetOcclusionMode(QOBVizOcclusionMode mode);
  HRESULT SetOcclusionScene(QOBVizScene* scene);
  HRESULT SetDeclutter(bool on);
  HRESULT SetIndicatorMode(QOBVizIndicatorMode mode);
  HRESULT SetFadeDuration(double milliseconds);
  HRESULT SetTime(double milliseconds);
  bool IsFading() const;
  HRESULT SetPlacementBand(float pixels);
  HRESULT Watch(QOBVizPlacementWatcher* watcher);
  HRESULT Unwatch(QOBVizPlacementWatcher* watcher);
  /// Ends the running delivery, every watch and the scene's reference (the destructor's).
  void EndOptions();
  /// The toolkit's notice that the widget's visible flag turned on or off (the model-widget
  /// hook): the status becomes hidden or is placed again, and watchers are told.
  void ShownChanged(QOBVidModelWidget* widget, bool shown);
  /// Forgets `widget` as the one removed last: a freed widget's address may come back as
  /// another widget, which takes nothing over.
  void ForgetRemoved(const QOBVidModelWidget* widget) {
    if (_removed == widget) _removed = nullptr;
  }
  /// The toolkit's notice of a visible flag's change, to every viewer: the widget removed last
  /// carries the flag's new state into its next addition.
  void RemovedShownChanged(const QOBVidModelWidget* widget, bool shown) {
    if (_removed == widget) _removedHidden = !shown;
  }

  QOBVizPlacementOptions _options;
  QOBVizScene* _scene = nullptr;
  QOBVizHitMask* _hitMask = nullptr;  // the viewer's reference, or null
  int _opaqueHits = 0;                // the alpha threshold of opaque hits; 0 off

  struct Watching {
    QOBVizPlacementWatcher* watcher;
    std::uint64_t serial;
  };
  std::vector<Watching> _watchers;

  QOBMathPoint _eye{0.0, 0.0, 1000.0};
  QOBMathPoint _target{0.0, 0.0, 0.0};
  QOBMathPoint _up{0.0, 1.0, 0.0};
  double _fovDegrees = 45.0;
  int _width;
  int _height;

 private:
  /// Checks and takes a new camera, then places every widget again; E_FAIL changes nothing.
  HRESULT Apply(const QOBMathPoint& eye, const QOBMathPoint& target, const QOBMathPoint& up,
                double fieldOfViewDegrees);
  void Place(Entry& entry) const;
  void PlaceAll();
  void UpdateBasis();
  void PlaceSlot(std::size_t slot);

  /// After the projection of every entry: occlusion, looks, decluttering, then the watchers.
  void FinishPass();
  /// After the projection of the entry in `slot`, just added: occlusion and look; told nothing.
  void FinishAdded(std::size_t slot);
  void Occlude(std::size_t slot);
  void Dress(std::size_t slot) const;
  /// Where the entry's rectangle wants its top edge, while it is placed; NaN otherwise.
  static float WantedTop(const Entry& entry);
  /// True while an option is on or a watcher watches: the option state is kept then.
  bool OptionsInUse() const;
  /// Builds the option state afresh for every entry when the options came into use, and drops
  /// it when they went out of use (not while watchers are being told: then at the end).
  void SyncOptionState();
  void Declutter() const;
  /// An indicator's arrow direction for `anchor`: from the eye, in the camera's plane (y down);
  /// down when the anchor is on the line of sight or not finite.
  QOBMathPoint2Df IndicatorDirection(const QOBMathPointf& anchor) const;
  /// Completes a stored placement for GetPlacement: sizes, indicator, leader. Runs widget code,
  /// so it takes copies.
  void Complete(const QOBVidModelWidget* widget, QOBMathPointf anchor, QOBMathPoint2Df leaderFrom,
                QOBVizPlacement& placement, bool sized) const;
  void TellWatchers();
  /// Keeps the entry's drawn look, rectangle and anchor for a later fade-out.
  void RememberShown(std::size_t slot) const;

  QOBVizViewer* _q;  // the public viewer: what watchers and other viewers know
  // The widget removed last (null for none), taken back when it is added again (a refresh
  // withdraws and adds at once): its hidden status, so the addition reads nothing of the widget,
  // and, before the next pass, its option state when one was kept.
  QOBVidModelWidget* _removed = nullptr;
  bool _removedHidden = false;
  bool _removedHasState = false;
  OptionState _removedState;
  mutable std::uint64_t _passes = 0;  // passes and layouts so far
  std::uint64_t _removedPass = 0;
  mutable bool _layoutStale = false;  // decluttering waits for the next GetPlacement
  std::uint32_t _serials = 0;
  std::uint64_t _watchSerials = 0;
  struct Telling;               // the running delivery, on its caller's stack
  Telling* _telling = nullptr;  // null when none runs

  // Camera basis, derived from the values above.
  double _right[3]{}, _trueUp[3]{}, _forward[3]{};
  double _focal = 1.0;     // pixels per unit at depth 1
  double _distance = 1.0;  // from the eye to the target

  // The synchronised widgets, and their option states while OptionsInUse.
  QOBVizSlotRegistry _slots;
};
