// The viewer's placement options (private): what each synchronised widget keeps of them between
// passes.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidWidget.h>
#include <platform/viewer/QOBVizViewer.h>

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
