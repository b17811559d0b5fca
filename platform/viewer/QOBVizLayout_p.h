// Screen geometry of the viewer's placement options: decluttering, edge indicators, leaders.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidWidget.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace qob_viz_layout {

/// One rectangle to declutter, its rank among equal ones (its synchronisation order), and its top
/// edge and wanted top edge at the last pass (NaN for none): it keeps their difference, its offset
/// from where it is wanted, while it fits. Both edges are this pass's on output.
struct DeclutterItem {
  QOBVidRect rect;
  std::size_t order;
  float placedTop = std::numeric_limits<float>::quiet_NaN();
  float wantedTop = std::numeric_limits<float>::quiet_NaN();
};

/// Beside a rectangle, a later one is still held down to the first one's bottom edge less this
/// many pixels per pixel of gap between them (and, lifting from the bottom edge, up to its top
/// edge plus as much): the hold fades with the gap, so nothing jumps as neighbours part.
constexpr float kShoulderSlope = 3.0f;

/// Moves the rectangles apart, O(n log n), each from where the last pass left it. Each rectangle is
/// first shifted inside the viewport (`width` x `height`) grown by `band` on every side, along an
/// axis where it fits, then moved by the offset from that wanted place it had at the last pass
/// (kept below the top edge); then, taken by the middle of their height, top edge, left edge, size
/// and order, each is pushed down only as far as the lowest bottom edge among the rectangles before
/// it that share part of its column, and their shoulders. A sweep back from the bottom lifts what
/// sticks out below those bounds; what a column too tall for them lifted past their top edge goes
/// back where it started, and what lies below it is pushed down again. So a rectangle keeps its
/// offset while it fits, moves only as far as it is pushed, and stays above those below it in its
/// column; the same items give the same result. Rectangles are half-open, so edges may touch; empty
/// ones are left alone.
void Declutter(std::vector<DeclutterItem>& items, float width, float height, float band);

/// The point of `rect`'s border nearest to `point` (a point inside goes to the nearest edge).
QOBMathPoint2Df NearestBorderPoint(const QOBVidRect& rect, const QOBMathPoint2Df& point);

/// Pixels an indicator keeps from the viewport's edge, room for its arrow.
constexpr float kIndicatorInset = 16.0f;

/// Where an indicator of `size` goes for a unit `direction` (y down) in a viewport of `width` x
/// `height`: `rect` on the line from the centre, as far out as the inset allows (centred on an
/// axis the widget does not fit), and `tip` where the line leaves the viewport.
void PlaceIndicator(const QOBMathPoint2Df& direction, const QOBMathPoint2Df& size, int width,
                    int height, QOBVidRect& rect, QOBMathPoint2Df& tip);

/// The tip of a decluttered indicator's arrow: where the line from `rect`'s centre (taken into
/// the viewport) in the unit `direction` leaves the viewport, so that the arrow stays beside it.
QOBMathPoint2Df IndicatorTip(const QOBVidRect& rect, const QOBMathPoint2Df& direction, int width,
                             int height);

}  // namespace qob_viz_layout
