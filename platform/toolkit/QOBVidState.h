// Visual states of toolkit controls.
#pragma once

/// A control shows the look of its current state. Looks set for any other value are ignored.
enum QOBVidState : int {
  QOBVidStateNormal = 0,       ///< at rest
  QOBVidStateHighlighted = 1,  ///< pointer over the control
  QOBVidStatePressed = 2,      ///< pressed, pointer captured
  QOBVidStateDisabled = 3,     ///< does not react to pointer input
};
/// Number of visual states: the values from QOBVidStateNormal up to QOBVidStateDisabled.
inline constexpr int QOBVidStateCount = 4;
