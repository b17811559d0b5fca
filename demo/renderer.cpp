// Renderer: the model's faces, edges and highlights through the rasteriser (raster.h), anchors
// and leader lines, controls by look, textures read through Qt, placeholders.
#include "renderer.h"

#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVizHitMask.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

// oneTBB names a member `emit`, which Qt defines away as a keyword.
#pragma push_macro("emit")
#undef emit
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#pragma pop_macro("emit")

#include "model.h"
#include "raster.h"

namespace hxdemo {

namespace {

constexpr const char* kFontFamily = "DejaVu Sans";
// Most frames kept of an animation, and most pixels over all its frames.
constexpr int kMostFrames = 512;
constexpr qint64 kMostAnimationPixels = 64ll * 1024 * 1024;

QColor ToQColor(const QOBVidColor& c) { return QColor(c.red, c.green, c.blue, c.alpha); }
QRectF ToQRect(const QOBVidRect& r) { return QRectF(r.x, r.y, r.width, r.height); }

QFont Font(int pixelSize, bool bold) {
  QFont font(QString::fromLatin1(kFontFamily));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// A one-pixel frame just inside `r`.
void Outline(QPainter& painter, const QRectF& r, const QColor& colour) {
  painter.fillRect(QRectF(r.x(), r.y(), r.width(), 1.0), colour);
  painter.fillRect(QRectF(r.x(), r.bottom() - 1.0, r.width(), 1.0), colour);
  painter.fillRect(QRectF(r.x(), r.y() + 1.0, 1.0, r.height() - 2.0), colour);
  painter.fillRect(QRectF(r.right() - 1.0, r.y() + 1.0, 1.0, r.height() - 2.0), colour);
}

void Placeholder(QPainter& painter, const QOBVidRect& r) {
  painter.save();
  painter.setClipRect(ToQRect(r), Qt::IntersectClip);
  painter.fillRect(ToQRect(r), ToQColor(kPlaceholderColor));
  painter.setPen(QPen(Qt::black, 1.0));
  const double step = 8.0, span = r.width + r.height;
  for (double d = -span; d <= span; d += step) {
    painter.drawLine(QPointF(r.x + d, r.y), QPointF(r.x + d + r.height, r.y + r.height));
    painter.drawLine(QPointF(r.x + d + r.height, r.y), QPointF(r.x + d, r.y + r.height));
  }
  painter.restore();
}

// An arrow with its tip on the pointer's position.
void Cursor(QPainter& painter, const QOBMathPoint2Df& at) {
  static const QPointF kShape[] = {{0, 0},     {0, 17}, {4.5, 13}, {7.5, 19.5},
                                   {10, 18.5}, {7, 12}, {12, 12}};
  QPolygonF arrow;
  for (const QPointF& p : kShape) arrow << QPointF(at.x, at.y) + p;
  painter.setPen(QPen(Qt::black, 1.2));
  painter.setBrush(Qt::white);
  painter.drawPolygon(arrow);
  painter.setBrush(Qt::NoBrush);
}

}  // namespace

struct Renderer::Texture {
  std::vector<QImage> frames;
  std::vector<int> delays;  // milliseconds each frame shows
  int total = 0;            // their sum
};

namespace {

// The frame size an MNG file's header gives (Qt's reader tells it only after decoding).
QSize MngFrameSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {};
  static const unsigned char kSignature[8] = {0x8a, 'M', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "MHDR", 4) != 0) return {};
  auto word = [&](int at) {
    return (static_cast<std::uint32_t>(head[at]) << 24) |
           (static_cast<std::uint32_t>(head[at + 1]) << 16) |
           (static_cast<std::uint32_t>(head[at + 2]) << 8) | head[at + 3];
  };
  const std::uint32_t width = word(16), height = word(20);
  constexpr std::uint32_t kMost = 1u << 30;
  return QSize(static_cast<int>(std::min(width, kMost)), static_cast<int>(std::min(height, kMost)));
}

QString Text(const QOBUnicodeString& text) { return QString::fromUtf8(text.ConvertToChar()); }

}  // namespace

// ---- placement helpers -------------------------------------------------------------------------

void PrepareQtEnvironment() {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    const std::string folder = "/tmp/runtime-" + std::to_string(::getuid());
    struct stat info {};
    if (::mkdir(folder.c_str(), 0700) == 0 ||
        (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 0777) == 0700))
      ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 0);
  }
}

QFont LabelFont() { return Font(13, true); }
QFont TooltipFont() { return Font(11, false); }

QOBVidRect ControlLayout::Icon(const QOBVidRect& control) {
  const float side = std::max(0.0f, control.height - 2.0f * kPadding);
  return QOBVidRect{control.x + kPadding, control.y + kPadding, side, side};
}

QOBVidRect ControlLayout::ColourStrip(const QOBVidRect& control) {
  constexpr float kWidth = 12.0f;
  return QOBVidRect{control.x + control.width - kWidth - 2.0f, control.y + kPadding, kWidth,
                    std::max(0.0f, control.height - 2.0f * kPadding)};
}

QOBVidRect ControlLayout::Tooltip(const QOBVidRect& control, double textWidth) {
  return QOBVidRect{control.x, control.y + control.height + 4.0f,
                    static_cast<float>(textWidth) + 12.0f, 20.0f};
}

namespace {

// An edge indicator's arrow: a filled triangle with its tip at `tip`, pointing along the unit
// vector `direction` (y down), towards an anchor outside the view.
void Arrow(QPainter& painter, const QOBMathPoint2Df& tip, const QOBMathPoint2Df& direction) {
  if (!tip.IsFinite() || !direction.IsFinite()) return;
  const QPointF t(tip.x, tip.y), d(direction.x, direction.y), n(-direction.y, direction.x);
  const QPointF base = t - d * kArrowLength;
  const QPointF points[] = {t, base + n * (kArrowLength * 0.55), base - n * (kArrowLength * 0.55)};
  painter.setPen(QPen(QColor(20, 20, 20), 1.2));
  painter.setBrush(ToQColor(kLeaderColor));
  painter.drawPolygon(points, 3);
}

}  // namespace

// ---- the renderer ------------------------------------------------------------------------------

// The renderer's hit mask: asks the renderer while it lives, answers opaque afterwards.
struct Renderer::HitMaskOf : QOBVizHitMask {
  explicit HitMaskOf(Renderer* of) : renderer(of) {}
  unsigned char Alpha(const QOBVidCtlButton& control, QOBVidState state, const QOBVidRect& rect,
                      const QOBMathPoint2Df& at) override {
    return renderer != nullptr ? renderer->HitAlpha(control, state, rect, at) : 255;
  }
  Renderer* renderer;
};

Renderer::Renderer(std::ostream& report, std::string reportBase)
    : _report(report),
      _reportBase(std::move(reportBase)),
      _scene(std::make_unique<RendererScene>()),
      _hitMask(new HitMaskOf(this)) {
  const char* serial = std::getenv("HXNMRL_RENDER_SERIAL");
  _parallel = serial == nullptr || *serial == '\0' || std::strcmp(serial, "0") == 0;
  while (_reportBase.size() > 1 && _reportBase.back() == '/') _reportBase.pop_back();
}

Renderer::~Renderer() {
  // Viewers may hold the mask longer.
  if (_hitMask != nullptr) {
    _hitMask->renderer = nullptr;
    _hitMask->Release();
  }
}

QOBVizHitMask* Renderer::HitMask() const { return _hitMask; }

const Renderer::Texture* Renderer::Find(std::string_view view) {
  if (const auto it = _textures.find(view); it != _textures.end()) return it->second.get();
  const std::string path(view);
  std::string reason;
  auto texture = std::make_unique<Texture>();
  std::error_code ec;
  // Only a regular file is opened: a FIFO would block the reader, a device never end.
  const std::filesystem::file_status status =
      path.empty() ? std::filesystem::file_status{} : std::filesystem::status(path, ec);
  if (path.empty()) {
    reason = "an empty path";
  } else if (ec || !std::filesystem::exists(status)) {
    reason = "no such file";
  } else if (std::filesystem::is_directory(status)) {
    reason = "a folder, not an image";
  } else if (std::filesystem::is_fifo(status)) {
    reason = "a FIFO, not an image file";
  } else if (std::filesystem::is_character_file(status) || std::filesystem::is_block_file(status)) {
    reason = "a device, not an image file";
  } else if (!std::filesystem::is_regular_file(status)) {
    reason = "not a regular file";
  } else {
    QImageReader reader(QString::fromStdString(path));
    reader.setAllocationLimit(kLargestTexture * kLargestTexture * 4 / (1024 * 1024));
    QSize size = reader.size();  // from the header: nothing is decoded yet
    if (!size.isValid()) size = MngFrameSize(path);
    if (size.isValid() && (size.width() > kLargestTexture || size.height() > kLargestTexture)) {
      reason = std::to_string(size.width()) + " x " + std::to_string(size.height()) +
               " pixels, more than " + std::to_string(kLargestTexture) + " x " +
               std::to_string(kLargestTexture) + ": not decoded";
    } else {
      qint64 pixels = 0;
      while (static_cast<int>(texture->frames.size()) < kMostFrames) {
        QImage frame = reader.read();
        if (frame.isNull()) break;
        pixels += static_cast<qint64>(frame.width()) * frame.height();
        if (frame.width() > kLargestTexture || frame.height() > kLargestTexture ||
            pixels > kMostAnimationPixels)
          break;
        texture->frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        const int delay = reader.nextImageDelay();
        // As browsers do: a delay of 10 ms or less is a file's "as fast as possible".
        texture->delays.push_back(delay > 10 ? delay : 100);
        texture->total += texture->delays.back();
        if (!reader.supportsAnimation() && reader.imageCount() <= 1) break;
      }
      if (texture->frames.empty())
        reason = "not a readable image (" + reader.errorString().toStdString() + ")";
    }
  }
  if (!reason.empty()) {
    std::string shown = path;
    if (!_reportBase.empty() && shown.size() > _reportBase.size() + 1 &&
        shown.compare(0, _reportBase.size(), _reportBase) == 0 && shown[_reportBase.size()] == '/')
      shown = shown.substr(_reportBase.size() + 1);
    _report << "  texture " << shown << " cannot be drawn: " << reason
            << "; a magenta placeholder stands in for it\n";
    _unreadable.push_back(path);
    texture.reset();
  }
  return (_textures[path] = std::move(texture)).get();
}

unsigned char Renderer::HitAlpha(const QOBVidCtlButton& control, QOBVidState state,
                                 const QOBVidRect& rect, const QOBMathPoint2Df& at) {
  const QOBVidLook& look = control.GetLook(state);
  if (look.texture.IsEmpty()) return 255;
  // The control's picture as Paint copies it: whole device pixels, from a rounded origin.
  const double ratio = _paintedRatio;
  const double x0 = std::round(rect.x * ratio) / ratio, y0 = std::round(rect.y * ratio) / ratio;
  const auto whole = [ratio](float length) {
    return static_cast<float>(static_cast<double>(std::lround(length * ratio)) / ratio);
  };
  const QOBVidRect drawn{0.0f, 0.0f, whole(rect.width), whole(rect.height)};
  const QOBVidRect icon = ControlLayout::Icon(drawn);
  const double x = at.x - x0, y = at.y - y0;
  if (x >= icon.x + icon.width) return 255;  // the label's area
  if (x < icon.x || y < icon.y || y >= icon.y + icon.height || !(icon.width > 0.0f)) return 0;
  const Texture* texture = Find(look.texture.ConvertToChar());
  if (texture == nullptr) return 255;  // the placeholder is opaque
  const QSize size(std::max(1, static_cast<int>(std::lround(icon.width * ratio))),
                   std::max(1, static_cast<int>(std::lround(icon.height * ratio))));
  const QImage& frame = Frame(*texture, FrameIndex(*texture, _paintedMs), size);
  const int px =
      std::clamp(static_cast<int>((x - icon.x) / icon.width * frame.width()), 0, frame.width() - 1);
  const int py = std::clamp(static_cast<int>((y - icon.y) / icon.height * frame.height()), 0,
                            frame.height() - 1);
  return static_cast<unsigned char>(
      qAlpha(reinterpret_cast<const QRgb*>(frame.constScanLine(py))[px]));
}

const QImage& Renderer::AnchorDot(double ratio) {
  if (_dot.isNull() || _dot.devicePixelRatio() != ratio) {
    const int side = static_cast<int>(std::ceil(kAnchorDot * ratio));
    _dot = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    _dot.setDevicePixelRatio(ratio);
    _dot.fill(Qt::transparent);
    QPainter painter(&_dot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::white, 1.2));
    painter.setBrush(QColor(255, 120, 61));
    painter.drawEllipse(QPointF(kAnchorDot / 2.0, kAnchorDot / 2.0), 4.5, 4.5);
  }
  return _dot;
}

int Renderer::FrameIndex(const Texture& texture, double ms) {
  int index = 0;
  if (texture.frames.size() > 1 && texture.total > 0 && std::isfinite(ms) && ms > 0) {
    auto at = static_cast<long long>(std::fmod(ms, static_cast<double>(texture.total)));
    while (index + 1 < static_cast<int>(texture.frames.size()) &&
           at >= texture.delays[static_cast<std::size_t>(index)]) {
      at -= texture.delays[static_cast<std::size_t>(index)];
      ++index;
    }
  }
  return index;
}

const QImage& Renderer::Frame(const Texture& texture, int index, QSize size) {
  const auto key = std::make_tuple(&texture, index, size.width(), size.height());
  if (const auto it = _scaled.find(key); it != _scaled.end()) return it->second;
  if (_scaled.size() > 256) _scaled.clear();
  return _scaled[key] = texture.frames[static_cast<std::size_t>(index)].scaled(
             size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void Renderer::DrawControl(QPainter& painter, const QOBVidRect& r, const QOBVidLook& look,
                           const Texture* texture, int index, const QString& label, double ratio) {
  painter.fillRect(ToQRect(r), ToQColor(look.color));
  double labelX = r.x + 8.0;
  if (!look.texture.IsEmpty()) {
    const QOBVidRect icon = ControlLayout::Icon(r);
    labelX = icon.x + icon.width + 6.0;
    if (texture != nullptr) {
      const QSize size(std::max(1, static_cast<int>(std::lround(icon.width * ratio))),
                       std::max(1, static_cast<int>(std::lround(icon.height * ratio))));
      painter.setOpacity(look.textureAlpha / 255.0);
      painter.drawImage(ToQRect(icon), Frame(*texture, index, size));
      painter.setOpacity(1.0);
    } else {
      Placeholder(painter, icon);
    }
  }
  Outline(painter, ToQRect(r), QColor(0, 0, 0, 115));
  // The label stays clear of the colour strip at the right edge.
  const QOBVidRect strip = ControlLayout::ColourStrip(r);
  painter.setClipRect(QRectF(r.x, r.y, strip.x - 2.0 - r.x, r.height), Qt::IntersectClip);
  painter.setFont(LabelFont());
  painter.setPen(QColor(20, 23, 28));
  painter.drawText(QPointF(labelX, r.y + r.height / 2.0 + 5.0), label);
}

namespace {

// How an element is highlighted: by its mark in the scene's per-element arrays.
enum Mark : std::uint8_t { kPlain = 0, kSelected = 1, kPreselected = 2 };

static_assert(QOBModelColor{}.red == kFaceColor.red && QOBModelColor{}.green == kFaceColor.green &&
                  QOBModelColor{}.blue == kFaceColor.blue,
              "kFaceColor names the model's default face colour");

// Marks the frame's highlighted elements of `kind` in `marks` (one per element), the
// pre-selection over the selection; ids out of range are passed over. The marked ids go to
// `marked`, so that only they are cleared afterwards.
void MarkElements(const FrameInfo& frame, QOBModelElementKind kind,
                  std::vector<std::uint8_t>& marks, std::vector<std::uint32_t>& marked) {
  auto mark = [&](const QOBModelElement& e, Mark m) {
    if (e.kind != kind || e.id >= marks.size()) return;
    if (marks[e.id] == kPlain) marked.push_back(e.id);
    marks[e.id] = std::max<std::uint8_t>(marks[e.id], m);
  };
  for (const QOBModelElement& e : frame.selected) mark(e, kSelected);
  mark(frame.preselected, kPreselected);
}

// The model's triangles as the face pass draws them: triangle t of the model, in its face's
// colour, tinted by the face's highlight, lit at each corner.
class FaceTriangles final : public raster::TriangleSource {
 public:
  FaceTriangles(const QOBModel& shape, const RendererScene& scene)
      : _triangles(shape.Triangles()),
        _triangleFaces(shape.TriangleFaces()),
        _normals(shape.CornerNormals()),
        _faces(shape.Faces()),
        _scene(scene) {}

  std::size_t Count() const override {
    return std::min({_triangles.size(), _triangleFaces.size(), _normals.size()});
  }
  void Corners(std::size_t t, V3 (&v)[3]) const override {
    for (int k = 0; k < 3; ++k) v[k] = _scene.view[_triangles[t][static_cast<std::size_t>(k)]];
  }
  void Shades(std::size_t t, Shade (&shade)[3]) const override {
    const std::uint32_t f = _triangleFaces[t];
    const QOBModelFace& face = _faces[f];
    const Shade base{double(face.color.red), double(face.color.green), double(face.color.blue)};
    const Mark mark = static_cast<Mark>(_scene.faceMarks[f]);
    const QOBVidColor& tint = mark == kPreselected ? kPreselectColor : kSelectColor;
    const double mix = mark == kPreselected ? kPreselectMix : mark == kSelected ? kSelectMix : 0.0;
    const Shade tinted{tint.red * mix, tint.green * mix, tint.blue * mix};
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t p = _triangles[t][static_cast<std::size_t>(k)];
      const double facing =
          std::fabs(Dot(From(_normals[t][static_cast<std::size_t>(k)]), _scene.towards[p]));
      const double light = (kAmbient + (1.0 - kAmbient) * std::min(1.0, facing)) * (1.0 - mix);
      shade[k] = Shade{base.red * light + tinted.red, base.green * light + tinted.green,
                       base.blue * light + tinted.blue};
    }
  }

 private:
  const std::vector<std::array<std::uint32_t, 3>>& _triangles;
  const std::vector<std::uint32_t>& _triangleFaces;
  const std::vector<std::array<QOBMathPoint, 3>>& _normals;
  const std::vector<QOBModelFace>& _faces;
  const RendererScene& _scene;
};

// `work(i)` for every i below `count`, on worker threads when `parallel` and there are enough
// to pay for them; each i is independent of the others.
template <class Work>
void EachOf(std::size_t count, bool parallel, const Work& work) {
  constexpr std::size_t kGrain = 4096;
  if (!parallel || count < 2 * kGrain) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kGrain),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      raster::CleanVectorState();
                      for (std::size_t i = range.begin(); i != range.end(); ++i) work(i);
                    });
}

}  // namespace

QRect Renderer::PaintModel(QPainter& painter, const QOBVizViewer& viewer, const Model& model,
                           const FrameInfo& frame, double ratio, const std::vector<QLineF>& leaders,
                           bool copy) {
  RendererScene& scene = *_scene;
  const int width = std::max(1, static_cast<int>(std::ceil(viewer.GetViewportWidth() * ratio)));
  const int height = std::max(1, static_cast<int>(std::ceil(viewer.GetViewportHeight() * ratio)));
  if (!scene.Begin(width, height, _parallel))
    return {};  // too large to allocate: the background shows

  const QOBModel& shape = model.shape;
  const Camera camera(viewer, ratio);
  const std::vector<QOBMathPoint>& points = shape.Points();
  scene.view.resize(points.size());
  scene.towards.resize(points.size());
  EachOf(points.size(), _parallel, [&](std::size_t i) {
    scene.view[i] = camera.ToView(points[i]);
    scene.towards[i] = Unit(From(points[i]) - camera.eye);
  });

  std::vector<std::uint32_t> markedFaces, markedEdges;
  scene.faceMarks.resize(shape.Faces().size(), kPlain);
  scene.edgeMarks.resize(shape.Edges().size(), kPlain);
  MarkElements(frame, QOBModelElementFace, scene.faceMarks, markedFaces);
  MarkElements(frame, QOBModelElementEdge, scene.edgeMarks, markedEdges);

  // Faces through the depth buffer in the model's triangle order (face by face, a face's
  // triangles being one run): its colour, highlighted when marked, lit at each corner by the
  // light at the eye. A closed model's back faces are left out where its front faces hide
  // them, which Triangles verifies.
  raster::Triangles(scene, camera, FaceTriangles(shape, scene), _parallel,
                    raster::HiddenSide(scene, camera, shape));

  // Edges where no face hides them: the plain ones, then the selected over them, then the
  // pre-selected one.
  const std::vector<QOBMathPoint>& edgePoints = shape.EdgePoints();
  scene.edgeView.resize(edgePoints.size());
  EachOf(edgePoints.size(), _parallel,
         [&](std::size_t i) { scene.edgeView[i] = camera.ToView(edgePoints[i]); });
  std::vector<QLineF> runs[3];
  for (std::size_t e = 0; e < shape.Edges().size(); ++e) {
    const QOBModelEdge& edge = shape.Edges()[e];
    const std::size_t end =
        std::min<std::size_t>(edgePoints.size(), std::size_t{edge.firstPoint} + edge.pointCount);
    std::vector<QLineF>& into = runs[scene.edgeMarks[e]];
    for (std::size_t i = edge.firstPoint; i + 1 < end; ++i)
      raster::TraceSegment(scene, camera, scene.edgeView[i], scene.edgeView[i + 1], into);
  }
  // Lines go straight into the picture: Qt's antialiased strokes cost many times more. They
  // and the marks are listed in the order they are drawn, then drawn together (in parallel
  // bands when the faces are): the vertices' visibility reads only the depth buffer, which no
  // line changes.
  std::vector<raster::Stroke> strokes;
  auto line = [&](QPointF p, QPointF q, double wide, std::uint32_t rgb) {
    strokes.push_back({raster::Stroke::kLine, p, q, wide, rgb, 0});
  };
  const std::uint32_t edgeColour = raster::Opaque(kEdgeColor);
  for (const QLineF& run : runs[kPlain]) line(run.p1(), run.p2(), kEdgeWidth * ratio, edgeColour);
  for (const Mark mark : {kSelected, kPreselected}) {
    const std::uint32_t colour =
        raster::Opaque(mark == kPreselected ? kPreselectColor : kSelectColor);
    for (const QLineF& run : runs[mark])
      line(run.p1(), run.p2(), kHighlightEdgeWidth * ratio, colour);
  }

  // Highlighted vertices where no face hides them, the pre-selected one last.
  auto vertex = [&](const QOBModelElement& e, const QOBVidColor& colour) {
    if (e.kind != QOBModelElementVertex || e.id >= shape.Vertices().size()) return;
    const V3 at = camera.ToView(shape.Vertices()[e.id].position);
    if (at.z < camera.near) return;
    const QPointF screen = camera.Screen(at);
    if (!raster::Visible(scene, screen.x(), screen.y(), 1.0 / at.z)) return;
    strokes.push_back({raster::Stroke::kSquare, screen, screen, kVertexMark * ratio,
                       raster::Opaque(colour), edgeColour});
  };
  for (const QOBModelElement& e : frame.selected)
    if (e != frame.preselected) vertex(e, kSelectColor);
  vertex(frame.preselected, kPreselectColor);

  for (std::uint32_t f : markedFaces) scene.faceMarks[f] = kPlain;
  for (std::uint32_t e : markedEdges) scene.edgeMarks[e] = kPlain;

  for (const QLineF& leader : leaders)
    line(leader.p1() * ratio, leader.p2() * ratio, 1.5 * ratio, raster::Opaque(kLeaderColor));
  raster::Strokes(scene, strokes, _parallel);

  if (!(scene.dirtyX0 < scene.dirtyX1 && scene.dirtyY0 < scene.dirtyY1)) return {};
  const QRect drawn(scene.dirtyX0, scene.dirtyY0, scene.dirtyX1 - scene.dirtyX0,
                    scene.dirtyY1 - scene.dirtyY0);
  if (copy) {
    const QRectF source(drawn);
    painter.drawImage(QRectF(source.topLeft() / ratio, source.size() / ratio), scene.faces, source);
  }
  return drawn;
}

void Renderer::Paint(QPainter& painter, const QOBVizViewer& viewer, const Model& model,
                     const FrameInfo& frame) {
  const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  _paintedMs = frame.animationMs;
  _paintedRatio = ratio > 0.0 ? ratio : 1.0;
  const QRectF viewport(0, 0, viewer.GetViewportWidth(), viewer.GetViewportHeight());
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point mark = start;
  // Milliseconds since the last call.
  auto lap = [&mark] {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
  };
  painter.save();
  // The model's picture, the anchors and the controls are drawn in bands of rows on worker
  // threads when the picture is an image this painter draws on without a transform or clip of
  // its own (see below). Band
  // edges fall on whole units of the painter as well as whole device pixels, so that each
  // band's clip is exactly its rows.
  int bandUnits = 0;
  for (int units = 16; units <= 64 && bandUnits == 0; ++units) {
    const double rows = units * ratio;
    if (rows >= 24.0 && rows == std::round(rows)) bandUnits = units;
  }
  QImage* canvas = painter.device() != nullptr && painter.device()->devType() == QInternal::Image
                       ? static_cast<QImage*>(painter.device())
                       : nullptr;
  const bool canBand = _parallel && bandUnits > 0 && canvas != nullptr &&
                       canvas->format() == QImage::Format_ARGB32_Premultiplied &&
                       canvas->devicePixelRatio() == ratio && !painter.hasClipping() &&
                       painter.worldTransform().isIdentity() && !painter.viewTransformEnabled() &&
                       painter.compositionMode() == QPainter::CompositionMode_SourceOver;
  // Leader lines go with the model, before the anchors and every control, so that no line
  // crosses a control. The anchors are copies of one drawn dot: Qt draws small antialiased
  // ellipses many times slower.
  // The leader's two ends come from the placement: the anchor's projection and the nearest
  // point of the widget's border. A dimmed widget's leader and dot are drawn too; an indicator
  // has its arrow instead.
  // Everything of a widget is drawn at its placement's opacity, which a fade moves between 0
  // and 1. Opaque leaders go into the model's picture; a fading one is stroked over it.
  std::vector<QLineF> leaders;
  std::vector<std::pair<QLineF, double>> fadingLeaders;
  std::vector<std::pair<QPointF, double>> anchors;
  std::vector<QOBVizPlacement> arrows;
  for (int i = 0; i < viewer.GetSyncCount(); ++i) {
    QOBVidModelWidget* widget = viewer.GetSyncWidget(i);
    if (widget == nullptr || !widget->IsShown() || widget->IsDestructionRequested()) continue;
    const QOBVizPlacement placement = viewer.GetPlacement(widget);
    if (!(placement.opacity > 0.0f)) continue;
    if (placement.look == QOBVizLookIndicator) {
      arrows.push_back(placement);
      continue;
    }
    if (placement.look != QOBVizLookNormal && placement.look != QOBVizLookDimmed) continue;
    if (placement.hasLeader && (placement.leaderAnchor.x != placement.leaderBorder.x ||
                                placement.leaderAnchor.y != placement.leaderBorder.y)) {
      const QLineF leader(placement.leaderAnchor.x, placement.leaderAnchor.y,
                          placement.leaderBorder.x, placement.leaderBorder.y);
      if (placement.opacity >= 1.0f) {
        leaders.push_back(leader);
      } else {
        fadingLeaders.emplace_back(leader, placement.opacity);
      }
    }
    anchors.emplace_back(QPointF(placement.anchorOnScreen.x, placement.anchorOnScreen.y),
                         std::min(1.0, static_cast<double>(placement.opacity)));
  }
  // The background fill and the model's picture go into the bands too, each band's rows filled
  // and then covered while they are in the cache, unless a fading leader is to be stroked
  // between the model and the anchors. An opaque fill of the whole image writes one value to
  // every pixel, so a band fills its rows itself when the viewport is exactly the image.
  const bool modelInBands = canBand && fadingLeaders.empty() && painter.opacity() == 1.0;
  const bool fillInBands = modelInBands &&
                           viewport.width() * ratio == static_cast<double>(canvas->width()) &&
                           viewport.height() * ratio == static_cast<double>(canvas->height());
  if (!fillInBands) painter.fillRect(viewport, ToQColor(kBackground));
  const QPainter::RenderHints modelHints = painter.renderHints();
  const QRect modelRect = PaintModel(painter, viewer, model, frame, ratio, leaders, !modelInBands);
  _times.model = lap();
  if (!fadingLeaders.empty()) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(ToQColor(kLeaderColor), 1.5));
    for (const auto& [leader, opacity] : fadingLeaders) {
      painter.setOpacity(opacity);
      painter.drawLine(leader);
    }
    painter.setOpacity(1.0);
  }
  // The anchors are drawn with the controls, over the leaders and under every control, with the
  // render hints the painter has here.
  const QImage& dot = AnchorDot(ratio);
  const bool anchorsSmooth = painter.testRenderHint(QPainter::Antialiasing);
  const double half = kAnchorDot / 2.0, dotSide = dot.height() / ratio;
  struct AnchorDraw {
    QPointF at;  // the dot's corner, at whole device pixels: Qt copies an image at a fraction of a
                 // pixel much more slowly
    double opacity;
  };
  std::vector<AnchorDraw> dots;
  dots.reserve(anchors.size());
  for (const auto& [at, opacity] : anchors) {
    dots.push_back({QPointF(std::round((at.x() - half) * ratio) / ratio,
                            std::round((at.y() - half) * ratio) / ratio),
                    opacity});
  }

  // Controls in the order their widgets were added, so the last one is on top, as for input.
  // Each is drawn once into a picture of its own, kept while its look stays the same: a frame
  // then copies one picture per control, much faster than drawing its parts again.
  const QFont tipFont = TooltipFont();
  if (_sprites.size() > 2048) {
    _sprites.clear();
    _lastSprites.clear();
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The controls are looked up (and their pictures made) in order on this thread, then drawn:
  // in bands of rows on worker threads when the picture is an image this painter draws on
  // without a transform or clip of its own. Each band paints through an image over the very
  // same pixels, clipped to its rows, every control that reaches them in the same order: the
  // same blends over the same bytes.
  struct ControlDraw {
    const QImage* sprite = nullptr;
    QPointF at;  // the picture's corner
    double opacity = 1.0, fade = 1.0;
    bool ring = false;
    QRectF ringRect;
    bool tip = false;
    QString tipText;
    QOBVidRect tipBox;
    double top = 0, bottom = 0;  // the rows it may reach, in the painter's units
  };
  std::vector<ControlDraw> draws;
  const std::vector<QOBVizPointerTarget> shown = QOBVizPointer::Shown(viewer);
  draws.reserve(shown.size());
  if (_lastSprites.size() < shown.size()) _lastSprites.resize(shown.size());
  const int ratioKey = static_cast<int>(std::lround(ratio * 1000));
  for (std::size_t n = 0; n < shown.size(); ++n) {
    const QOBVizPointerTarget& target = shown[n];
    const QOBVidCtlButton& control = *target.control;
    // A widget whose anchor the model hides is drawn faint when the viewer dims it, and every
    // look at the opacity its fade has reached.
    const double fade = std::clamp(static_cast<double>(target.opacity), 0.0, 1.0);
    const double opacity = (target.look == QOBVizLookDimmed ? kDimmedOpacity : 1.0) * fade;
    if (!(opacity > 0.0)) continue;
    const QOBVidRect& r = target.rect;
    const QOBVidLook& look = control.GetLook(control.GetVisualState());
    LastSprite& last = _lastSprites[n];
    const Texture* texture = nullptr;
    int index = 0;
    const char* path = look.texture.IsEmpty() ? nullptr : look.texture.ConvertToChar();
    if (path != nullptr) {
      // A path met before always finds the same texture.
      texture = last.sprite != nullptr && last.key.textureKind != 0 && last.texturePath == path
                    ? last.texture
                    : Find(path);
      if (texture != nullptr) {
        if (texture->frames.size() > 1) _animated = true;
        index = FrameIndex(*texture, frame.animationMs);
      }
    }
    const int width = static_cast<int>(std::lround(r.width * ratio));
    const int height = static_cast<int>(std::lround(r.height * ratio));
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) continue;
    const std::uint32_t colour = (static_cast<std::uint32_t>(look.color.red) << 24) |
                                 (static_cast<std::uint32_t>(look.color.green) << 16) |
                                 (static_cast<std::uint32_t>(look.color.blue) << 8) |
                                 look.color.alpha;
    const int textureKind = path == nullptr ? 0 : (texture == nullptr ? 1 : 2);
    const char* label = control.GetLabel().ConvertToChar();
    const QImage* sprite = nullptr;
    if (last.sprite != nullptr && last.key.colour == colour &&
        last.key.textureKind == textureKind && last.key.texture == texture &&
        last.key.frame == index && last.key.alpha == look.textureAlpha && last.key.width == width &&
        last.key.height == height && last.key.ratio == ratioKey && last.key.label == label) {
      sprite = last.sprite;
    } else {
      SpriteKey key{label, colour, textureKind, texture, index, look.textureAlpha,
                    width, height, ratioKey};
      auto found = _sprites.find(key);
      if (found == _sprites.end()) {
        QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter on(&picture);
        DrawControl(
            on,
            QOBVidRect{0, 0, static_cast<float>(width / ratio), static_cast<float>(height / ratio)},
            look, texture, index, QString::fromUtf8(label), ratio);
        on.end();
        found = _sprites.emplace(key, std::move(picture)).first;
      }
      sprite = &found->second;
      last = LastSprite{path != nullptr ? std::string(path) : std::string(), texture,
                        std::move(key), sprite};
    }
    ControlDraw draw;
    draw.sprite = sprite;
    draw.at = QPointF(std::round(r.x * ratio) / ratio, std::round(r.y * ratio) / ratio);
    draw.opacity = opacity;
    draw.fade = fade;
    draw.top = draw.at.y();
    draw.bottom = draw.at.y() + height / ratio;
    if (frame.focused != nullptr && target.control == frame.focused) {
      // Around the control, so that the hovered and pressed looks inside stay visible.
      const double out = kFocusRingGap + kFocusRingWidth;
      draw.ring = true;
      draw.ringRect = QRectF(std::round(r.x - out), std::round(r.y - out),
                             std::round(r.width + 2.0 * out), std::round(r.height + 2.0 * out));
      draw.top = std::min(draw.top, draw.ringRect.top());
      draw.bottom = std::max(draw.bottom, draw.ringRect.bottom());
    }
    if (control.IsPointerOver() && !control.GetTooltip().IsEmpty()) {
      draw.tip = true;
      draw.tipText = Text(control.GetTooltip());
      draw.tipBox =
          ControlLayout::Tooltip(r, QFontMetricsF(tipFont).horizontalAdvance(draw.tipText));
      // The text may reach a little beyond its box.
      draw.top = std::min(draw.top, draw.tipBox.y - 16.0);
      draw.bottom = std::max(draw.bottom, draw.tipBox.y + draw.tipBox.height + 16.0);
    }
    draw.top -= 2.0;
    draw.bottom += 2.0;
    draws.push_back(std::move(draw));
  }
  auto drawControl = [&tipFont](QPainter& on, const ControlDraw& d) {
    if (d.opacity != on.opacity()) on.setOpacity(d.opacity);
    on.drawImage(d.at, *d.sprite);
    if (d.ring) {
      on.setOpacity(d.fade);
      for (int i = 0; i < static_cast<int>(kFocusRingWidth); ++i)
        Outline(on, d.ringRect.adjusted(i, i, -i, -i), ToQColor(kFocusRingColor));
      on.setOpacity(d.opacity);
    }
    if (d.tip) {
      on.setFont(tipFont);
      on.fillRect(ToQRect(d.tipBox), ToQColor(kTooltipColor));
      Outline(on, ToQRect(d.tipBox), QColor(26, 26, 26));
      on.setPen(QColor(26, 26, 26));
      on.drawText(QPointF(d.tipBox.x + 6.0, d.tipBox.y + 14.0), d.tipText);
    }
  };
  auto drawDots = [&](QPainter& on, double top, double bottom) {
    for (const AnchorDraw& d : dots) {
      if (!(d.at.y() - 2.0 < bottom && top < d.at.y() + dotSide + 2.0)) continue;
      if (d.opacity != on.opacity()) on.setOpacity(d.opacity);
      on.drawImage(d.at, dot);
    }
    on.setOpacity(1.0);
  };
  _times.lookup = lap();
  const QPainter::RenderHints hints = painter.renderHints();
  if (!canBand) {
    painter.setRenderHint(QPainter::Antialiasing, anchorsSmooth);
    drawDots(painter, -HUGE_VAL, HUGE_VAL);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ControlDraw& d : draws) drawControl(painter, d);
  } else {
    auto* bits = const_cast<uchar*>(canvas->constBits());
    const int imageWidth = canvas->width(), imageHeight = canvas->height();
    const qsizetype stride = canvas->bytesPerLine();
    const QImage::Format format = canvas->format();
    const int bands = static_cast<int>(std::ceil(viewport.height() / bandUnits));
    const QRgb background = ToQColor(kBackground).rgba();
    const int bandRows = static_cast<int>(std::lround(bandUnits * ratio));
    tbb::parallel_for(0, bands, [&](int b) {
      const double top = static_cast<double>(b) * bandUnits, bottom = top + bandUnits;
      const int firstRow = b * bandRows, endRow = std::min(imageHeight, firstRow + bandRows);
      if (fillInBands) {
        for (int y = firstRow; y < endRow; ++y) {
          auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
          std::fill(row, row + imageWidth, background);
        }
      }
      const bool modelHere = modelInBands && !modelRect.isEmpty() && modelRect.top() < endRow &&
                             firstRow <= modelRect.bottom();
      if (!modelHere && dots.empty() && draws.empty()) return;
      QImage over(bits, imageWidth, imageHeight, stride, format);
      over.setDevicePixelRatio(ratio);
      QPainter on(&over);
      // The hints of each part are those the painter had when it drew that part: the model's
      // differ from the controls' in antialiasing alone.
      on.setRenderHints(modelHere ? modelHints : hints);
      on.setClipRect(
          QRect(0, b * bandUnits, static_cast<int>(std::ceil(viewport.width())) + 1, bandUnits));
      if (modelHere) {
        const QRectF source(modelRect);
        on.drawImage(QRectF(source.topLeft() / ratio, source.size() / ratio), _scene->faces,
                     source);
      }
      on.setRenderHint(QPainter::Antialiasing, anchorsSmooth);
      drawDots(on, top, bottom);
      on.setRenderHint(QPainter::Antialiasing, false);
      for (const ControlDraw& d : draws)
        if (d.top < bottom && top < d.bottom) drawControl(on, d);
    });
  }

  _times.drawn = lap();
  painter.setOpacity(1.0);
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const QOBVizPlacement& p : arrows) {
    painter.setOpacity(std::min(1.0, static_cast<double>(p.opacity)));
    Arrow(painter, p.arrowTip, p.arrowDirection);
  }
  painter.setOpacity(1.0);
  // A pointer far off the viewport has nothing to show (and such coordinates are beyond what
  // the rasteriser takes).
  if (frame.pointer && frame.pointer->IsFinite() && frame.pointer->x > -32.0f &&
      frame.pointer->y > -32.0f && frame.pointer->x < viewport.width() + 32.0 &&
      frame.pointer->y < viewport.height() + 32.0)
    Cursor(painter, *frame.pointer);
  painter.setFont(Font(14, true));
  painter.setPen(QColor(217, 222, 230));
  painter.drawText(QPointF(12.0, 22.0), QString::fromStdString(frame.caption));
  painter.restore();
  _times.total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QImage Renderer::Draw(const QOBVizViewer& viewer, const Model& model, const FrameInfo& frame,
                      double devicePixelRatio) {
  const double ratio =
      std::isfinite(devicePixelRatio) ? std::clamp(devicePixelRatio, 0.25, 8.0) : 1.0;
  QImage image(std::max(1, static_cast<int>(std::ceil(viewer.GetViewportWidth() * ratio))),
               std::max(1, static_cast<int>(std::ceil(viewer.GetViewportHeight() * ratio))),
               QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.setDevicePixelRatio(ratio);
  QPainter painter(&image);
  Paint(painter, viewer, model, frame);
  return image;
}

}  // namespace hxdemo
