// Pointer input over a viewer: hit-tests the controls of the synchronised widgets and delivers
// entry, move-over, leave, press and release to them.
//
// A widget counts when its placement is hittable (placed, or as the viewer's options say; a
// widget whose visible flag is off has the hidden status and is never hittable) and it has not
// asked for delayed destruction; its button controls are found through its grid layout (nested
// grids included) and count when shown and not asked to go. The topmost control is the one of
// the widget added last.
//
// Between calls the service keeps the control under the pointer and the pressed control, each
// watched by a registration of its own: when a control is deleted the platform drops that
// registration, so a freed control is never touched again, even if a new one reuses its memory.
// Every delivery may run callbacks that hide, move or destroy widgets; after each one the
// service looks again instead of using what it found before.
//
// The service adds nothing to the viewer or the toolkit: a host that does not create one pays
// nothing.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidWidget.h>
#include <platform/viewer/QOBVizViewer.h>

#include <vector>

class QOBVidCtlButton;
class QOBVidModelWidget;
class QOBVizPointerWatch;

/// One control that pointer input can reach, with the rectangle it occupies on the viewport.
struct QOBVizPointerTarget {
  QOBVidModelWidget* widget = nullptr;  ///< the synchronised widget that holds the control
  QOBVidCtlButton* control = nullptr;   ///< the button control pointer input reaches
  QOBVidRect rect;                      ///< pixels, y downwards
  QOBVizLook look = QOBVizLookNormal;   ///< how the widget is drawn: its placement's look
  float opacity = 1.0f;                 ///< the widget's placement's opacity, in [0, 1]
};

/// The pointer over one viewer: keeps its position, the control under it and the pressed
/// control, and delivers pointer input as a person's mouse would (see the file comment).
class QOB_PLATFORM_EXPORT QOBVizPointer {
 public:
  /// Works on `viewer`, which must outlive the service (with null, input reaches nothing). The
  /// pointer starts outside the viewport, over nothing, with no button pressed.
  explicit QOBVizPointer(QOBVizViewer* viewer);
  ~QOBVizPointer();
  QOBVizPointer(const QOBVizPointer&) = delete;
  QOBVizPointer& operator=(const QOBVizPointer&) = delete;

  /// The controls pointer input can reach now, bottom first (the last one is the topmost).
  /// The pointers are valid until the next delivery or the end of the transaction.
  static std::vector<QOBVizPointerTarget> Targets(const QOBVizViewer& viewer);
  /// The controls a renderer draws now: those of every counted widget whose placement look is
  /// not hidden (dimmed and indicator looks included, hittable or not, and widgets fading out,
  /// hidden ones too), in the same order and with the same validity as Targets.
  static std::vector<QOBVizPointerTarget> Shown(const QOBVizViewer& viewer);
  /// The topmost control whose rectangle holds `at` (left and top edges inside, right and
  /// bottom edges outside), or null. Same validity as Targets. With the viewer's opaque hits on
  /// and a hit mask set (QOBVizViewer::SetOpaqueHits, SetHitMask), a control whose current look
  /// has a texture holds `at` only where the mask's alpha there reaches the threshold; elsewhere
  /// the point goes through to the controls below (and, for picking, to the model). The focus
  /// and Targets still go by whole rectangles.
  static QOBVidCtlButton* HitTest(const QOBVizViewer& viewer, const QOBMathPoint2Df& at);

  /// The pointer moves to `at`. Leaving a control delivers leave to it; arriving on one
  /// delivers entry; moving while on the same one delivers move-over. While a button is
  /// pressed only the pressed control hears about the pointer.
  void Move(const QOBMathPoint2Df& at);
  /// Moves to `at`, then presses: the control there (if any) gets press and captures the
  /// pointer. Pressing while a press is held changes nothing.
  void Press(const QOBMathPoint2Df& at);
  /// Moves to `at`, then releases: the pressed control gets release, "over" when the pointer is
  /// back over it (the toolkit then raises its click) and not over otherwise. Afterwards the
  /// control under the pointer, if another, gets entry. Without a press, only the move.
  void Release(const QOBMathPoint2Df& at);
  /// Press then release at `at`.
  void Click(const QOBMathPoint2Df& at);
  /// Looks again at the current position after the scene changed (camera moved, widgets shown,
  /// hidden or freed): delivers leave and entry as needed, never move-over.
  void Update();

  /// The control under the pointer as last seen, or null (also once it was freed or asked for
  /// delayed destruction).
  QOBVidCtlButton* GetHovered() const;
  /// The control that holds the press, or null.
  QOBVidCtlButton* GetPressed() const;
  /// The last position given, in viewport pixels ((0, 0) before any).
  const QOBMathPoint2Df& GetPosition() const { return _position; }
  /// True once a position was given (the pointer starts outside the viewport).
  bool IsInside() const { return _inside; }

 private:
  /// The pointer moved (or the scene changed when `moved` is false).
  void Track(bool moved);

  QOBVizViewer* _viewer;
  QOBVizPointerWatch* _hovered;  // watches the control under the pointer
  QOBVizPointerWatch* _pressed;  // watches the control that holds the press
  QOBMathPoint2Df _position{0.0f, 0.0f};
  bool _inside = false;  // a position was given
};
