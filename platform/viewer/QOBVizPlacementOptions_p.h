// The viewer's placement options (private): the settings a host chose, and what each
// synchronised widget keeps of them between passes.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidWidget.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cstdint>
#include <limits>

// The placement options' state of an entry (QOBVizPlacementPass.cpp), kept in a parallel array
// only while an option is on or a watcher watches.
struct QOBVizOptionState {
  QOBVizPlacementStatus told = QOBVizNoAnchor;  // the status watchers last heard of
  // The last layout's top edge and wanted top edge (equal: no offset to keep), or NaN.
  float placedTop = std::numeric_limits<float>::quiet_NaN();
  float wantedTop = std::numeric_limits<float>::quiet_NaN();
  std::uint8_t look = QOBVizLookHidden;  // a QOBVizLook, once a pass dressed it
  bool hittable = false;
  bool occlusionKnown = false, occluded = false;  // the previous occlusion state
  bool decluttered = false;                       // rect holds the decluttered rectangle
  // The last drawn state, which a widget fading out keeps showing.
  std::uint8_t shownLook = QOBVizLookHidden;
  bool shownSized = false;  // shownRect has its size (decluttered)
  QOBVidRect shownRect;
  QOBMathPoint2Df shownAnchor;
  // The fade: the opacity at fadeStart, moving towards 1 while look is not hidden, else 0.
  float fadeFrom = 0.0f;
  double fadeStart = 0.0;
};

// The placement options a host sets through the viewer (occlusion, indicators, decluttering,
// fades and their clock, the band), and the fade arithmetic that reads them.
struct QOBVizPlacementOptions {
  QOBVizOcclusionMode occlusion = QOBVizOcclusionOff;
  QOBVizIndicatorMode indicators = QOBVizIndicatorsOff;
  bool declutter = false;
  bool clock = false;  // the host gave a time
  double fadeMs = 150.0;
  double time = 0.0;
  double fadeEnd = 0.0;  // no fade runs at or after this time
  float band = 0.0f;     // pixels beyond each edge that still count as placed

  // True while fades run: a duration and the host's clock.
  bool FadesOn() const { return fadeMs > 0.0 && clock; }
  // True when an option leaves a pass more to do than the projection: occlusion, indicators,
  // decluttering or running fades. The band does not count: it only widens the projection's
  // bounds. With every option off, the look follows from the status alone.
  bool AnyOn() const {
    return occlusion != QOBVizOcclusionOff || indicators != QOBVizIndicatorsOff || declutter ||
           FadesOn();
  }
  // The entry's opacity at the current time.
  float Opacity(const QOBVizOptionState& o) const {
    const float target = o.look != QOBVizLookHidden ? 1.0f : 0.0f;
    if (!FadesOn()) return target;
    const double step = (time - o.fadeStart) / fadeMs;
    if (!(step < 1.0)) return target;  // also past the float range
    const float moved = static_cast<float>(std::max(step, 0.0));
    return target > o.fadeFrom ? std::min(target, o.fadeFrom + moved)
                               : std::max(target, o.fadeFrom - moved);
  }
  // Starts a fade when the look before, `before` (at opacity `was`), and the look now differ in
  // being drawn.
  void Fade(QOBVizOptionState& o, std::uint8_t before, float was) {
    const bool drawn = o.look != QOBVizLookHidden;
    if (!FadesOn()) {
      o.fadeFrom = drawn ? 1.0f : 0.0f;
      return;
    }
    if ((before != QOBVizLookHidden) == drawn) return;
    // From where the opacity stands, so that a reversed fade turns back without a jump.
    o.fadeFrom = was;
    o.fadeStart = time;
    fadeEnd = std::max(fadeEnd, time + fadeMs);
  }
};
