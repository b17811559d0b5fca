// A peer for the demo renderer: the same frame drawn by OpenGL ES 3 through EGL's surfaceless
// platform into a framebuffer object (no window, no multisampling), which on a machine without
// a GPU is Mesa's llvmpipe. Used by the render benchmark to put our renderer's time beside it.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/viewer/QOBVizViewer.h>

#include <QImage>
#include <QLineF>
#include <QRectF>
#include <memory>
#include <string>
#include <vector>

class QOBModel;

namespace bench {

/// What the peer draws: the model as the demo renderer lights it, its edges over it, then
/// leader lines, anchor dots and translucent control pictures in viewport pixels (y down).
struct GlFrame {
  QOBMathPoint eye;
  QOBVizCameraFrame camera;  ///< the viewer's axes and focal length (QOBVizViewer::GetCameraFrame)
  std::vector<QLineF> leaders;
  std::vector<QPointF> anchors;  ///< centres of the anchors' dots
  struct Quad {
    QRectF rect;           ///< viewport pixels
    int picture = 0;       ///< index into `pictures`
    float opacity = 1.0f;  ///< 0 to 1
  };
  std::vector<Quad> quads;
  /// The controls' pictures, premultiplied ARGB, all of the first one's size.
  std::vector<QImage> pictures;
};

class GlPeer {
 public:
  GlPeer();
  ~GlPeer();
  GlPeer(const GlPeer&) = delete;
  GlPeer& operator=(const GlPeer&) = delete;

  /// Opens EGL's surfaceless display, a GLES 3 context and a `width` x `height` framebuffer
  /// (RGBA8 and 24-bit depth). False, with `error` saying which step failed, when any does;
  /// the peer then draws nothing.
  bool Start(int width, int height, std::string& error);
  /// The GL_RENDERER string once started ("llvmpipe (LLVM ...)" for Mesa's software path).
  const std::string& RendererName() const { return _renderer; }
  /// Uploads the model (three corners per triangle with their normals and face colours, the
  /// edges' segments) and the frame's quads, lines and pictures. False with `error` on a GL
  /// error.
  bool Load(const QOBModel& shape, const GlFrame& frame, std::string& error);
  /// Draws the loaded frame and waits for it (glFinish).
  void Draw();
  /// The framebuffer's pixels, for a look at what was drawn.
  QImage Read() const;

 private:
  struct State;
  std::unique_ptr<State> _state;
  std::string _renderer;
};

}  // namespace bench
