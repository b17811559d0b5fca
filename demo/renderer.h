// Draws what a viewer shows with cairo: the model's edges, each placed and shown widget's anchor
// and leader line, and its controls with the look the toolkit holds for their visual state.
#pragma once

#include <cairo.h>
#include <platform/toolkit/QOBVidCtlRect.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class QOBVizViewer;

namespace hxdemo {

struct Model;

/// The viewport's background, opaque.
inline constexpr QOBVidColor kBackground{34, 38, 46, 255};
/// Colour of a texture that cannot be drawn; black lines cross-hatch it.
inline constexpr QOBVidColor kPlaceholderColor{255, 0, 255, 255};
/// Tooltip box, opaque.
inline constexpr QOBVidColor kTooltipColor{250, 246, 210, 255};

/// Where a control's parts go inside its rectangle (pixels from its top-left corner).
struct ControlLayout {
  static constexpr float kPadding = 4.0f;  ///< around the icon
  /// The icon is a square, the control's height less the padding above and below.
  static QOBVidRect Icon(const QOBVidRect& control);
  /// A strip at the right edge where the label never goes: the look's colour shows there.
  static QOBVidRect ColourStrip(const QOBVidRect& control);
  /// The tooltip's box, under the control.
  static QOBVidRect Tooltip(const QOBVidRect& control, double textWidth);
};

class Renderer {
 public:
  /// Textures that cannot be drawn are reported on `report`, once per path.
  explicit Renderer(std::ostream& report);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  /// A picture of the viewport; `caption` is written in its top-left corner, and an arrow
  /// shows the pointer when `pointer` is given. The caller destroys the surface.
  cairo_surface_t* Draw(const QOBVizViewer& viewer, const Model& model, const std::string& caption,
                        const QOBMathPoint2Df* pointer = nullptr);

  /// Paths reported as impossible to draw, in the order they were met.
  const std::vector<std::string>& Unreadable() const { return _unreadable; }

 private:
  /// The texture at `path`, loaded once; null when it cannot be drawn.
  cairo_surface_t* Texture(const std::string& path);

  std::ostream& _report;
  std::map<std::string, cairo_surface_t*> _textures;
  std::vector<std::string> _unreadable;
};

/// The pictures side by side in rows, each under a bar with its step number. The caller
/// destroys the surface; null when there is no picture.
cairo_surface_t* ContactSheet(const std::vector<std::pair<int, cairo_surface_t*>>& pictures);

/// Frees cairo's and fontconfig's process-wide caches; only once no cairo object is left.
void ReleaseDrawingCaches();

}  // namespace hxdemo
