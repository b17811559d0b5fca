// The button icons: drawn by the demo itself and written as PNG files at start-up.
#pragma once

#include <string>
#include <vector>

namespace hxdemo {

struct IconDesign {
  const char* file;                ///< file name inside the icon folder
  unsigned char red, green, blue;  ///< the colour of the icon's tile, most of its area
};

/// The icons the selection command uses, in the order of its buttons.
const std::vector<IconDesign>& Icons();

/// Size of every icon file, in pixels (square).
inline constexpr int kIconSize = 64;

/// Writes every icon into `folder` (which must exist). False, with `error` set, when a file
/// cannot be written.
bool WriteIcons(const std::string& folder, std::string& error);

}  // namespace hxdemo
