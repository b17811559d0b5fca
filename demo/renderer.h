// Draws what a viewer shows: the model's faces in their colours through the renderer's own
// depth buffer, smoothly shaded within each face, with the edges no face hides on top, the
// pre-selected and selected elements highlighted; each placed and shown widget's anchor and
// leader line; and its controls, drawn with QPainter in the look the toolkit holds for their
// visual state. The window and the pictures use the same code.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/model/QOBModel.h>
#include <platform/toolkit/QOBVidCtlRect.h>

#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "contact_sheet.h"

class QOBVidCtlButton;
class QOBVizHitMask;
class QOBVizViewer;

namespace hxdemo {

struct Model;
struct RendererScene;

/// The viewport's background, opaque.
inline constexpr QOBVidColor kBackground{34, 38, 46, 255};
/// Colour of a texture that cannot be drawn; black lines cross-hatch it.
inline constexpr QOBVidColor kPlaceholderColor{255, 0, 255, 255};
/// Leader lines, opaque.
inline constexpr QOBVidColor kLeaderColor{255, 199, 115, 255};
/// Side of the square that holds an anchor's dot, viewport pixels.
inline constexpr double kAnchorDot = 12.0;
/// Tooltip box, opaque.
inline constexpr QOBVidColor kTooltipColor{250, 246, 210, 255};
/// Faces are drawn in their own colour (QOBModelFace::color; faces without one have the
/// default, this colour), opaque, lit by a light at the eye: from kAmbient of the colour where
/// the surface is seen at a grazing angle to all of it where it faces the eye. The light is
/// worked out at each triangle corner from its corner normal and interpolated across the
/// triangle, so a curved face shades smoothly while the borders between faces stay sharp.
inline constexpr QOBVidColor kFaceColor{150, 162, 180, 255};
inline constexpr double kAmbient = 0.35;
/// The model's edges, where no face hides them, and their width in viewport pixels.
inline constexpr QOBVidColor kEdgeColor{22, 26, 32, 255};
inline constexpr double kEdgeWidth = 1.4;
/// The pre-selected element (under the pointer): a face gets this colour mixed into its lit
/// colour by kPreselectMix (0 none, 1 all); an edge is drawn kHighlightEdgeWidth wide in it; a
/// vertex is a square mark of it. The pre-selection is drawn over the selection.
inline constexpr QOBVidColor kPreselectColor{255, 214, 90, 255};
inline constexpr double kPreselectMix = 0.5;
/// Selected elements: the same with this colour and kSelectMix.
inline constexpr QOBVidColor kSelectColor{70, 160, 255, 255};
inline constexpr double kSelectMix = 0.6;
/// Width of a highlighted edge, viewport pixels.
inline constexpr double kHighlightEdgeWidth = 3.0;
/// Side of a highlighted vertex's square mark, viewport pixels; framed in kEdgeColor.
inline constexpr double kVertexMark = 8.0;
/// Textures whose pixel size exceeds this on either side are refused before decoding.
inline constexpr int kLargestTexture = 8192;

/// Sets up the environment a QGuiApplication made next reads: Qt's offscreen platform when
/// there is no display (QT_QPA_PLATFORM is left alone when set), and a private runtime folder
/// when XDG_RUNTIME_DIR is not set, so that Qt does not warn on standard error.
void PrepareQtEnvironment();

/// The font of the controls' labels, and that of tooltips. Characters they lack are drawn
/// from the other installed fonts that have them.
QFont LabelFont();
QFont TooltipFont();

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

/// The opacity of a widget drawn with the dimmed look (its anchor hidden by the model).
inline constexpr double kDimmedOpacity = 0.4;
/// The length of an edge indicator's arrow, pixels.
inline constexpr double kArrowLength = 16.0;
/// The keyboard focus ring: a frame kFocusRingWidth wide, kFocusRingGap outside the focused
/// control's rectangle, opaque whatever the widget's look (unlike any control's look).
inline constexpr QOBVidColor kFocusRingColor{40, 235, 235, 255};
inline constexpr double kFocusRingWidth = 2.0;
inline constexpr double kFocusRingGap = 2.0;

/// What a frame shows besides the scene.
struct FrameInfo {
  std::string caption;                     ///< written in the top-left corner
  std::optional<QOBMathPoint2Df> pointer;  ///< an arrow there, viewport pixels
  /// Time of the frame, milliseconds: animated textures show the frame due then.
  double animationMs = 0;
  /// The model element under the pointer, highlighted, or none. An id the model does not have
  /// highlights nothing.
  QOBModelElement preselected;
  /// The selected model elements, highlighted; ids the model does not have are passed over.
  std::vector<QOBModelElement> selected;
  /// The control with the keyboard focus, ringed; null for none. Only compared with the drawn
  /// controls, never read: a control not drawn in this frame gets no ring.
  const QOBVidCtlButton* focused = nullptr;
};

class Renderer {
 public:
  /// Textures that cannot be drawn are reported on `report`, once per path; paths under
  /// `reportBase` (a folder) are written relative to it.
  explicit Renderer(std::ostream& report, std::string reportBase = {});
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  /// Draws the viewport with `painter`, whose coordinates are the viewport's pixels (logical
  /// pixels: the device's pixel ratio is read from the painter's device).
  void Paint(QPainter& painter, const QOBVizViewer& viewer, const Model& model,
             const FrameInfo& frame);
  /// A picture of the viewport, `devicePixelRatio` device pixels to a viewport pixel.
  QImage Draw(const QOBVizViewer& viewer, const Model& model, const FrameInfo& frame,
              double devicePixelRatio = 1.0);

  /// Whether the model is drawn on worker threads (the faces in bands of rows, the points'
  /// projections in chunks) or on the calling thread alone: the pictures are the same pixel for
  /// pixel. Parallel unless the environment variable HXNMRL_RENDER_SERIAL is set, other than to
  /// "" or "0", when the renderer is made.
  void SetParallel(bool parallel) { _parallel = parallel; }
  /// True when the model is drawn on worker threads (see SetParallel).
  bool IsParallel() const { return _parallel; }

  /// True once a texture with more than one frame has been drawn: only then do frames change
  /// with time.
  bool HasAnimation() const { return _animated; }
  /// Paths reported as impossible to draw, in the order they were met.
  const std::vector<std::string>& Unreadable() const { return _unreadable; }

  /// How long the parts of the last Paint took on the calling thread, milliseconds (all 0
  /// before the first Paint).
  struct PaintTimes {
    /// The placements read, the background when it is filled here, the model's passes.
    double model = 0;
    /// Fading leaders stroked, the controls found in the viewer, their pictures found or made.
    double lookup = 0;
    /// The bands (or the drawing here) of what is left: the background, the model's picture,
    /// the anchors' dots and the controls.
    double drawn = 0;
    double total = 0;  ///< the whole Paint
  };
  /// The times of the last Paint.
  const PaintTimes& LastPaintTimes() const { return _times; }

  /// How opaque Paint draws `control` in `state`'s look at viewport point `at` (inside `rect`,
  /// the control's rectangle), for pointer hits: 255 from the icon's right edge to the
  /// control's right edge (the label's area, the colour strip included) and over a
  /// placeholder; over the icon, the alpha of the texture's pixel there, in the frame and at the
  /// pixel ratio of the last Paint, scaled as drawn (the look's texture alpha left out); 0 in
  /// the padding around the icon. A look without a texture is 255 throughout. Allocates
  /// nothing once Paint has drawn the look.
  unsigned char HitAlpha(const QOBVidCtlButton& control, QOBVidState state, const QOBVidRect& rect,
                         const QOBMathPoint2Df& at);
  /// A hit mask that answers HitAlpha, for QOBVizViewer::SetHitMask; the renderer keeps a
  /// reference, and once it ends the mask answers 255 everywhere.
  QOBVizHitMask* HitMask() const;

 private:
  struct Texture;
  /// The texture at `path`, read once; null when it cannot be drawn. Allocates nothing for a
  /// path met before.
  const Texture* Find(std::string_view path);
  /// The frame of `texture` due at `ms`.
  static int FrameIndex(const Texture& texture, double ms);
  /// Frame `index` of `texture` scaled to `size` device pixels (cached).
  const QImage& Frame(const Texture& texture, int index, QSize size);
  /// A control's look at `r`: colour, texture (a placeholder when `texture` is null), frame,
  /// label.
  void DrawControl(QPainter& painter, const QOBVidRect& r, const QOBVidLook& look,
                   const Texture* texture, int index, const QString& label, double ratio);
  /// The anchor's dot, drawn once for a pixel ratio.
  const QImage& AnchorDot(double ratio);
  /// The model's faces, visible edges and highlighted vertices (model.shape), then the leader
  /// lines (viewport pixels) over them, drawn with `painter` when `copy`. Returns the part of
  /// the scene's picture (device pixels) that holds them; empty when none does.
  QRect PaintModel(QPainter& painter, const QOBVizViewer& viewer, const Model& model,
                   const FrameInfo& frame, double ratio, const std::vector<QLineF>& leaders,
                   bool copy);

  std::ostream& _report;
  std::string _reportBase;
  std::map<std::string, std::unique_ptr<Texture>, std::less<>> _textures;
  std::map<std::tuple<const Texture*, int, int, int>, QImage> _scaled;
  QImage _dot;
  // A control's picture is kept per label, look, texture frame and size.
  struct SpriteKey {
    std::string label;
    std::uint32_t colour;
    int textureKind;  // 0 none, 1 placeholder, 2 texture
    const Texture* texture;
    int frame, alpha, width, height, ratio;
    auto operator<=>(const SpriteKey&) const = default;
  };
  std::map<SpriteKey, QImage> _sprites;
  // What the control at each place of the last frame's drawing order was drawn with: a control
  // whose texture path and key are unchanged takes its picture from here, without the two
  // lookups by string. Emptied with _sprites, whose pictures it points to.
  struct LastSprite {
    std::string texturePath;
    const Texture* texture = nullptr;
    SpriteKey key;
    const QImage* sprite = nullptr;
  };
  std::vector<LastSprite> _lastSprites;
  std::vector<std::string> _unreadable;
  std::unique_ptr<RendererScene> _scene;  // buffers kept between frames
  bool _animated = false;
  PaintTimes _times;
  bool _parallel = true;
  // What the last Paint drew with, for HitAlpha.
  double _paintedMs = 0.0;
  double _paintedRatio = 1.0;
  struct HitMaskOf;
  HitMaskOf* _hitMask;  // the renderer's reference; told when the renderer ends
};

}  // namespace hxdemo
