// Draws what a viewer shows with QPainter: the model as flat-shaded faces with their visible
// edges on top, each placed and shown widget's anchor and leader line, and its controls with the
// look the toolkit holds for their visual state. The window and the pictures use the same code.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidCtlRect.h>

#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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
/// The model's faces: this colour lit by a light at the eye, from dark at a grazing angle
/// (kAmbient of it) to full facing the eye.
inline constexpr QOBVidColor kFaceColor{150, 162, 180, 255};
inline constexpr double kAmbient = 0.35;
/// The model's edges.
inline constexpr QOBVidColor kEdgeColor{22, 26, 32, 255};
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

/// What a frame shows besides the scene.
struct FrameInfo {
  std::string caption;                     ///< written in the top-left corner
  std::optional<QOBMathPoint2Df> pointer;  ///< an arrow there, viewport pixels
  /// Time of the frame, milliseconds: animated textures show the frame due then.
  double animationMs = 0;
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

  /// True once a texture with more than one frame has been drawn: only then do frames change
  /// with time.
  bool HasAnimation() const { return _animated; }
  /// Paths reported as impossible to draw, in the order they were met.
  const std::vector<std::string>& Unreadable() const { return _unreadable; }

 private:
  struct Texture;
  /// The texture at `path`, read once; null when it cannot be drawn.
  const Texture* Find(const std::string& path);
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
  /// The model's faces and visible edges, then the leader lines (viewport pixels) over them.
  void PaintModel(QPainter& painter, const QOBVizViewer& viewer, const Model& model, double ratio,
                  const std::vector<QLineF>& leaders);

  std::ostream& _report;
  std::string _reportBase;
  std::map<std::string, std::unique_ptr<Texture>> _textures;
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
  std::vector<std::string> _unreadable;
  std::unique_ptr<RendererScene> _scene;  // buffers kept between frames
  bool _animated = false;
};

/// The pictures as thumbnails in rows of three, each under a bar with its step number. Only
/// the thumbnails are kept, compressed; pages are made when the sheet would exceed
/// kSheetHeight.
class ContactSheet {
 public:
  static constexpr double kScale = 0.4;      ///< thumbnail to picture
  static constexpr int kColumns = 3;         ///< thumbnails per row
  static constexpr int kGap = 12;            ///< pixels around thumbnails
  static constexpr int kBar = 24;            ///< pixels of the bar above each thumbnail
  static constexpr int kSheetHeight = 8192;  ///< the most pixels a page is high

  void Add(int step, const QImage& picture);
  /// Thumbnails held so far.
  std::size_t Size() const { return _thumbnails.size(); }
  /// Bytes they take.
  std::size_t Bytes() const {
    std::size_t total = 0;
    for (const Thumbnail& t : _thumbnails)
      total += sizeof t + static_cast<std::size_t>(t.png.capacity());
    return total;
  }
  /// Writes every page that is full into `folder` as contact-sheet-01.png, -02.png and so on,
  /// and lets its thumbnails go: called after each Add, it keeps memory within one page however
  /// many pictures come. False with `error` when a page cannot be written.
  bool Flush(const std::string& folder, std::string& error);
  /// Writes the pages not written yet into `folder`: contact-sheet.png when one page holds
  /// every picture, else the numbered pages; the paths of every page go to `files`. Nothing is
  /// written without a thumbnail. False with `error` when a page cannot be written.
  bool Write(const std::string& folder, std::vector<std::string>& files, std::string& error);

 private:
  struct Thumbnail {
    int step;
    int width, height;
    QByteArray png;
  };
  /// How many of the held thumbnails, in order, fill a page.
  std::size_t PerPage() const;
  /// Draws the first `count` held thumbnails as one page and writes it at `path`.
  bool WritePage(std::size_t count, const std::string& path, std::string& error) const;
  std::vector<Thumbnail> _thumbnails;
  std::vector<std::string> _written;  // pages written by Flush
};

/// Writes `image` as a PNG at `path`, in full or not at all: on failure no partial file is
/// left, and `error` says why.
bool WritePng(const QImage& image, const std::string& path, std::string& error);

}  // namespace hxdemo
