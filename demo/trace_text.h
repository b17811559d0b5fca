// Pieces of the session's trace lines: numbers, points, placement statuses and picture names,
// written the same way by the headless player and the desktop window.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/viewer/QOBVizViewer.h>

#include <string>

namespace hxdemo {

/// `format` (a printf format taking two doubles) applied to `a` and `b`, up to 95 characters.
std::string Format(const char* format, double a, double b);
/// `p` as "(x, y, z)" with one decimal each.
std::string Point3(const QOBMathPoint& p);
/// A placement status in words, for the panel's lines ("anchor behind the camera").
const char* StatusText(QOBVizPlacementStatus status);
/// A placement status in one word, for the watcher's lines ("behind-camera").
const char* StatusWord(QOBVizPlacementStatus status);
/// The picture file of step `step`: "step-07.png".
std::string StepFile(int step);

}  // namespace hxdemo
