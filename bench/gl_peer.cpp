// The GL peer: EGL surfaceless display, GLES 3 context, framebuffer object, and the frame's
// draw calls. The model's light is worked out per corner in the vertex shader from the corner's
// normal and the direction from the eye, as the demo renderer does, and interpolated.
#include "gl_peer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <platform/model/QOBModel.h>

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace bench {

namespace {

using Matrix = std::array<float, 16>;  // column-major, as GL reads it

// Kept in doubles so that the camera and bounding-box sums in ViewProjection are worked out at
// full precision; narrowing to float happens when a matrix entry is stored.
struct Vec {
  double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec From(const QOBMathPoint& p) { return {p.x, p.y, p.z}; }

// Returns a * b, so a vector meets `b` first and `a` second: Multiply(projection, view) takes a
// world point through the view, then the projection. Element (row r, column c) sits at c * 4 + r.
// The result has to start zeroed because the inner loop adds into it.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) m[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    }
  }
  return m;
}

// The viewer's camera as GL's view and projection; near and far hug the model's bounding
// sphere.
Matrix ViewProjection(const GlFrame& frame, const QOBModel& shape, int width, int height) {
  // The view matrix holds right, up and minus forward as its rows, since GL looks down negative z.
  // The last column is each row's dot product with the eye, negated, so that the eye itself lands
  // on the origin.
  const Vec eye = From(frame.eye);
  const Vec forward = From(frame.camera.forward);
  const Vec right = From(frame.camera.right);
  const Vec up = From(frame.camera.up);
  Matrix view{};
  view[0] = static_cast<float>(right.x);
  view[4] = static_cast<float>(right.y);
  view[8] = static_cast<float>(right.z);
  view[1] = static_cast<float>(up.x);
  view[5] = static_cast<float>(up.y);
  view[9] = static_cast<float>(up.z);
  view[2] = static_cast<float>(-forward.x);
  view[6] = static_cast<float>(-forward.y);
  view[10] = static_cast<float>(-forward.z);
  view[12] = static_cast<float>(-Dot(right, eye));
  view[13] = static_cast<float>(-Dot(up, eye));
  view[14] = static_cast<float>(Dot(forward, eye));
  view[15] = 1.0f;

  Vec low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
  for (const QOBMathPoint& p : shape.Points()) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  const Vec centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
  // Half the diagonal of the bounding box, which reaches every corner of it. The small addend
  // keeps the radius above zero for a model of a single point, where near and far would otherwise
  // coincide and the projection would divide by zero.
  const double radius = std::sqrt(Dot(high - centre, high - centre)) + 1e-6;
  const double distance = std::sqrt(Dot(centre - eye, centre - eye));
  // The lower bound keeps the near plane in front of the eye when the eye is close to the model or
  // inside it. At distance 10 and radius 2 the planes are 7 and 13; at distance 2 and radius 2 the
  // difference is -1, so near becomes 0.002 and far is 5.
  const double nearPlane = std::max(distance * 1e-3, distance - 1.5 * radius);
  const double farPlane = distance + 1.5 * radius;
  // The viewer's focal length is in pixels at depth 1; clip space spans the viewport in 2.
  Matrix projection{};
  projection[0] = static_cast<float>(2.0 * frame.camera.focal / width);
  projection[5] = static_cast<float>(2.0 * frame.camera.focal / height);
  // Together with entries 11 and 14 this maps the near plane to depth -1 and the far plane to 1
  // after the division by w, which is the distance along forward. With planes 7 and 13, z = -7
  // gives 23.33 - 30.33 = -7 over w = 7, that is -1.
  projection[10] = static_cast<float>((farPlane + nearPlane) / (nearPlane - farPlane));
  projection[11] = -1.0f;
  projection[14] = static_cast<float>(2.0 * farPlane * nearPlane / (nearPlane - farPlane));
  return Multiply(projection, view);
}

// A face seen head-on gets light 1.0 and one seen edge-on 0.35. The absolute value makes a normal
// and its opposite light alike, so the winding of a triangle does not matter. The attribute
// locations have to agree with the pointers that Load sets on the mesh array.
constexpr const char* kMeshVertex = R"(#version 300 es
uniform mat4 uViewProjection;
uniform vec3 uEye;
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
out vec4 vColour;
void main() {
  float light = 0.35 + 0.65 * abs(dot(normalize(aNormal), normalize(aPosition - uEye)));
  vColour = vec4(aColour.rgb * light, 1.0);
  gl_Position = uViewProjection * vec4(aPosition, 1.0);
})";

// Applies the same matrix as the mesh shader, so an edge lying on a face comes out at nearly the
// face's depth and the polygon offset in Draw can settle which one shows.
constexpr const char* kEdgeVertex = R"(#version 300 es
uniform mat4 uViewProjection;
layout(location = 0) in vec3 aPosition;
void main() { gl_Position = uViewProjection * vec4(aPosition, 1.0); })";

// `vColour` must keep the name and type of the mesh shader's output, or the program does not link.
constexpr const char* kColourFragment = R"(#version 300 es
precision mediump float;
in vec4 vColour;
out vec4 colour;
void main() { colour = vColour; })";

// Takes no input from the vertex stage, which lets it pair with the edge shader that outputs a
// position alone.
constexpr const char* kFlatFragment = R"(#version 300 es
precision mediump float;
uniform vec4 uColour;
out vec4 colour;
void main() { colour = uColour; })";

// Viewport pixels (y down) to clip space; a picture's texel and opacity.
constexpr const char* kOverlayVertex = R"(#version 300 es
uniform vec2 uViewport;
layout(location = 0) in vec2 aPixel;
layout(location = 1) in vec2 aTexel;
layout(location = 2) in float aOpacity;
out vec2 vTexel;
out float vOpacity;
void main() {
  vTexel = aTexel;
  vOpacity = aOpacity;
  gl_Position = vec4(2.0 * aPixel.x / uViewport.x - 1.0, 1.0 - 2.0 * aPixel.y / uViewport.y, 0.0, 1.0);
})";

constexpr const char* kOverlayFragment = R"(#version 300 es
precision mediump float;
uniform sampler2D uPicture;
uniform vec4 uColour;
uniform float uTextured;
in vec2 vTexel;
in float vOpacity;
out vec4 colour;
void main() {
  vec4 c = uTextured > 0.5 ? texture(uPicture, vTexel) : uColour;
  colour = c * vOpacity;
})";

// Returns 0 on failure, with the driver's log in `error` and the shader already deleted. On
// success `error` is left as it was and the caller owns the shader.
GLuint Compile(GLenum kind, const char* source, std::string& error) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    // Zeroed so that the text is terminated even if the driver writes no log; a longer log is cut
    // to fit.
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = std::string("shader: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Returns 0 on failure, with `error` naming the stage that failed. The fragment shader is not
// compiled once the vertex shader has failed, so the first message is kept.
GLuint Link(const char* vertex, const char* fragment, std::string& error) {
  const GLuint v = Compile(GL_VERTEX_SHADER, vertex, error);
  const GLuint f = v != 0 ? Compile(GL_FRAGMENT_SHADER, fragment, error) : 0;
  if (f == 0) {
    // `v` may be 0 here, which glDeleteShader ignores.
    glDeleteShader(v);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  // The shaders are still attached, so this just marks them; GL frees them together with the
  // program, and no one has to keep their names.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[512] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    error = std::string("program: ") + log;
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// One overlay vertex: position in viewport pixels, texture coordinates from 0 to 1, and opacity.
// The fields are uploaded as they lie in memory, so a change of order or type has to be matched in
// State::OverlayArray.
struct Overlay {
  float x, y, u, v, opacity;
};

// Appends two triangles, a-b-c and a-c-d, going round from the top left corner, so each rectangle
// adds six vertices. QRectF's right and bottom are position plus size: x = 10 with width 12 spans
// 10 to 22.
void Rectangle(std::vector<Overlay>& into, const QRectF& r, const QRectF& texels, float opacity) {
  const Overlay a{static_cast<float>(r.left()), static_cast<float>(r.top()),
                  static_cast<float>(texels.left()), static_cast<float>(texels.top()), opacity};
  const Overlay b{static_cast<float>(r.right()), static_cast<float>(r.top()),
                  static_cast<float>(texels.right()), static_cast<float>(texels.top()), opacity};
  const Overlay c{static_cast<float>(r.right()), static_cast<float>(r.bottom()),
                  static_cast<float>(texels.right()), static_cast<float>(texels.bottom()), opacity};
  const Overlay d{static_cast<float>(r.left()), static_cast<float>(r.bottom()),
                  static_cast<float>(texels.left()), static_cast<float>(texels.bottom()), opacity};
  into.insert(into.end(), {a, b, c, a, c, d});
}

}  // namespace

// Owns the EGL display and context and every GL object made in it. The names start at 0, which
// GL's delete calls ignore, so a State that Start abandons halfway can still be destroyed.
struct GlPeer::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  int width = 0, height = 0;
  GLuint framebuffer = 0, colour = 0, depth = 0;
  GLuint meshProgram = 0, edgeProgram = 0, overlayProgram = 0;
  GLuint meshArray = 0, edgeArray = 0, leaderArray = 0, anchorArray = 0, quadArray = 0;
  // The vertex arrays refer to these buffers, but the names are needed again to delete them.
  std::vector<GLuint> buffers;
  GLuint atlas = 0, dot = 0;
  GLsizei meshVertices = 0, edgeVertices = 0, leaderVertices = 0, anchorVertices = 0,
          quadVertices = 0;
  Matrix viewProjection{};
  QOBMathPoint eye;
  // Set as the last step of Load; until then Draw returns without touching GL.
  bool loaded = false;

  // Leaves the new buffer bound to `target`, and callers depend on that: the glVertexAttribPointer
  // calls that follow record whichever buffer is bound to GL_ARRAY_BUFFER.
  GLuint Buffer(GLenum target, const void* data, std::size_t bytes) {
    GLuint b = 0;
    glGenBuffers(1, &b);
    glBindBuffer(target, b);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    buffers.push_back(b);
    return b;
  }

  // The vertex array has to be bound before the attribute pointers are set, since it is what
  // remembers them and their buffer. Draw then needs to bind just the array. An empty list gives
  // an array that is drawn with a count of 0.
  GLuint OverlayArray(const std::vector<Overlay>& vertices) {
    GLuint a = 0;
    glGenVertexArrays(1, &a);
    glBindVertexArray(a);
    Buffer(GL_ARRAY_BUFFER, vertices.data(), vertices.size() * sizeof(Overlay));
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Overlay), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Overlay),
                          reinterpret_cast<const void*>(offsetof(Overlay, u)));
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, sizeof(Overlay),
                          reinterpret_cast<const void*>(offsetof(Overlay, opacity)));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    return a;
  }

  static GLuint Texture(const QImage& image) {
    // Fixes the byte order at R, G, B, A, as glTexImage2D is told below, and keeps the colours
    // premultiplied for the blend function in Draw. The image's top row goes up first, so v = 0 is
    // the top of the picture.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.constBits());
    // The default minifying filter expects mipmaps, and with none uploaded the texture would be
    // incomplete. Nearest sampling also keeps neighbouring pictures in the atlas from bleeding
    // into each other.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
  }

  // GL deletes act on the current context, so this one is made current first; if that fails, the
  // GL names are skipped and destroying the context takes them along. The display goes last,
  // because the context belongs to it.
  ~State() {
    if (display == EGL_NO_DISPLAY) return;
    if (context != EGL_NO_CONTEXT &&
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
      if (!buffers.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
      const GLuint arrays[] = {meshArray, edgeArray, leaderArray, anchorArray, quadArray};
      glDeleteVertexArrays(5, arrays);
      const GLuint textures[] = {atlas, dot};
      glDeleteTextures(2, textures);
      for (GLuint p : {meshProgram, edgeProgram, overlayProgram}) glDeleteProgram(p);
      glDeleteFramebuffers(1, &framebuffer);
      const GLuint renderbuffers[] = {colour, depth};
      glDeleteRenderbuffers(2, renderbuffers);
      // Released before it is destroyed, as EGL puts off destroying a context that is still
      // current.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    eglTerminate(display);
    eglReleaseThread();
  }
};

// Both are defined here and not in the header because the unique_ptr member needs the complete
// State to destroy it.
GlPeer::GlPeer() = default;
GlPeer::~GlPeer() = default;

// Builds everything in a local State and hands it to `_state` at the very end. Each early return
// after that State exists lets its destructor undo the steps done so far, and leaves the peer
// unstarted.
bool GlPeer::Start(int width, int height, std::string& error) {
  // The old State has to go before a new one is opened: EGL returns the same display handle for
  // the same platform, so a later eglTerminate by the old State would shut down the new one's
  // display too.
  _state.reset();
  if (width <= 0 || height <= 0) {
    error = "the framebuffer needs a positive size";
    return false;
  }
  // Asking without a display gives the client extensions, those known before any display is
  // opened. The answer is null where EGL does not support this query.
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (clientExtensions == nullptr ||
      std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless") == nullptr) {
    error =
        "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless; Debian's libegl-mesa0)";
    return false;
  }
  const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) {
    error = "EGL lacks eglGetPlatformDisplayEXT";
    return false;
  }
  auto state = std::make_unique<State>();
  state->display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (state->display == EGL_NO_DISPLAY ||
      eglInitialize(state->display, &major, &minor) != EGL_TRUE) {
    // Tells the destructor that there is no initialised display, so it neither terminates nor
    // releases anything.
    state->display = EGL_NO_DISPLAY;
    error = "eglInitialize failed on the surfaceless display";
    return false;
  }
  // A surfaceless display offers pbuffer configurations only; the default asks for windows.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES3_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // The API is bound first because eglCreateContext makes a context for whichever API is bound.
  // The count is checked as well, since eglChooseConfig also succeeds when nothing matches.
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE ||
      eglChooseConfig(state->display, configAttributes, &config, 1, &configs) != EGL_TRUE ||
      configs < 1) {
    error = "EGL offers no OpenGL ES 3 configuration";
    return false;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  state->context = eglCreateContext(state->display, config, EGL_NO_CONTEXT, contextAttributes);
  if (state->context == EGL_NO_CONTEXT ||
      eglMakeCurrent(state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, state->context) != EGL_TRUE) {
    error = "no OpenGL ES 3 context without a surface";
    return false;
  }
  state->width = width;
  state->height = height;
  glGenFramebuffers(1, &state->framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, state->framebuffer);
  glGenRenderbuffers(1, &state->colour);
  glBindRenderbuffer(GL_RENDERBUFFER, state->colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, state->colour);
  glGenRenderbuffers(1, &state->depth);
  glBindRenderbuffer(GL_RENDERBUFFER, state->depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, state->depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error = "the framebuffer object is incomplete";
    return false;
  }
  // Each program is linked only if the one before it succeeded, so `error` keeps the first failure
  // and a non-zero overlay program means that all three exist.
  state->meshProgram = Link(kMeshVertex, kColourFragment, error);
  state->edgeProgram = state->meshProgram != 0 ? Link(kEdgeVertex, kFlatFragment, error) : 0;
  state->overlayProgram =
      state->edgeProgram != 0 ? Link(kOverlayVertex, kOverlayFragment, error) : 0;
  if (state->overlayProgram == 0) return false;
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  _renderer = name != nullptr ? name : "unknown";
  _state = std::move(state);
  return true;
}

// Relies on Start having left the context current on the calling thread, as nothing here makes it
// current. Everything the frame needs, the camera's matrix included, is fixed here, so a moved
// camera or a changed quad shows up after another Load.
bool GlPeer::Load(const QOBModel& shape, const GlFrame& frame, std::string& error) {
  if (_state == nullptr) {
    error = "the peer did not start";
    return false;
  }
  State& s = *_state;
  // The model: three corners per triangle, so that each corner has its face's normal there.
  struct Corner {
    float position[3];
    float normal[3];
    std::uint8_t colour[4];
  };
  const auto& points = shape.Points();
  const auto& triangles = shape.Triangles();
  const auto& normals = shape.CornerNormals();
  const auto& faces = shape.TriangleFaces();
  std::vector<Corner> corners;
  corners.reserve(triangles.size() * 3);
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    // A triangle whose face index is out of range gets the default colour.
    const QOBModelColor c =
        faces[t] < shape.Faces().size() ? shape.Faces()[faces[t]].color : QOBModelColor{};
    for (int k = 0; k < 3; ++k) {
      const QOBMathPoint& p = points[triangles[t][static_cast<std::size_t>(k)]];
      const QOBMathPoint& n = normals[t][static_cast<std::size_t>(k)];
      corners.push_back(
          {{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)},
           {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)},
           {c.red, c.green, c.blue, 255}});
    }
  }
  glGenVertexArrays(1, &s.meshArray);
  glBindVertexArray(s.meshArray);
  s.Buffer(GL_ARRAY_BUFFER, corners.data(), corners.size() * sizeof(Corner));
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Corner), nullptr);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Corner),
                        reinterpret_cast<const void*>(offsetof(Corner, normal)));
  // GL_TRUE scales the bytes to 0 to 1 for the shader, so 255 arrives as 1.0 and 51 as 0.2.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Corner),
                        reinterpret_cast<const void*>(offsetof(Corner, colour)));
  for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
  s.meshVertices = static_cast<GLsizei>(corners.size());

  // The edges as segments.
  std::vector<float> segments;
  for (const QOBModelEdge& edge : shape.Edges()) {
    // Cuts an edge off at the end of the point array, so that an oversized count does not read
    // past it. The sum is made in size_t.
    const std::size_t end = std::min<std::size_t>(shape.EdgePoints().size(),
                                                  std::size_t{edge.firstPoint} + edge.pointCount);
    // Turns a polyline into separate point pairs for GL_LINES. With firstPoint 4 and pointCount 3,
    // `end` is 7 and the pairs are 4-5 and 5-6. An edge of fewer than two points adds nothing.
    for (std::size_t i = edge.firstPoint; i + 1 < end; ++i) {
      for (const QOBMathPoint& p : {shape.EdgePoints()[i], shape.EdgePoints()[i + 1]}) {
        segments.insert(segments.end(), {static_cast<float>(p.x), static_cast<float>(p.y),
                                         static_cast<float>(p.z)});
      }
    }
  }
  glGenVertexArrays(1, &s.edgeArray);
  glBindVertexArray(s.edgeArray);
  s.Buffer(GL_ARRAY_BUFFER, segments.data(), segments.size() * sizeof(float));
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
  glEnableVertexAttribArray(0);
  s.edgeVertices = static_cast<GLsizei>(segments.size() / 3);

  std::vector<Overlay> leaders;
  for (const QLineF& l : frame.leaders) {
    // The texture coordinates stay 0 because leaders are drawn with the uniform colour.
    leaders.push_back({static_cast<float>(l.x1()), static_cast<float>(l.y1()), 0, 0, 1});
    leaders.push_back({static_cast<float>(l.x2()), static_cast<float>(l.y2()), 0, 0, 1});
  }
  s.leaderArray = s.OverlayArray(leaders);
  s.leaderVertices = static_cast<GLsizei>(leaders.size());

  // The anchors' dots: one small picture.
  QImage dot(12, 12, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it has to be cleared before painting.
  dot.fill(Qt::transparent);
  {
    // The painter lives in a block of its own so that it has finished before the image is read for
    // the upload.
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 40, 20), 1.5));
    p.setBrush(QColor(255, 136, 64));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  }
  s.dot = State::Texture(dot);
  std::vector<Overlay> anchors;
  for (const QPointF& a : frame.anchors) {
    // Centres the 12-pixel picture on the anchor and moves it to whole pixels, so that nearest
    // sampling takes each texel once. An anchor at x = 100.3 gives 94.3, rounded to 94, and the
    // dot covers 94 to 106.
    Rectangle(anchors, QRectF(std::round(a.x() - 6), std::round(a.y() - 6), 12, 12),
              QRectF(0, 0, 1, 1), 1.0f);
  }
  s.anchorArray = s.OverlayArray(anchors);
  s.anchorVertices = static_cast<GLsizei>(anchors.size());

  // The controls' pictures in one atlas, one draw for all controls in their order.
  const int pw = frame.pictures.empty() ? 1 : frame.pictures.front().width();
  const int ph = frame.pictures.empty() ? 1 : frame.pictures.front().height();
  // As many pictures side by side as fit in 4096 pixels, and at least one. Pictures 136 wide give
  // 30 columns; 70 of them then take (70 + 29) / 30 = 3 rows.
  const int columns = std::max(1, 4096 / pw);
  // At least 1, so that without pictures the atlas is still a valid image of one transparent pixel
  // and the clamp below has a proper range.
  const int count = std::max<int>(1, static_cast<int>(frame.pictures.size()));
  const int rows = (count + columns - 1) / columns;
  QImage atlas(std::min(count, columns) * pw, rows * ph, QImage::Format_ARGB32_Premultiplied);
  atlas.fill(Qt::transparent);
  {
    QPainter p(&atlas);
    // Copies each picture's pixels into its cell, alpha included, with no blending.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < static_cast<int>(frame.pictures.size()); ++i) {
      p.drawImage(QPoint(i % columns * pw, i / columns * ph),
                  frame.pictures[static_cast<std::size_t>(i)]);
    }
  }
  s.atlas = State::Texture(atlas);
  std::vector<Overlay> quads;
  for (const GlFrame::Quad& q : frame.quads) {
    // An index out of range falls back to the nearest picture. Cells run left to right, then down:
    // with 30 columns, picture 31 is in column 1 of row 1.
    const int i = std::clamp(q.picture, 0, count - 1);
    const int column = i % columns, row = i / columns;
    const QRectF texels(static_cast<double>(column * pw) / atlas.width(),
                        static_cast<double>(row * ph) / atlas.height(),
                        static_cast<double>(pw) / atlas.width(),
                        static_cast<double>(ph) / atlas.height());
    // Position comes from the quad, rounded to whole pixels, but size comes from the atlas cell,
    // so each picture is drawn one texel to a pixel and never stretched.
    Rectangle(quads, QRectF(std::round(q.rect.x()), std::round(q.rect.y()), pw, ph), texels,
              q.opacity);
  }
  s.quadArray = s.OverlayArray(quads);
  s.quadVertices = static_cast<GLsizei>(quads.size());

  glBindVertexArray(0);
  s.viewProjection = ViewProjection(frame, shape, s.width, s.height);
  s.eye = frame.eye;
  // GL holds an error until it is asked for, so this one query covers all the uploads above.
  const GLenum failure = glGetError();
  if (failure != GL_NO_ERROR) {
    error = "GL error " + std::to_string(failure) + " while loading the frame";
    return false;
  }
  s.loaded = true;
  return true;
}

// Leaves blending on and depth testing off when it ends, which is why each pass sets the state it
// needs and does not count on GL's defaults.
void GlPeer::Draw() {
  if (_state == nullptr || !_state->loaded) return;
  State& s = *_state;
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glViewport(0, 0, s.width, s.height);
  glClearColor(34 / 255.0f, 38 / 255.0f, 46 / 255.0f, 1.0f);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // Faces through the depth buffer, pushed back a little so that their edges win the tie.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_BLEND);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pushes faces away by their depth slope plus one smallest depth step, so steeply tilted faces
  // are moved further, as they need to be.
  glPolygonOffset(1.0f, 1.0f);
  glUseProgram(s.meshProgram);
  glUniformMatrix4fv(glGetUniformLocation(s.meshProgram, "uViewProjection"), 1, GL_FALSE,
                     s.viewProjection.data());
  glUniform3f(glGetUniformLocation(s.meshProgram, "uEye"), static_cast<float>(s.eye.x),
              static_cast<float>(s.eye.y), static_cast<float>(s.eye.z));
  glBindVertexArray(s.meshArray);
  glDrawArrays(GL_TRIANGLES, 0, s.meshVertices);
  glDisable(GL_POLYGON_OFFSET_FILL);

  // Lets an edge through at a depth equal to what is stored, while faces nearer to the eye still
  // hide it.
  glDepthFunc(GL_LEQUAL);
  glUseProgram(s.edgeProgram);
  glUniformMatrix4fv(glGetUniformLocation(s.edgeProgram, "uViewProjection"), 1, GL_FALSE,
                     s.viewProjection.data());
  glUniform4f(glGetUniformLocation(s.edgeProgram, "uColour"), 22 / 255.0f, 26 / 255.0f, 32 / 255.0f,
              1.0f);
  glLineWidth(1.4f);
  glBindVertexArray(s.edgeArray);
  glDrawArrays(GL_LINES, 0, s.edgeVertices);

  // The overlay in viewport pixels, premultiplied: leaders, anchors, then the controls.
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // The source colour already carries its alpha, so it is added as it is and the background is
  // scaled by what remains. A source of (0.25, 0, 0, 0.25) keeps 75 percent of the background.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(s.overlayProgram);
  glUniform2f(glGetUniformLocation(s.overlayProgram, "uViewport"), static_cast<float>(s.width),
              static_cast<float>(s.height));
  glUniform1i(glGetUniformLocation(s.overlayProgram, "uPicture"), 0);
  glActiveTexture(GL_TEXTURE0);
  glUniform1f(glGetUniformLocation(s.overlayProgram, "uTextured"), 0.0f);
  glUniform4f(glGetUniformLocation(s.overlayProgram, "uColour"), 1.0f, 199 / 255.0f, 115 / 255.0f,
              1.0f);
  glLineWidth(1.5f);
  glBindVertexArray(s.leaderArray);
  glDrawArrays(GL_LINES, 0, s.leaderVertices);
  glUniform1f(glGetUniformLocation(s.overlayProgram, "uTextured"), 1.0f);
  glBindTexture(GL_TEXTURE_2D, s.dot);
  glBindVertexArray(s.anchorArray);
  glDrawArrays(GL_TRIANGLES, 0, s.anchorVertices);
  // One draw call covers all the controls; GL blends its triangles in order, so later quads lie
  // over earlier ones.
  glBindTexture(GL_TEXTURE_2D, s.atlas);
  glBindVertexArray(s.quadArray);
  glDrawArrays(GL_TRIANGLES, 0, s.quadVertices);
  glBindVertexArray(0);
  // GL may queue the calls above and return at once; waiting here makes a timing around Draw
  // include the rendering itself.
  glFinish();
}

// Returns a null image if the peer has not started. Otherwise it gives whatever the framebuffer
// holds, so Draw has to come first.
QImage GlPeer::Read() const {
  if (_state == nullptr) return {};
  QImage image(_state->width, _state->height, QImage::Format_RGBA8888_Premultiplied);
  glBindFramebuffer(GL_FRAMEBUFFER, _state->framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, _state->width, _state->height, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  // GL returns the bottom row first and QImage expects the top one, so the picture is flipped
  // vertically.
  return image.mirrored();
}

}  // namespace bench
