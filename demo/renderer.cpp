// Renderer: the model through a depth buffer, its visible edges and circles, anchors and leader
// lines, controls by look, textures read through Qt, placeholders, contact sheet, PNG files.
#include "renderer.h"

#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QImageWriter>
#include <QPainterPath>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "model.h"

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

// ---- the camera, as the viewer projects -------------------------------------------------------

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 From(const QOBMathPoint& p) { return V3{p.x, p.y, p.z}; }
V3 operator-(V3 a, V3 b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, double s) { return V3{a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) {
  return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Unit(V3 a) {
  const double length = std::sqrt(Dot(a, a));
  return length > 0.0 ? a * (1.0 / length) : V3{};
}

// View space: x right, y up, z the depth in front of the eye; screen in device pixels.
struct Camera {
  V3 eye, right, up, forward;
  double focal = 1.0, near = 1e-6;
  double centreX = 0, centreY = 0, ratio = 1.0;

  explicit Camera(const QOBVizViewer& viewer, double pixelRatio) : ratio(pixelRatio) {
    eye = From(viewer.GetEye());
    const V3 view = From(viewer.GetTarget()) - eye;
    forward = Unit(view);
    right = Unit(Cross(forward, Unit(From(viewer.GetUp()))));
    up = Cross(right, forward);
    focal = (viewer.GetViewportHeight() / 2.0) /
            std::tan(viewer.GetFieldOfView() * std::numbers::pi / 360.0);
    // Nearer than this is cut away; far enough from the eye to keep projections in range.
    near = 1e-3 * std::sqrt(Dot(view, view));
    centreX = viewer.GetViewportWidth() / 2.0;
    centreY = viewer.GetViewportHeight() / 2.0;
  }
  V3 ToView(const QOBMathPoint& p) const {
    const V3 d = From(p) - eye;
    return V3{Dot(d, right), Dot(d, up), Dot(d, forward)};
  }
  // Device pixels of a view-space point in front of the near plane.
  QPointF Screen(const V3& v) const {
    return QPointF((centreX + focal * v.x / v.z) * ratio, (centreY - focal * v.y / v.z) * ratio);
  }
};

// The part of segment a-b at or beyond the near plane; false when none.
bool ClipNear(V3& a, V3& b, double near) {
  if (a.z < near && b.z < near) return false;
  if (a.z < near) a = a + (b - a) * ((near - a.z) / (b.z - a.z));
  if (b.z < near) b = b + (a - b) * ((near - b.z) / (a.z - b.z));
  return true;
}

}  // namespace

// The faces as drawn this frame, in device pixels, with their inverse depths.
struct RendererScene {
  int width = 0, height = 0;
  // The pixels the faces covered last frame: only they are cleared and copied.
  int dirtyX0 = 0, dirtyY0 = 0, dirtyX1 = 0, dirtyY1 = 0;
  QImage faces;
  std::vector<float> inverseDepth;  // 0 where no face
  std::vector<V3> view;             // the model's points in view space
};

struct Renderer::Texture {
  std::vector<QImage> frames;
  std::vector<int> delays;  // milliseconds each frame shows
  int total = 0;            // their sum
};

namespace {

struct Sample {
  double x, y, inverseDepth;
};

void Rasterise(RendererScene* scene, QPointF a, QPointF b, QPointF c, double ia, double ib,
               double ic, std::uint32_t colour) {
  double area = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
  if (!(std::fabs(area) > 1e-12)) return;
  if (area < 0) {
    std::swap(b, c);
    std::swap(ib, ic);
    area = -area;
  }
  const double minX = std::max(0.0, std::floor(std::min({a.x(), b.x(), c.x()})));
  const double maxX =
      std::min(static_cast<double>(scene->width - 1), std::ceil(std::max({a.x(), b.x(), c.x()})));
  const double minY = std::max(0.0, std::floor(std::min({a.y(), b.y(), c.y()})));
  const double maxY =
      std::min(static_cast<double>(scene->height - 1), std::ceil(std::max({a.y(), b.y(), c.y()})));
  if (minX > maxX || minY > maxY) return;
  scene->dirtyX0 = std::min(scene->dirtyX0, static_cast<int>(minX));
  scene->dirtyY0 = std::min(scene->dirtyY0, static_cast<int>(minY));
  scene->dirtyX1 = std::max(scene->dirtyX1, static_cast<int>(maxX) + 1);
  scene->dirtyY1 = std::max(scene->dirtyY1, static_cast<int>(maxY) + 1);
  // Edge functions, positive inside; each steps by a constant per pixel.
  struct Edge {
    double dx, dy, start;
  };
  auto edge = [](QPointF p, QPointF q, double x, double y) {
    return Edge{-(q.y() - p.y()), q.x() - p.x(),
                (q.x() - p.x()) * (y - p.y()) - (q.y() - p.y()) * (x - p.x())};
  };
  const double x0 = minX + 0.5, y0 = minY + 0.5;
  const Edge e0 = edge(b, c, x0, y0), e1 = edge(c, a, x0, y0), e2 = edge(a, b, x0, y0);
  const double inv = 1.0 / area;
  auto* pixels = reinterpret_cast<std::uint32_t*>(scene->faces.bits());
  const qsizetype stride = scene->faces.bytesPerLine() / 4;
  const int x1 = static_cast<int>(maxX), y1 = static_cast<int>(maxY);
  double r0 = e0.start, r1 = e1.start, r2 = e2.start;
  for (int y = static_cast<int>(minY); y <= y1; ++y, r0 += e0.dy, r1 += e1.dy, r2 += e2.dy) {
    double w0 = r0, w1 = r1, w2 = r2;
    float* depth = scene->inverseDepth.data() + static_cast<std::ptrdiff_t>(y) * scene->width;
    std::uint32_t* row = pixels + y * stride;
    for (int x = static_cast<int>(minX); x <= x1; ++x, w0 += e0.dx, w1 += e1.dx, w2 += e2.dx) {
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      const auto z = static_cast<float>((w0 * ia + w1 * ib + w2 * ic) * inv);
      if (z <= depth[x]) continue;
      depth[x] = z;
      row[x] = colour;
    }
  }
}

// Floor of a value not below -8 (points clipped to the picture's margin): without SSE 4.1,
// std::floor is a library call, and these run once per pixel.
inline int FloorNear(double v) { return static_cast<int>(v + 8.0) - 8; }

// Whether a point at `inverseDepth` on pixel (x, y) is in front of, or on, the faces there: it
// is hidden only when every face of its neighbourhood is clearly nearer.
bool Visible(const RendererScene& scene, double x, double y, double inverseDepth) {
  const int cx = FloorNear(x), cy = FloorNear(y);
  float farthest = std::numeric_limits<float>::max();
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = cx + dx, py = cy + dy;
      if (px < 0 || py < 0 || px >= scene.width || py >= scene.height) return true;
      farthest =
          std::min(farthest, scene.inverseDepth[static_cast<std::size_t>(py) * scene.width + px]);
    }
  }
  return inverseDepth * 1.004 >= farthest;
}

// Appends to `runs` the visible parts of view-space segment a-b, in device pixels.
// Narrows [t0, t1] to the part of the segment from `p` to `q` that lies over the overlay, with
// a margin of 2 pixels (Liang and Barsky's clipping). False when no part does.
bool ClipToOverlay(const RendererScene& scene, QPointF p, QPointF q, double& t0, double& t1) {
  const double d[2] = {q.x() - p.x(), q.y() - p.y()}, o[2] = {p.x(), p.y()};
  const double hi[2] = {scene.width + 2.0, scene.height + 2.0};
  for (int k = 0; k < 2; ++k) {
    for (const auto& [bound, sign] : {std::pair{-2.0, 1.0}, std::pair{hi[k], -1.0}}) {
      // sign * (o + t d - bound) >= 0
      const double num = sign * (o[k] - bound), den = sign * d[k];
      if (den == 0.0) {
        if (num < 0) return false;
      } else if (den > 0) {
        t0 = std::max(t0, -num / den);
      } else {
        t1 = std::min(t1, -num / den);
      }
    }
  }
  return t0 <= t1;
}

void TraceSegment(const RendererScene& scene, const Camera& camera, V3 a, V3 b,
                  std::vector<QLineF>& runs) {
  if (!ClipNear(a, b, camera.near)) return;
  const QPointF sa = camera.Screen(a), sb = camera.Screen(b);
  const double ia = 1.0 / a.z, ib = 1.0 / b.z;
  // Only the part over the picture (with a margin) is sampled.
  double t0 = 0.0, t1 = 1.0;
  if (!ClipToOverlay(scene, sa, sb, t0, t1)) return;
  const double d[2] = {sb.x() - sa.x(), sb.y() - sa.y()};
  const double p0[2] = {sa.x(), sa.y()};
  const double length = std::hypot(d[0], d[1]) * (t1 - t0);
  const int steps = std::max(1, static_cast<int>(std::ceil(length)));
  std::optional<QPointF> first, last;
  for (int s = 0; s <= steps; ++s) {
    const double t = t0 + (t1 - t0) * s / steps;
    const QPointF at(p0[0] + d[0] * t, p0[1] + d[1] * t);
    if (Visible(scene, at.x(), at.y(), ia + (ib - ia) * t)) {
      if (!first) first = at;
      last = at;
    } else if (first) {
      runs.emplace_back(*first, *last);
      first.reset();
    }
  }
  if (first) runs.emplace_back(*first, *last);
}

// Blends the opaque `rgb` with `alpha` (0 to 256) over a premultiplied pixel: two channels
// per multiplication.
inline std::uint32_t Blend(std::uint32_t dst, std::uint32_t rgb, std::uint32_t alpha) {
  const std::uint32_t keep = 256 - alpha;
  const std::uint32_t rb = ((rgb & 0x00ff00ffu) * alpha + (dst & 0x00ff00ffu) * keep) >> 8;
  const std::uint32_t ag = (((rgb >> 8) & 0x00ff00ffu) * alpha + ((dst >> 8) & 0x00ff00ffu) * keep);
  return (rb & 0x00ff00ffu) | (ag & 0xff00ff00u);
}

// An antialiased line `width` device pixels wide into the overlay. Each pixel column (or row,
// for a steep line) whose centre lies within the line's extent is drawn once, so lines that
// continue one another join without gaps or double pixels.
void PlotLine(RendererScene& scene, QPointF p, QPointF q, double width, std::uint32_t rgb) {
  if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(q.x()) ||
      !std::isfinite(q.y()))
    return;
  // Only the part over the overlay, with a margin, is drawn.
  double t0 = 0.0, t1 = 1.0;
  if (!ClipToOverlay(scene, p, q, t0, t1)) return;
  const double d[2] = {q.x() - p.x(), q.y() - p.y()}, o[2] = {p.x(), p.y()};
  q = QPointF(o[0] + d[0] * t1, o[1] + d[1] * t1);
  p = QPointF(o[0] + d[0] * t0, o[1] + d[1] * t0);
  const bool steep = std::fabs(q.y() - p.y()) > std::fabs(q.x() - p.x());
  auto major = [steep](QPointF v) { return steep ? v.y() : v.x(); };
  auto minor = [steep](QPointF v) { return steep ? v.x() : v.y(); };
  if (major(p) > major(q)) std::swap(p, q);
  const double span = major(q) - major(p);
  const double slope = span > 0 ? (minor(q) - minor(p)) / span : 0.0;
  const double half = width / 2.0 * std::sqrt(1.0 + slope * slope);
  const int majorSize = steep ? scene.height : scene.width;
  const int minorSize = steep ? scene.width : scene.height;
  int from = static_cast<int>(std::ceil(major(p) - 0.5));
  int to = std::max(from + 1, static_cast<int>(std::ceil(major(q) - 0.5)));  // at least a pixel
  from = std::max(from, 0);
  to = std::min(to, majorSize);
  if (from >= to) return;
  auto* pixels = reinterpret_cast<std::uint32_t*>(scene.faces.bits());
  const qsizetype stride = scene.faces.bytesPerLine() / 4;
  int lowest = minorSize, highest = -1;
  // Along the major axis one pixel at a time; across it the pixels the band covers.
  const qsizetype majorStep = steep ? stride : 1, minorStep = steep ? 1 : stride;
  double centre = minor(p) + (from + 0.5 - major(p)) * slope;
  for (int m = from; m < to; ++m, centre += slope) {
    const double low = centre - half, high = centre + half;
    const int first = std::max(0, FloorNear(low));
    const int last = std::min(minorSize - 1, FloorNear(high));
    std::uint32_t* pixel = pixels + m * majorStep + first * minorStep;
    for (int n = first; n <= last; ++n, pixel += minorStep) {
      const double coverage = std::min(high, n + 1.0) - std::max(low, static_cast<double>(n));
      if (coverage <= 0.0) continue;
      *pixel = Blend(*pixel, rgb, static_cast<std::uint32_t>(std::min(1.0, coverage) * 256.0));
    }
    lowest = std::min(lowest, first);
    highest = std::max(highest, last);
  }
  if (highest < lowest) return;
  const int x0 = steep ? lowest : from, x1 = steep ? highest + 1 : to;
  const int y0 = steep ? from : lowest, y1 = steep ? to : highest + 1;
  scene.dirtyX0 = std::min(scene.dirtyX0, x0);
  scene.dirtyY0 = std::min(scene.dirtyY0, y0);
  scene.dirtyX1 = std::max(scene.dirtyX1, x1);
  scene.dirtyY1 = std::max(scene.dirtyY1, y1);
}

std::uint32_t Opaque(const QOBVidColor& c) {
  return 0xff000000u | (static_cast<std::uint32_t>(c.red) << 16) |
         (static_cast<std::uint32_t>(c.green) << 8) | c.blue;
}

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

Renderer::Renderer(std::ostream& report, std::string reportBase)
    : _report(report),
      _reportBase(std::move(reportBase)),
      _scene(std::make_unique<RendererScene>()) {
  while (_reportBase.size() > 1 && _reportBase.back() == '/') _reportBase.pop_back();
}

Renderer::~Renderer() = default;

const Renderer::Texture* Renderer::Find(const std::string& path) {
  if (const auto it = _textures.find(path); it != _textures.end()) return it->second.get();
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

void Renderer::PaintModel(QPainter& painter, const QOBVizViewer& viewer, const Model& model,
                          double ratio, const std::vector<QLineF>& leaders) {
  RendererScene& scene = *_scene;
  const int width = std::max(1, static_cast<int>(std::ceil(viewer.GetViewportWidth() * ratio)));
  const int height = std::max(1, static_cast<int>(std::ceil(viewer.GetViewportHeight() * ratio)));
  if (scene.width != width || scene.height != height) {
    scene.width = width;
    scene.height = height;
    scene.faces = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (scene.faces.isNull()) {  // too large to allocate: the background shows
      scene.width = scene.height = 0;
      return;
    }
    scene.faces.fill(Qt::transparent);
    scene.inverseDepth.assign(static_cast<std::size_t>(width) * height, 0.0f);
  } else {
    for (int y = scene.dirtyY0; y < scene.dirtyY1; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(scene.faces.scanLine(y));
      std::fill(row + scene.dirtyX0, row + scene.dirtyX1, 0u);
      float* depth = scene.inverseDepth.data() + static_cast<std::ptrdiff_t>(y) * width;
      std::fill(depth + scene.dirtyX0, depth + scene.dirtyX1, 0.0f);
    }
  }
  scene.dirtyX0 = width;
  scene.dirtyY0 = height;
  scene.dirtyX1 = scene.dirtyY1 = 0;

  const Camera camera(viewer, ratio);
  scene.view.resize(model.points.size());
  for (std::size_t i = 0; i < model.points.size(); ++i)
    scene.view[i] = camera.ToView(model.points[i]);

  // Faces, flat-shaded by a light at the eye, through the depth buffer.
  for (std::size_t t = 0; t < model.triangles.size(); ++t) {
    const std::array<int, 3>& tri = model.triangles[t];
    V3 v[3] = {scene.view[static_cast<std::size_t>(tri[0])],
               scene.view[static_cast<std::size_t>(tri[1])],
               scene.view[static_cast<std::size_t>(tri[2])]};
    const V3 centre = (v[0] + v[1] + v[2]) * (1.0 / 3.0);
    const QOBMathPoint& n = model.normals[t];
    const V3 normal{Dot(From(n), camera.right), Dot(From(n), camera.up),
                    Dot(From(n), camera.forward)};
    const double facing = std::fabs(Dot(normal, Unit(centre)));
    const double light = kAmbient + (1.0 - kAmbient) * facing;
    const std::uint32_t colour = 0xff000000u |
                                 (static_cast<std::uint32_t>(kFaceColor.red * light) << 16) |
                                 (static_cast<std::uint32_t>(kFaceColor.green * light) << 8) |
                                 static_cast<std::uint32_t>(kFaceColor.blue * light);
    // Cut at the near plane: the part in front is one or two triangles.
    V3 kept[4];
    int count = 0;
    for (int k = 0; k < 3; ++k) {
      const V3& p = v[k];
      const V3& q = v[(k + 1) % 3];
      if (p.z >= camera.near) kept[count++] = p;
      if ((p.z >= camera.near) != (q.z >= camera.near))
        kept[count++] = p + (q - p) * ((camera.near - p.z) / (q.z - p.z));
    }
    for (int k = 1; k + 1 < count; ++k) {
      Rasterise(&scene, camera.Screen(kept[0]), camera.Screen(kept[k]), camera.Screen(kept[k + 1]),
                1.0 / kept[0].z, 1.0 / kept[k].z, 1.0 / kept[k + 1].z, colour);
    }
  }

  // Edges and circles where they are not behind a face.
  std::vector<QLineF> runs;
  for (const auto& [a, b] : model.edges) {
    TraceSegment(scene, camera, scene.view[static_cast<std::size_t>(a)],
                 scene.view[static_cast<std::size_t>(b)], runs);
  }
  for (const Circle& circle : model.circles) {
    const V3 centre = camera.ToView(circle.centre);
    const V3 normal = Unit(From(circle.normal));
    const V3 u = Unit(Cross(normal, std::fabs(normal.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}));
    const V3 w = Cross(normal, u);
    // As many segments as the circle has pixels of length, so it is smooth at any zoom.
    const double depth = std::max(camera.near, centre.z - circle.radius);
    const double pixels = 2.0 * std::numbers::pi * circle.radius * camera.focal * ratio / depth;
    const int segments = std::clamp(static_cast<int>(std::ceil(pixels / 2.0)), 24, 16384);
    auto at = [&](int i) {
      const double angle = 2.0 * std::numbers::pi * i / segments;
      return camera.ToView(QOBMathPoint(
          circle.centre.x + circle.radius * (u.x * std::cos(angle) + w.x * std::sin(angle)),
          circle.centre.y + circle.radius * (u.y * std::cos(angle) + w.y * std::sin(angle)),
          circle.centre.z + circle.radius * (u.z * std::cos(angle) + w.z * std::sin(angle))));
    };
    V3 previous = at(0);
    for (int i = 1; i <= segments; ++i) {
      const V3 next = at(i);
      TraceSegment(scene, camera, previous, next, runs);
      previous = next;
    }
  }
  // Lines go straight into the overlay: Qt's antialiased strokes cost many times more.
  for (const QLineF& run : runs)
    PlotLine(scene, run.p1(), run.p2(), 1.4 * ratio, Opaque(kEdgeColor));
  for (const QLineF& leader : leaders)
    PlotLine(scene, leader.p1() * ratio, leader.p2() * ratio, 1.5 * ratio, Opaque(kLeaderColor));

  if (scene.dirtyX0 < scene.dirtyX1 && scene.dirtyY0 < scene.dirtyY1) {
    const QRectF source(scene.dirtyX0, scene.dirtyY0, scene.dirtyX1 - scene.dirtyX0,
                        scene.dirtyY1 - scene.dirtyY0);
    painter.drawImage(QRectF(source.topLeft() / ratio, source.size() / ratio), scene.faces, source);
  }
}

void Renderer::Paint(QPainter& painter, const QOBVizViewer& viewer, const Model& model,
                     const FrameInfo& frame) {
  const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const QRectF viewport(0, 0, viewer.GetViewportWidth(), viewer.GetViewportHeight());
  painter.save();
  painter.fillRect(viewport, ToQColor(kBackground));

  // Leader lines go with the model, before the anchors and every control, so that no line
  // crosses a control. The anchors are copies of one drawn dot: Qt draws small antialiased
  // ellipses many times slower.
  // The leader's two ends come from the placement: the anchor's projection and the nearest
  // point of the widget's border. A dimmed widget's leader and dot are drawn too; an indicator
  // has its arrow instead.
  std::vector<QLineF> leaders;
  std::vector<QPointF> anchors;
  std::vector<QOBVizPlacement> arrows;
  for (int i = 0; i < viewer.GetSyncCount(); ++i) {
    QOBVidModelWidget* widget = viewer.GetSyncWidget(i);
    if (widget == nullptr || !widget->IsShown() || widget->IsDestructionRequested()) continue;
    const QOBVizPlacement placement = viewer.GetPlacement(widget);
    if (placement.look == QOBVizLookIndicator) {
      arrows.push_back(placement);
      continue;
    }
    if (placement.look != QOBVizLookNormal && placement.look != QOBVizLookDimmed) continue;
    if (placement.hasLeader && (placement.leaderAnchor.x != placement.leaderBorder.x ||
                                placement.leaderAnchor.y != placement.leaderBorder.y)) {
      leaders.emplace_back(placement.leaderAnchor.x, placement.leaderAnchor.y,
                           placement.leaderBorder.x, placement.leaderBorder.y);
    }
    anchors.emplace_back(placement.anchorOnScreen.x, placement.anchorOnScreen.y);
  }
  PaintModel(painter, viewer, model, ratio, leaders);
  const QImage& dot = AnchorDot(ratio);
  const double half = kAnchorDot / 2.0;
  // At whole device pixels: Qt copies an image at a fraction of a pixel much more slowly.
  for (const QPointF& at : anchors) {
    painter.drawImage(QPointF(std::round((at.x() - half) * ratio) / ratio,
                              std::round((at.y() - half) * ratio) / ratio),
                      dot);
  }

  // Controls in the order their widgets were added, so the last one is on top, as for input.
  // Each is drawn once into a picture of its own, kept while its look stays the same: a frame
  // then copies one picture per control, much faster than drawing its parts again.
  const QFont tipFont = TooltipFont();
  if (_sprites.size() > 2048) _sprites.clear();
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const QOBVizPointerTarget& target : QOBVizPointer::Shown(viewer)) {
    const QOBVidCtlButton& control = *target.control;
    // A widget whose anchor the model hides is drawn faint when the viewer dims it.
    const double opacity = target.look == QOBVizLookDimmed ? kDimmedOpacity : 1.0;
    if (opacity != painter.opacity()) painter.setOpacity(opacity);
    const QOBVidRect& r = target.rect;
    const QOBVidLook& look = control.GetLook(control.GetVisualState());
    const Texture* texture = nullptr;
    int index = 0;
    if (!look.texture.IsEmpty()) {
      texture = Find(look.texture.ConvertToChar());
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
    SpriteKey key{control.GetLabel().ConvertToChar(),
                  colour,
                  look.texture.IsEmpty() ? 0 : (texture == nullptr ? 1 : 2),
                  texture,
                  index,
                  look.textureAlpha,
                  width,
                  height,
                  static_cast<int>(std::lround(ratio * 1000))};
    auto found = _sprites.find(key);
    if (found == _sprites.end()) {
      QImage sprite(width, height, QImage::Format_ARGB32_Premultiplied);
      sprite.setDevicePixelRatio(ratio);
      sprite.fill(Qt::transparent);
      QPainter on(&sprite);
      DrawControl(
          on,
          QOBVidRect{0, 0, static_cast<float>(width / ratio), static_cast<float>(height / ratio)},
          look, texture, index, QString::fromUtf8(key.label.c_str()), ratio);
      on.end();
      found = _sprites.emplace(std::move(key), std::move(sprite)).first;
    }
    painter.drawImage(QPointF(std::round(r.x * ratio) / ratio, std::round(r.y * ratio) / ratio),
                      found->second);

    if (control.IsPointerOver() && !control.GetTooltip().IsEmpty()) {
      const QString tip = Text(control.GetTooltip());
      painter.setFont(tipFont);
      const QOBVidRect box =
          ControlLayout::Tooltip(r, QFontMetricsF(tipFont).horizontalAdvance(tip));
      painter.fillRect(ToQRect(box), ToQColor(kTooltipColor));
      Outline(painter, ToQRect(box), QColor(26, 26, 26));
      painter.setPen(QColor(26, 26, 26));
      painter.drawText(QPointF(box.x + 6.0, box.y + 14.0), tip);
    }
  }

  painter.setOpacity(1.0);
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const QOBVizPlacement& p : arrows) Arrow(painter, p.arrowTip, p.arrowDirection);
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

// ---- contact sheet and files -------------------------------------------------------------------

void ContactSheet::Add(int step, const QImage& picture) {
  if (picture.isNull()) return;
  const QSizeF logical = picture.deviceIndependentSize();
  // A thumbnail never wider than a page allows for its row.
  const double scale = std::min(kScale, 4096.0 / std::max(1.0, logical.width()));
  const QSize size(std::max(1, static_cast<int>(std::lround(logical.width() * scale))),
                   std::max(1, static_cast<int>(std::lround(logical.height() * scale))));
  QImage thumbnail = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  thumbnail.setDevicePixelRatio(1.0);
  Thumbnail kept{step, thumbnail.width(), thumbnail.height(), {}};
  QBuffer buffer(&kept.png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(thumbnail)) return;
  buffer.close();
  kept.png.squeeze();  // the buffer may have grown ahead of what was written
  _thumbnails.push_back(std::move(kept));
}

std::size_t ContactSheet::PerPage() const {
  int cellH = 0;
  for (const Thumbnail& t : _thumbnails)
    cellH = std::min(std::max(cellH, t.height), kSheetHeight - 2 * kGap - kBar);
  const int rowsPerPage = std::max(1, (kSheetHeight - kGap) / (cellH + kBar + kGap));
  return static_cast<std::size_t>(rowsPerPage) * kColumns;
}

bool ContactSheet::WritePage(std::size_t count, const std::string& path, std::string& error) const {
  int cellW = 0, cellH = 0;
  for (std::size_t i = 0; i < count; ++i) {
    cellW = std::max(cellW, _thumbnails[i].width);
    cellH = std::min(std::max(cellH, _thumbnails[i].height), kSheetHeight - 2 * kGap - kBar);
  }
  const int columns = std::min<int>(kColumns, static_cast<int>(count));
  const int rowHeight = cellH + kBar + kGap;
  const int rows = static_cast<int>((count + columns - 1) / columns);
  QImage sheet(kGap + columns * (cellW + kGap), kGap + rows * rowHeight,
               QImage::Format_ARGB32_Premultiplied);
  if (sheet.isNull()) {
    error = "the contact sheet is too large to make";
    return false;
  }
  sheet.fill(QColor(23, 26, 31));
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(Font(15, true));
  painter.setPen(QColor(217, 222, 230));
  for (std::size_t i = 0; i < count; ++i) {
    const Thumbnail& t = _thumbnails[i];
    const int x = kGap + static_cast<int>(i % columns) * (cellW + kGap);
    const int y = kGap + static_cast<int>(i / columns) * rowHeight;
    painter.drawText(QPointF(x + 2.0, y + 17.0), QStringLiteral("step %1").arg(t.step));
    QImage thumbnail;
    thumbnail.loadFromData(t.png, "png");
    painter.drawImage(QPointF(x, y + kBar), thumbnail);
  }
  painter.end();
  return WritePng(sheet, path, error);
}

namespace {
std::string PageName(const std::string& folder, std::size_t number) {
  char name[40];
  std::snprintf(name, sizeof name, "contact-sheet-%02zu.png", number);
  return folder + "/" + name;
}
}  // namespace

bool ContactSheet::Flush(const std::string& folder, std::string& error) {
  while (!_thumbnails.empty() && _thumbnails.size() >= PerPage()) {
    const std::size_t count = PerPage();
    const std::string path = PageName(folder, _written.size() + 1);
    if (!WritePage(count, path, error)) return false;
    _written.push_back(path);
    _thumbnails.erase(_thumbnails.begin(),
                      _thumbnails.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return true;
}

bool ContactSheet::Write(const std::string& folder, std::vector<std::string>& files,
                         std::string& error) {
  files.clear();
  if (_thumbnails.empty() && _written.empty()) return true;
  if (_written.empty() && _thumbnails.size() <= PerPage()) {
    const std::string path = folder + "/contact-sheet.png";
    if (!WritePage(_thumbnails.size(), path, error)) return false;
    _thumbnails.clear();
    files.push_back(path);
    return true;
  }
  if (!Flush(folder, error)) return false;
  if (!_thumbnails.empty()) {
    const std::string path = PageName(folder, _written.size() + 1);
    if (!WritePage(_thumbnails.size(), path, error)) return false;
    _written.push_back(path);
    _thumbnails.clear();
  }
  files = _written;
  return true;
}

bool WritePng(const QImage& image, const std::string& path, std::string& error) {
  // Written beside the target and renamed over it at the end: never half a file.
  QSaveFile file(QString::fromStdString(path));
  if (path.empty() || !file.open(QIODevice::WriteOnly)) {
    error = "cannot write " + path + ": " + file.errorString().toStdString();
    return false;
  }
  QImageWriter writer(&file, "png");
  if (!writer.write(image)) {
    error = "cannot write " + path + ": " + writer.errorString().toStdString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = "cannot write " + path + ": " + file.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace hxdemo
