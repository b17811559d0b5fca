// A host's answer to "how opaque is this control drawn here?", for pointer hits that pass
// through the transparent parts of textured controls.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/toolkit/QOBVidState.h>
#include <platform/toolkit/QOBVidWidget.h>

class QOBVidCtlButton;

/// The alpha a host draws its textured controls with, for the viewer's opaque hits
/// (QOBVizViewer::SetOpaqueHits): while they are on, a control whose current look has a texture
/// holds a point for pointer input only where this mask answers at least the viewer's threshold.
/// Controls without a texture in their current look are hit on their whole rectangle, and the
/// mask is not asked about them.
///
/// The platform keeps a texture's path, never its pixels, and does not know where a host draws
/// the picture and the label inside a control's rectangle (a button has no field for either): the
/// mask answers for the whole rectangle. A host answers 255 where it draws the label, so that the
/// label's area always counts; where it draws the picture, the picture's own alpha there as drawn
/// (scaled as drawn, the look's texture alpha left out, so that a look drawn faded keeps its
/// shape); elsewhere what it likes (0 lets input through a margin).
///
/// The viewer asks on every hit test over a textured control (every pointer move), on the
/// user-interface thread: answer from pictures already decoded, without allocating. The mask must
/// not run widget code or change the scene: the hit test that asks holds pointers into it. A
/// viewer holds a reference to its mask (QOBVizViewer::SetHitMask), so the mask lives as long as
/// its last holder; a host that ends what the mask reads from first makes the mask answer 255.
class QOB_PLATFORM_EXPORT QOBVizHitMask : public QOBBaseUnknown {
  QOB_DECLARE_CLASS(QOBVizHitMask, QOBBaseUnknown)
 public:
  /// A mask with the creator's reference.
  QOBVizHitMask();
  /// Ends when its last reference is released.
  ~QOBVizHitMask() override;

  /// How opaque `control` is drawn at viewport point `at` (pixels, y down), 0 transparent to 255
  /// opaque. `rect` is the control's rectangle on the viewport (as QOBVizPointer::Targets gives
  /// it) and holds `at`, left and top edges inside; `state` is the visual state whose look is
  /// drawn, the control's current one, and its look has a texture.
  virtual unsigned char Alpha(const QOBVidCtlButton& control, QOBVidState state,
                              const QOBVidRect& rect, const QOBMathPoint2Df& at) = 0;
};
