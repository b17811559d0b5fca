// The trace's pieces: fixed formats, so that a replay prints the same lines byte for byte.
#include "trace_text.h"

#include <cstdio>

namespace hxdemo {

// Both values go to snprintf whatever the format asks for; a format with a single conversion
// ignores `b`.
std::string Format(const char* format, double a, double b) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// Each coordinate is rounded to one decimal, so the point (1, 2.5, -3) prints as "(1.0, 2.5,
// -3.0)".
std::string Point3(const QOBMathPoint& p) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "(%.1f, %.1f, %.1f)", p.x, p.y, p.z);
  return buffer;
}

const char* StatusText(QOBVizPlacementStatus status) {
  switch (status) {
    case QOBVizPlaced:
      return "placed";
    case QOBVizBehindCamera:
      return "anchor behind the camera";
    case QOBVizOffViewport:
      return "anchor off the viewport";
    case QOBVizNotFinite:
      return "anchor not finite";
    case QOBVizNoAnchor:
      return "no anchor";
    case QOBVizNotSynchronised:
      return "not synchronised";
    case QOBVizOccluded:
      return "anchor hidden by the model";
    case QOBVizHidden:
      return "hidden";
  }
  // Reached by a value outside the listed enumerators. With no default case, compilers can warn
  // here when the enumeration gains a member.
  return "?";
}

// A status in one word, for the watcher's lines.
const char* StatusWord(QOBVizPlacementStatus status) {
  switch (status) {
    case QOBVizPlaced:
      return "placed";
    case QOBVizBehindCamera:
      return "behind-camera";
    case QOBVizOffViewport:
      return "off-viewport";
    case QOBVizNotFinite:
      return "not-finite";
    case QOBVizNoAnchor:
      return "no-anchor";
    case QOBVizNotSynchronised:
      return "not-synchronised";
    case QOBVizOccluded:
      return "occluded";
    case QOBVizHidden:
      return "hidden";
  }
  // The same fallback as in StatusText; both return string literals, so the caller frees nothing.
  return "?";
}

std::string StepFile(int step) {
  char name[32];
  // Two digits at least: 7 gives "step-07.png" and 123 gives "step-123.png", so names sort in step
  // order up to 99.
  std::snprintf(name, sizeof name, "step-%02d.png", step);
  return name;
}

}  // namespace hxdemo
