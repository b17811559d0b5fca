// Screen geometry of the viewer's placement options: decluttering, edge indicators, leaders.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidWidget.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace qob_viz_layout {

/// One rectangle to declutter, its rank among equal ones (its synchronisation order), its
/// stacking key and its wanted top edge at the last pass. Key and last top are the last pass's
/// on input (NaN for none) and this pass's on output. The key moves with the layout's median
/// move and stays within kStackingBand of the wanted top edge.
struct DeclutterItem {
  QOBVidRect rect;
  std::size_t order;
  float key = std::numeric_limits<float>::quiet_NaN();
  float lastTop = std::numeric_limits<float>::quiet_NaN();
};

/// How far a rectangle's top edge moves before its stacking key follows: two rectangles swap
/// places in the stack only once their wanted places have crossed by about this much.
constexpr float kStackingBand = 16.0f;

/// Beside a rectangle, a later one is still held down to the first one's bottom edge less this
/// many pixels per pixel of gap between them (and, lifting from the bottom edge, up to its top
/// edge plus as much): the hold fades with the gap, so nothing jumps as neighbours part.
constexpr float kShoulderSlope = 2.0f;

/// Moves the rectangles apart, O(n log n). Each rectangle is first shifted inside the viewport
/// (`width` x `height`) grown by `band` on every side, along an axis where it fits; then, taken by
/// stacking key, top edge, left edge, size and order, each is pushed down only as far as the lowest
/// bottom edge among the rectangles before it that share part of its column, and their shoulders. A
/// sweep back from the bottom lifts what sticks out below those bounds; a column too tall for them
/// is swept down from their top edge again. Rectangles are half-open, so edges may touch; empty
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
