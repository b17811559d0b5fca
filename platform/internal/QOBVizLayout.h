// Screen geometry of the viewer's placement options: decluttering, edge indicators, leaders.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidWidget.h>

#include <cstddef>
#include <vector>

namespace qob_viz_layout {

/// One rectangle to declutter and its rank among equal ones (its synchronisation order).
struct DeclutterItem {
  QOBVidRect rect;
  std::size_t order;
};

/// Moves the rectangles apart, O(n log n). Each rectangle is first shifted inside the viewport
/// (`width` x `height`) along an axis where it fits; then, taken by top edge, left edge, width,
/// height and order, each is pushed down only as far as the lowest bottom edge among the
/// rectangles before it that share part of its column. Rectangles are half-open, so edges may
/// touch; empty ones are left alone.
void Declutter(std::vector<DeclutterItem>& items, float width, float height);

/// The point of `rect`'s border nearest to `point` (a point inside goes to the nearest edge).
QOBMathPoint2Df NearestBorderPoint(const QOBVidRect& rect, const QOBMathPoint2Df& point);

/// Pixels an indicator keeps from the viewport's edge, room for its arrow.
constexpr float kIndicatorInset = 16.0f;

/// Where an indicator of `size` goes for a unit `direction` (y down) in a viewport of `width` x
/// `height`: `rect` on the line from the centre, as far out as the inset allows (centred on an
/// axis the widget does not fit), and `tip` where the line leaves the viewport.
void PlaceIndicator(const QOBMathPoint2Df& direction, const QOBMathPoint2Df& size, int width,
                    int height, QOBVidRect& rect, QOBMathPoint2Df& tip);

}  // namespace qob_viz_layout
