// The renderer, drawn in process and read back pixel by pixel: text in other scripts, leader
// lines, faces through the depth buffer and hidden edges, faces in their colours and smoothly
// shaded, highlighted faces, edges and vertices, the device pixel ratio, animated textures,
// textures refused before decoding, contact sheet pages and PNG files.
#include "renderer.h"

#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <functional>
#include <optional>
#include <sstream>
#include <tuple>

#include "icons.h"
#include "model.h"
#include "raster.h"
#include "selection_command.h"
#include "support.h"

namespace hxdemo::test {
namespace {

using ::testing::HasSubstr;

// The selection command's panel on the bracket, in a viewer at the start camera.
class Panel {
 public:
  explicit Panel(const std::map<std::string, std::string>& textures = {})
      : viewer(new QOBVizViewer(800, 600)) {
    const CameraSetup c = InitialCamera();
    viewer->SetCamera(c.eye, c.target, c.up, c.fieldOfView);
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(viewer);
    command = new SelectionCommand(trace, textures);
    command->Open(PanelAnchors(BracketModel()));
  }
  ~Panel() {
    command->Close();
    QOBTransaction::End();
    delete command;
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
    delete viewer;
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  QOBVidRect Rect(const char* name) const {
    for (HXNMrl3DImmersivePushButton* b : command->Buttons())
      if (b->GetName() == name) return viewer->GetPlacement(b).rect;
    ADD_FAILURE() << "no button " << name;
    return {};
  }

  QOBVizViewer* viewer;
  SelectionCommand* command;
  std::ostringstream trace;
};

// The demo's icons written into `dir`, as the session gives them to the buttons.
std::map<std::string, std::string> IconTextures(const std::filesystem::path& dir) {
  std::string error;
  EXPECT_TRUE(WriteIcons(dir.string(), error)) << error;
  std::map<std::string, std::string> textures;
  for (std::size_t i = 0; i < PanelButtons().size(); ++i)
    textures[PanelButtons()[i].name] = (dir / Icons()[i].file).string();
  return textures;
}

// Frames that differ from the default in one member.
FrameInfo Pointing(QOBMathPoint2Df at) {
  FrameInfo frame;
  frame.pointer = at;
  return frame;
}
FrameInfo AtTime(double ms) {
  FrameInfo frame;
  frame.animationMs = ms;
  return frame;
}
FrameInfo Captioned(const std::string& caption) {
  FrameInfo frame;
  frame.caption = caption;
  return frame;
}

// A model of its shape alone, built from `mesh`.
Model Shaped(QOBModelMesh mesh, const QOBModelOptions& options = {}) {
  Model model;
  std::string error;
  EXPECT_EQ(QOBModel::Build(std::move(mesh), options, model.shape, error), S_OK) << error;
  return model;
}

// Appends the quad a-b-c-d (two triangles) to `mesh`, in `colour` when given.
void Quad(QOBModelMesh& mesh, const QOBMathPoint& a, const QOBMathPoint& b, const QOBMathPoint& c,
          const QOBMathPoint& d, const std::optional<QOBModelColor>& colour = std::nullopt) {
  const auto first = static_cast<std::uint32_t>(mesh.points.size());
  mesh.points.insert(mesh.points.end(), {a, b, c, d});
  mesh.triangles.push_back({first, first + 1, first + 2});
  mesh.triangles.push_back({first, first + 2, first + 3});
  if (colour) mesh.triangleColors.insert(mesh.triangleColors.end(), 2, *colour);
}

TEST(DemoText, LabelsInOtherScriptsShapeToGlyphsTheFontsHave) {
  const char* const kLabels[] = {"Écrou à œillet", "Гайка с ушком", "Περικόχλιο",
                                 "吊环螺母",       "アイナット",    "아이너트"};
  for (const QFont& font : {LabelFont(), TooltipFont()}) {
    for (const char* label : kLabels) {
      SCOPED_TRACE(label);
      const QString text = QString::fromUtf8(label);
      QTextLayout layout(text, font);
      layout.beginLayout();
      layout.createLine();
      layout.endLayout();
      const QList<QGlyphRun> runs = layout.glyphRuns();
      ASSERT_FALSE(runs.isEmpty());
      int glyphs = 0;
      for (const QGlyphRun& run : runs) {
        for (quint32 index : run.glyphIndexes()) {
          EXPECT_NE(index, 0u) << "a missing glyph (a box) in "
                               << run.rawFont().familyName().toStdString();
          ++glyphs;
        }
      }
      EXPECT_GE(glyphs, text.size() / 2);
    }
  }
  // A character no installed font has shapes to the missing glyph: the check above can fail.
  QTextLayout layout(QString(QChar(0x0378)), LabelFont());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  bool missing = false;
  for (const QGlyphRun& run : layout.glyphRuns())
    for (quint32 index : run.glyphIndexes()) missing = missing || index == 0;
  EXPECT_TRUE(missing);
}

bool LeaderColoured(const Rgb& p) { return p.r >= 200 && p.g >= 150 && p.g <= 215 && p.b <= 150; }

TEST(DemoLeader, EveryLeaderIsDrawnOutsideItsButtonAndCrossesNoControl) {
  const std::filesystem::path dir = Scratch();
  Panel panel(IconTextures(dir));
  std::ostringstream report;
  Renderer renderer(report);
  const Picture picture(renderer.Draw(*panel.viewer, BracketModel(), FrameInfo{}));
  int drawn = 0;
  std::vector<QOBVidRect> controls;
  for (HXNMrl3DImmersivePushButton* b : panel.command->Buttons())
    controls.push_back(panel.viewer->GetPlacement(b).rect);
  for (HXNMrl3DImmersivePushButton* b : panel.command->Buttons()) {
    SCOPED_TRACE(b->GetName().ConvertToChar());
    const QOBVizPlacement p = panel.viewer->GetPlacement(b);
    ASSERT_EQ(p.status, QOBVizPlaced);
    ASSERT_TRUE(p.hasLeader);
    // Halfway between the ends the placement gives, clear of the anchor's dot, the line's
    // colour shows.
    const float x = (p.leaderAnchor.x + p.leaderBorder.x) / 2,
                y = (p.leaderAnchor.y + p.leaderBorder.y) / 2;
    bool seen = false;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        seen =
            seen || LeaderColoured(picture.At(static_cast<int>(x) + dx, static_cast<int>(y) + dy));
      }
    }
    EXPECT_TRUE(seen);
    ++drawn;
  }
  EXPECT_EQ(drawn, 4);
  // No pixel of any control around its icon has the leaders' colour, and each icon shows its
  // tile's colour at its corners, where the symbol never is.
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const QOBVidRect& r = controls[i];
    const QOBVidRect icon = ControlLayout::Icon(r);
    for (int y = static_cast<int>(r.y) + 1; y < static_cast<int>(r.y + r.height) - 1; ++y) {
      for (int x = static_cast<int>(r.x) + 1; x < static_cast<int>(r.x + r.width) - 1; ++x) {
        const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
        if (fx >= icon.x - 1 && fx <= icon.x + icon.width && fy >= icon.y - 1 &&
            fy <= icon.y + icon.height)
          continue;
        ASSERT_FALSE(LeaderColoured(picture.At(x, y))) << "at " << x << ", " << y;
      }
    }
    const IconDesign& design = Icons()[i];
    const Rgb tile{design.red, design.green, design.blue};
    for (const auto& [fx, fy] : {std::pair{0.2f, 0.2f}, std::pair{0.8f, 0.2f},
                                 std::pair{0.2f, 0.8f}, std::pair{0.8f, 0.8f}}) {
      const Rgb p = picture.At(static_cast<int>(icon.x + icon.width * fx),
                               static_cast<int>(icon.y + icon.height * fy));
      EXPECT_NEAR(p.r, tile.r, 8) << "icon " << i;
      EXPECT_NEAR(p.g, tile.g, 8) << "icon " << i;
      EXPECT_NEAR(p.b, tile.b, 8) << "icon " << i;
    }
  }
  EXPECT_EQ(report.str(), "");
}

// Two squares seen from the front: a far one facing the eye, and a nearer one turned 50 degrees
// about y that covers part of it. `nearFirst` lists the near one's triangles first.
Model TwoSquares(bool nearFirst) {
  const double c = std::cos(50.0 * 3.14159265358979 / 180.0),
               s = std::sin(50.0 * 3.14159265358979 / 180.0);
  QOBModelMesh mesh;
  auto far = [&] { Quad(mesh, {-30, -30, -20}, {10, -30, -20}, {10, 30, -20}, {-30, 30, -20}); };
  auto near = [&] {
    Quad(mesh, {0, -10, 20}, {40 * c, -10, 20 - 40 * s}, {40 * c, 10, 20 - 40 * s}, {0, 10, 20});
  };
  if (nearFirst) {
    near();
    far();
  } else {
    far();
    near();
  }
  return Shaped(std::move(mesh));
}

QPoint At(const QOBVizViewer& viewer, double x, double y, double z) {
  QOBMathPoint2Df p;
  EXPECT_TRUE(viewer.Project(QOBMathPoint(x, y, z), p));
  return QPoint(static_cast<int>(p.x), static_cast<int>(p.y));
}

int Brightness(const Rgb& p) { return p.r + p.g + p.b; }

TEST(DemoFaces, TheNearerFaceHidesTheFartherAndItsEdgesWhateverTheOrder) {
  QOBVizViewer viewer(400, 400);
  ASSERT_EQ(
      viewer.SetCamera(QOBMathPoint(0, 0, 300), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0), 45),
      S_OK);
  const double c = std::cos(50.0 * 3.14159265358979 / 180.0),
               s = std::sin(50.0 * 3.14159265358979 / 180.0);
  std::vector<QImage> pictures;
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst ? "near listed first" : "far listed first");
    const Model model = TwoSquares(nearFirst);
    std::ostringstream report;
    Renderer renderer(report);
    pictures.push_back(renderer.Draw(viewer, model, FrameInfo{}));
    const Picture picture(pictures.back());
    auto on = [&](double t, double y) { return At(viewer, 40 * c * t, y, 20 - 40 * s * t); };
    const Rgb nearAlone = picture.At(on(0.8, 0).x(), on(0.8, 0).y());
    const Rgb overlap = picture.At(on(0.1, 0).x(), on(0.1, 0).y());
    const Rgb farAlone = picture.At(At(viewer, -20, 0, -20).x(), At(viewer, -20, 0, -20).y());
    const Rgb background = ToRgb(kBackground);
    // Shaded by the light at the eye: the far face, facing it, is brighter than the turned one.
    EXPECT_GT(Brightness(farAlone), Brightness(nearAlone) + 60);
    EXPECT_LE(farAlone.r, kFaceColor.red);
    EXPECT_GE(nearAlone.r, static_cast<int>(kFaceColor.red * kAmbient));
    EXPECT_GT(std::abs(Brightness(nearAlone) - Brightness(background)), 30);
    // Where both are, the nearer one shows, lit as it is just past the far square (its light
    // changes a little along it, the light being at the eye).
    const Rgb nearBeside = picture.At(on(0.45, 0).x(), on(0.45, 0).y());
    EXPECT_NEAR(overlap.r, nearBeside.r, 4);
    EXPECT_NEAR(overlap.g, nearBeside.g, 4);
    EXPECT_NEAR(overlap.b, nearBeside.b, 4);
    // The far square's right edge shows above the near square and is hidden behind it.
    const QPoint shown = At(viewer, 10, 25, -20), hidden = At(viewer, 10, 0, -20);
    int darkest = 255 * 3;
    for (int dx = -2; dx <= 2; ++dx)
      darkest = std::min(darkest, Brightness(picture.At(shown.x() + dx, shown.y())));
    EXPECT_LT(darkest, Brightness(ToRgb(kEdgeColor)) + 60);
    const int around = (Brightness(picture.At(hidden.x() - 6, hidden.y())) +
                        Brightness(picture.At(hidden.x() + 6, hidden.y()))) /
                       2;
    for (int dx = -2; dx <= 2; ++dx) {
      const Rgb p = picture.At(hidden.x() + dx, hidden.y());
      EXPECT_NEAR(Brightness(p), around, 6) << "a hidden edge shows at dx " << dx;
    }
    // Selected, the edges are drawn in the selection colour where they show, and still not
    // where the near square hides them.
    FrameInfo every;
    for (std::uint32_t e = 0; e < model.shape.Edges().size(); ++e)
      every.selected.push_back({QOBModelElementEdge, e});
    const Picture selected(renderer.Draw(viewer, model, every));
    int nearest = 255 * 3;
    for (int dx = -1; dx <= 1; ++dx) {
      const Rgb p = selected.At(shown.x() + dx, shown.y());
      nearest =
          std::min(nearest, std::abs(p.r - kSelectColor.red) + std::abs(p.g - kSelectColor.green) +
                                std::abs(p.b - kSelectColor.blue));
    }
    EXPECT_LE(nearest, 12) << "the shown part in the selection colour";
    for (int dx = -2; dx <= 2; ++dx) {
      const Rgb p = selected.At(hidden.x() + dx, hidden.y());
      EXPECT_NEAR(Brightness(p), around, 6) << "a hidden selected edge shows at dx " << dx;
    }
  }
  // Only where antialiased edges meet, drawn in another order, may a pixel differ.
  ASSERT_EQ(pictures.size(), 2u);
  const Picture a(pictures[0]), b(pictures[1]);
  int differing = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      const Rgb p = a.At(x, y), q = b.At(x, y);
      differing += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 24;
    }
  }
  EXPECT_LT(differing, 40) << "the order of the triangles changed the picture";
}

TEST(DemoFaces, TheBracketIsASolidWithItsCircularHoles) {
  Panel panel;
  std::ostringstream report;
  Renderer renderer(report);
  const Picture picture(renderer.Draw(*panel.viewer, BracketModel(), FrameInfo{}));
  // The upright's front face, between its hole and its top, is a lit face, not the background.
  const QPoint face = At(*panel.viewer, -36, 25, 20);
  EXPECT_GT(Brightness(picture.At(face.x(), face.y())), Brightness(ToRgb(kBackground)) + 100);
  // The rim of the hole in the base top is drawn: along a horizontal line through its centre
  // the edge colour is met on both sides of it.
  const QPoint left = At(*panel.viewer, 4 - 5, -22, 0), right = At(*panel.viewer, 4 + 5, -22, 0);
  for (const QPoint& rim : {left, right}) {
    int darkest = 255 * 3;
    for (int dx = -2; dx <= 2; ++dx)
      darkest = std::min(darkest, Brightness(picture.At(rim.x() + dx, rim.y())));
    EXPECT_LT(darkest, Brightness(ToRgb(kEdgeColor)) + 80) << rim.x() << ", " << rim.y();
  }
}

// ---- faces in their colours, smooth shading, highlights ---------------------------------------

constexpr double kPi = 3.14159265358979;

// What the renderer promises for a point of a planar face: its colour lit by the light at the
// eye, then `tint` mixed in by `mix`.
Rgb Expected(const QOBModelColor& colour, const QOBMathPoint& normal, const QOBMathPoint& at,
             const QOBMathPoint& eye, const QOBVidColor& tint = {}, double mix = 0.0) {
  const double dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
  const double facing = std::fabs(normal.x * dx + normal.y * dy + normal.z * dz) /
                        std::sqrt(dx * dx + dy * dy + dz * dz);
  const double light = kAmbient + (1.0 - kAmbient) * facing;
  auto channel = [&](int c, int t) {
    return static_cast<int>(std::lround(c * light * (1.0 - mix) + t * mix));
  };
  return Rgb{channel(colour.red, tint.red), channel(colour.green, tint.green),
             channel(colour.blue, tint.blue)};
}

void ExpectNear(const Rgb& p, const Rgb& q, int tolerance, const std::string& what) {
  EXPECT_NEAR(p.r, q.r, tolerance) << what;
  EXPECT_NEAR(p.g, q.g, tolerance) << what;
  EXPECT_NEAR(p.b, q.b, tolerance) << what;
}

// A fold seen from the front: face A from x = -43 to the crease at x = 0, face B from there to
// x = 43, each turned 30 degrees towards the eye, 60 high, in their own colours. With
// `topology` false the faces are given (A is face 0, B face 1) without edges: the same
// pixels as the derived model, less its lines.
constexpr QOBModelColor kColourA{200, 70, 60, 255}, kColourB{60, 170, 90, 255};
const double kFoldCos = std::cos(30.0 * kPi / 180.0), kFoldSin = std::sin(30.0 * kPi / 180.0);
Model Fold(bool topology = true) {
  QOBModelMesh mesh;
  const double x = 50 * kFoldCos, z = -50 * kFoldSin;
  Quad(mesh, {-x, -30, z}, {0, -30, 0}, {0, 30, 0}, {-x, 30, z}, kColourA);
  Quad(mesh, {0, -30, 0}, {x, -30, z}, {x, 30, z}, {0, 30, 0}, kColourB);
  if (!topology) mesh.triangleFaces = {0, 0, 1, 1};
  return Shaped(std::move(mesh));
}
const QOBMathPoint kNormalA(-kFoldSin, 0, kFoldCos), kNormalB(kFoldSin, 0, kFoldCos);

class DemoFold : public ::testing::Test {
 protected:
  DemoFold() : viewer(400, 400) {
    viewer.SetCamera(kEye, QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0), 45);
  }
  QImage Draw(const Model& model, const QOBModelElement& preselected = {},
              const std::vector<QOBModelElement>& selected = {}) {
    FrameInfo frame;
    frame.preselected = preselected;
    frame.selected = selected;
    return renderer.Draw(viewer, model, frame);
  }
  // The crease between A and B: the edge that has both faces.
  static QOBModelElement Crease(const QOBModel& shape) {
    for (std::uint32_t e = 0; e < shape.Edges().size(); ++e) {
      const auto& faces = shape.Edges()[e].faces;
      if (std::min(faces[0], faces[1]) == 0 && std::max(faces[0], faces[1]) == 1)
        return {QOBModelElementEdge, e};
    }
    ADD_FAILURE() << "no edge between the two faces";
    return {};
  }

  const QOBMathPoint kEye{0, 0, 300};
  QOBVizViewer viewer;
  std::ostringstream report;
  Renderer renderer{report};
};

constexpr QOBModelElement Face(std::uint32_t id) { return {QOBModelElementFace, id}; }

// How each face of the fold is to look.
enum class Look { kPlain, kPreselected, kSelected };
struct HighlightCase {
  const char* name;
  QOBModelElement preselected;
  std::vector<QOBModelElement> selected;
  Look a, b;
};

TEST_F(DemoFold, EachFaceShowsItsColourLitAndTintedByItsHighlight) {
  const Model model = Fold();
  ASSERT_EQ(model.shape.Faces().size(), 2u);
  ASSERT_EQ(model.shape.Faces()[0].color, kColourA);
  const QOBModelElement crease = Crease(model.shape);
  const HighlightCase kCases[] = {
      {"nothing", {}, {}, Look::kPlain, Look::kPlain},
      {"A pre-selected", Face(0), {}, Look::kPreselected, Look::kPlain},
      {"B selected", {}, {Face(1)}, Look::kPlain, Look::kSelected},
      {"both selected, A also pre-selected",
       Face(0),
       {Face(1), Face(0)},
       Look::kPreselected,
       Look::kSelected},
      {"an edge and a vertex: no face",
       crease,
       {{QOBModelElementVertex, 0}},
       Look::kPlain,
       Look::kPlain},
      {"ids the model does not have",
       Face(2),
       {Face(99), {QOBModelElementEdge, 99}, {QOBModelElementVertex, 99}},
       Look::kPlain,
       Look::kPlain},
  };
  for (const HighlightCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture picture(Draw(model, c.preselected, c.selected));
    auto expected = [&](const QOBModelColor& colour, const QOBMathPoint& normal,
                        const QOBMathPoint& at, Look look) {
      if (look == Look::kPreselected)
        return Expected(colour, normal, at, kEye, kPreselectColor, kPreselectMix);
      if (look == Look::kSelected)
        return Expected(colour, normal, at, kEye, kSelectColor, kSelectMix);
      return Expected(colour, normal, at, kEye);
    };
    for (const double y : {-20.0, 5.0, 20.0}) {
      for (const double t : {0.3, 0.5, 0.8}) {
        const QOBMathPoint inA(-50 * t * kFoldCos, y, -50 * t * kFoldSin);
        const QOBMathPoint inB(50 * t * kFoldCos, y, -50 * t * kFoldSin);
        const QPoint a = At(viewer, inA.x, inA.y, inA.z), b = At(viewer, inB.x, inB.y, inB.z);
        ExpectNear(picture.At(a.x(), a.y()), expected(kColourA, kNormalA, inA, c.a), 3, "face A");
        ExpectNear(picture.At(b.x(), b.y()), expected(kColourB, kNormalB, inB, c.b), 3, "face B");
      }
    }
  }
}

// Pixels of the row through the crease at mid-height that the line clearly changed: at least
// 30 % of the way from the bare faces' colour to the line's.
int AcrossCrease(const Picture& drawn, const Picture& bare, int row, const QOBVidColor& line) {
  int touched = 0;
  for (int x = 188; x < 212; ++x) {
    const Rgb p = drawn.At(x, row), q = bare.At(x, row);
    const int changed = std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    const int full =
        std::abs(line.red - q.r) + std::abs(line.green - q.g) + std::abs(line.blue - q.b);
    touched += changed * 10 >= full * 3;
  }
  return touched;
}

TEST_F(DemoFold, AHighlightedEdgeIsWideInItsColourAndAPlainOneThin) {
  const Model model = Fold();
  const QOBModelElement crease = Crease(model.shape);
  const Picture bare(Draw(Fold(false)));
  // A row away from the mid-height, so that the crease crosses it where the edge is plain.
  for (const int row : {At(viewer, 0, 0, 0).y(), At(viewer, 0, 17.3, 0).y()}) {
    SCOPED_TRACE("row " + std::to_string(row));
    const int plain = AcrossCrease(Picture(Draw(model)), bare, row, kEdgeColor);
    EXPECT_GE(plain, 1) << "the crease is drawn";
    EXPECT_LE(plain, 2);
    for (const auto& [pre, selected, colour] :
         {std::tuple{crease, std::vector<QOBModelElement>{}, kPreselectColor},
          std::tuple{QOBModelElement{}, std::vector<QOBModelElement>{crease}, kSelectColor}}) {
      const Picture picture(Draw(model, pre, selected));
      EXPECT_GE(AcrossCrease(picture, bare, row, colour), 3);
      ExpectNear(picture.At(199, row), ToRgb(colour), 8, "the line's colour");
    }
  }
}

TEST_F(DemoFold, AHighlightedVertexIsASquareOfItsColour) {
  const Model model = Fold();
  const QOBModelEdge& edge = model.shape.Edges()[Crease(model.shape).id];
  const QOBModelElement vertex{QOBModelElementVertex, edge.vertices[0]};
  const QOBMathPoint& p = model.shape.Vertices()[vertex.id].position;
  const QPoint at = At(viewer, p.x, p.y, p.z);
  const Picture plain(Draw(model));
  const Picture pre(Draw(model, vertex));
  const Picture selected(Draw(model, {}, {vertex}));
  const Picture both(Draw(model, vertex, {vertex}));
  for (const auto& [dx, dy] :
       {std::pair{0, 0}, std::pair{-2, -2}, std::pair{2, 2}, std::pair{-2, 2}, std::pair{2, -2}}) {
    const int x = at.x() + dx, y = at.y() + dy;
    ExpectNear(pre.At(x, y), ToRgb(kPreselectColor), 2, "pre-selected");
    ExpectNear(selected.At(x, y), ToRgb(kSelectColor), 2, "selected");
    ExpectNear(both.At(x, y), ToRgb(kPreselectColor), 2, "pre-selected over selected");
    EXPECT_GT(std::abs(plain.At(x, y).r - kPreselectColor.red) +
                  std::abs(plain.At(x, y).b - kPreselectColor.blue),
              60)
        << "a mark without a highlight";
  }
  // Beyond the mark the picture is as without it.
  for (const auto& [dx, dy] : {std::pair{0, 9}, std::pair{9, 0}, std::pair{-9, 4}})
    ExpectNear(pre.At(at.x() + dx, at.y() + dy), plain.At(at.x() + dx, at.y() + dy), 0, "beyond");
}

// A cylinder of radius 40 from y = -40 to 40, `segments` facets around, one facet facing +z,
// with its caps; the two rims are its edges. `smooth`: the side is one face; otherwise each
// facet is a face of its own, shaded flat, with the same rims and no other edge.
Model Cylinder(bool smooth, int segments = 24) {
  QOBModelMesh mesh;
  const auto n = static_cast<std::uint32_t>(segments);
  const double offset = kPi / segments;  // corners at +- half a facet around +z
  for (std::uint32_t i = 0; i < n; ++i) {
    const double angle = 2.0 * kPi * i / segments + offset;
    mesh.points.emplace_back(40 * std::sin(angle), -40, 40 * std::cos(angle));
    mesh.points.emplace_back(40 * std::sin(angle), 40, 40 * std::cos(angle));
  }
  const std::uint32_t bottom = 2 * n, top = 2 * n + 1;
  mesh.points.emplace_back(0, -40, 0);
  mesh.points.emplace_back(0, 40, 0);
  // Faces: the caps 0 and 1, then the side.
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = (i + 1) % n;
    mesh.triangles.push_back({2 * i, 2 * j, 2 * j + 1});
    mesh.triangles.push_back({2 * i, 2 * j + 1, 2 * i + 1});
    mesh.triangleFaces.insert(mesh.triangleFaces.end(), 2, smooth ? 2 : 2 + i);
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = (i + 1) % n;
    mesh.triangles.push_back({bottom, 2 * j, 2 * i});
    mesh.triangleFaces.push_back(0);
    mesh.triangles.push_back({top, 2 * i + 1, 2 * j + 1});
    mesh.triangleFaces.push_back(1);
  }
  for (const int cap : {0, 1}) {
    QOBModelMesh::Edge rim;
    for (std::uint32_t i = 0; i <= n; ++i) rim.points.push_back(mesh.points[2 * (i % n) + cap]);
    rim.faces = {cap, smooth ? 2 : -1};
    mesh.edges.push_back(rim);
  }
  return Shaped(std::move(mesh));
}

// The largest change of brightness between neighbouring pixels of `row` from x0 to x1.
int LargestStep(const Picture& picture, int row, int x0, int x1) {
  int largest = 0;
  for (int x = x0; x < x1; ++x) {
    largest = std::max(
        largest, std::abs(Brightness(picture.At(x + 1, row)) - Brightness(picture.At(x, row))));
  }
  return largest;
}

TEST(DemoShading, ACylinderSideShadesWithoutStepsAndItsRimStaysSharp) {
  QOBVizViewer viewer(400, 400);
  ASSERT_EQ(
      viewer.SetCamera(QOBMathPoint(0, 60, 300), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0), 45),
      S_OK);
  std::ostringstream report;
  Renderer renderer(report);
  const Picture smooth(renderer.Draw(viewer, Cylinder(true), FrameInfo{}));
  const Picture faceted(renderer.Draw(viewer, Cylinder(false), FrameInfo{}));
  // Across the side at mid-height, from 50 degrees left of the eye to 50 right.
  const double s = 40 * std::sin(50.0 * kPi / 180.0), c = 40 * std::cos(50.0 * kPi / 180.0);
  const int row = At(viewer, 0, 0, 40).y(), x0 = At(viewer, -s, 0, c).x(),
            x1 = At(viewer, s, 0, c).x();
  ASSERT_GT(x1 - x0, 60);
  const int flatStep = LargestStep(faceted, row, x0, x1);
  const int smoothStep = LargestStep(smooth, row, x0, x1);
  EXPECT_GE(flatStep, 20) << "flat facets show steps";
  EXPECT_LE(smoothStep * 4, flatStep) << smoothStep << " against " << flatStep;
  // The light across the side is that of the facets' corners, neither brighter nor darker.
  EXPECT_NEAR(Brightness(smooth.At((x0 + x1) / 2, row)), Brightness(faceted.At((x0 + x1) / 2, row)),
              12);

  // Down the front: the top cap, the rim, the side. The cap, seen at a grazing angle, is dark;
  // the side just under the rim is lit as at mid-height: the rim's corners do not mix the
  // cap's normals into the side's.
  const int x = At(viewer, 0, 0, 40).x(), rim = At(viewer, 0, 40, 40).y();
  const int underRim = Brightness(smooth.At(x, rim + 4)), middle = Brightness(smooth.At(x, row));
  const int cap = Brightness(smooth.At(x, rim - 4));
  EXPECT_NEAR(underRim, middle, 20);
  EXPECT_GT(underRim - cap, 100);
  int darkest = 255 * 3;
  for (int dy = -1; dy <= 1; ++dy) darkest = std::min(darkest, Brightness(smooth.At(x, rim + dy)));
  EXPECT_LT(darkest, Brightness(ToRgb(kEdgeColor)) + 80) << "the rim is drawn";
}

TEST(DemoPointer, TheArrowIsDrawnAtThePointerAndAPointerFarOffDrawsNothing) {
  QOBVizViewer viewer(400, 300);
  std::ostringstream report;
  Renderer renderer(report);
  const Model empty;
  const Picture shown(renderer.Draw(viewer, empty, Pointing(QOBMathPoint2Df(200.0f, 100.0f))));
  EXPECT_EQ(Brightness(shown.At(202, 110)), 3 * 255);  // inside the arrow, below its tip
  const Picture none(renderer.Draw(viewer, empty, FrameInfo{}));
  for (const QOBMathPoint2Df at : {QOBMathPoint2Df(1e30f, -1e30f), QOBMathPoint2Df(-5e9f, 150.0f),
                                   QOBMathPoint2Df(std::nanf(""), 10.0f)}) {
    const Picture far(renderer.Draw(viewer, empty, Pointing(at)));
    EXPECT_EQ(far.Share(QOBVidRect{0, 0, 400, 300}, none.At(200, 200), 0), 1.0);
  }
}

TEST(DemoPixelRatio, ATwiceDensePictureHasTwiceThePixelsAndTheSameLayout) {
  const std::filesystem::path dir = Scratch();
  Panel panel(IconTextures(dir));
  std::ostringstream report;
  Renderer renderer(report);
  const QImage dense = renderer.Draw(*panel.viewer, BracketModel(), FrameInfo{}, 2.0);
  EXPECT_EQ(dense.width(), 1600);
  EXPECT_EQ(dense.height(), 1200);
  EXPECT_EQ(dense.devicePixelRatio(), 2.0);
  const Picture picture(dense);
  // Each control's colour strip, in the colour of its look as a picture of one device pixel
  // to a viewport pixel shows it, covers twice the pixels each way.
  const Picture single(renderer.Draw(*panel.viewer, BracketModel(), FrameInfo{}));
  for (const PanelButton& design : PanelButtons()) {
    SCOPED_TRACE(design.name);
    const QOBVidRect strip = ControlLayout::ColourStrip(panel.Rect(design.name));
    const Rgb look = single.At(static_cast<int>(strip.x + strip.width / 2),
                               static_cast<int>(strip.y + strip.height / 2));
    ASSERT_GT(single.Share(strip, look), 0.7);
    const QOBVidRect doubled{strip.x * 2, strip.y * 2, strip.width * 2, strip.height * 2};
    EXPECT_GT(picture.Share(doubled, look), 0.7);
    EXPECT_LT(picture.Share(strip, look), 0.5) << "drawn at viewport pixels, not device pixels";
  }
}

// ---- textures ---------------------------------------------------------------------------------

quint32 Crc(const QByteArray& bytes) {
  quint32 c = 0xffffffffu;
  for (char ch : bytes) {
    c ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}
QByteArray Word(quint32 v) {
  QByteArray b;
  for (int shift = 24; shift >= 0; shift -= 8) b.append(static_cast<char>((v >> shift) & 0xff));
  return b;
}
QByteArray Chunk(const char* type, const QByteArray& data) {
  const QByteArray typed = QByteArray(type, 4) + data;
  return Word(static_cast<quint32>(data.size())) + typed + Word(Crc(typed));
}

// An MNG of solid 16 x 16 frames, 100 ms each.
void WriteMng(const std::filesystem::path& path, const std::vector<QColor>& frames) {
  QByteArray mng("\x8aMNG\r\n\x1a\n", 8);
  mng += Chunk("MHDR", Word(16) + Word(16) + Word(1000) + Word(0) + Word(0) + Word(0) + Word(1));
  QByteArray fram;
  fram.append(QByteArray("\x01\x00\x02\x00\x00\x00", 6));
  mng += Chunk("FRAM", fram + Word(100));
  for (const QColor& colour : frames) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    mng += png.mid(8);  // its chunks, without the PNG signature
  }
  mng += Chunk("MEND", {});
  WriteFile(path, mng.toStdString());
}

TEST(DemoTextures, AnMngAnimatesByTheFramesTimeAndAPictureOfATimeIsAlwaysTheSame) {
  const std::filesystem::path dir = Scratch();
  const std::filesystem::path mng = dir / "spin.mng";
  WriteMng(mng, {QColor(255, 0, 0), QColor(0, 0, 255)});
  Panel panel({{"Edges", mng.string()}});
  std::ostringstream report;
  Renderer renderer(report);
  const QOBVidRect icon = ControlLayout::Icon(panel.Rect("Edges"));
  const QImage first = renderer.Draw(*panel.viewer, BracketModel(), FrameInfo{});
  EXPECT_EQ(report.str(), "");
  EXPECT_TRUE(renderer.HasAnimation());
  EXPECT_GT(Picture(first).Share(icon, Rgb{255, 0, 0}), 0.8);
  EXPECT_TRUE(first == renderer.Draw(*panel.viewer, BracketModel(), FrameInfo{}));
  // Over a second of frame times the second frame shows too.
  bool blue = false;
  for (int ms = 0; ms < 1000 && !blue; ms += 5) {
    blue = Picture(renderer.Draw(*panel.viewer, BracketModel(), AtTime(ms)))
               .Share(icon, Rgb{0, 0, 255}) > 0.8;
  }
  EXPECT_TRUE(blue);

  // A still image animates nothing.
  Panel still(IconTextures(dir));
  Renderer plain(report);
  plain.Draw(*still.viewer, BracketModel(), FrameInfo{});
  EXPECT_FALSE(plain.HasAnimation());
}

// A PNG whose header claims `side` x `side` pixels, with a few bytes of data.
void WritePngHeader(const std::filesystem::path& path, quint32 side) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr = Word(side) + Word(side);
  ihdr.append(QByteArray("\x08\x06\x00\x00\x00", 5));  // 8 bits RGBA
  png += Chunk("IHDR", ihdr);
  png += Chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  png += Chunk("IEND", {});
  WriteFile(path, png.toStdString());
}

struct Refused {
  const char* name;
  const char* file;
  const char* reason;
};

TEST(DemoTextures, WhatIsNoImageFileOrTooLargeIsAPlaceholderReportedOnceWithoutDecoding) {
  const std::filesystem::path dir = Scratch();
  WritePngHeader(dir / "huge.png", 20000);
  std::filesystem::create_directories(dir / "folder.png");
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  // The button takes only paths with an extension; the link leads to the device.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.png");
  QByteArray mng("\x8aMNG\r\n\x1a\n", 8);
  mng += Chunk("MHDR", Word(30000) + Word(16) + Word(1000) + Word(0) + Word(0) + Word(0) + Word(1));
  WriteFile(dir / "wide.mng", mng.toStdString());
  const Refused kCases[] = {
      {"Oversized", "huge.png", "20000 x 20000 pixels, more than 8192 x 8192: not decoded"},
      {"OversizedMng", "wide.mng", "30000 x 16 pixels, more than 8192 x 8192: not decoded"},
      {"Folder", "folder.png", "a folder, not an image"},
      {"Fifo", "pipe.png", "a FIFO, not an image file"},
      {"Device", "zero.png", "a device, not an image file"},
      {"Missing", "nowhere.png", "no such file"},
  };
  for (const Refused& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.file).string();
    Panel panel({{"Faces", path}});
    std::ostringstream report;
    Renderer renderer(report, dir.string());
    const QOBVidRect icon = ControlLayout::Icon(panel.Rect("Faces"));
    for (int i = 0; i < 2; ++i) {
      const Picture picture(renderer.Draw(*panel.viewer, BracketModel(), FrameInfo{}));
      EXPECT_GT(picture.Share(icon, ToRgb(kPlaceholderColor)), 0.3);
    }
    // Once, with the path relative to the folder the renderer was given.
    EXPECT_EQ(report.str(), std::string("  texture ") + c.file + " cannot be drawn: " + c.reason +
                                "; a magenta placeholder stands in for it\n");
    EXPECT_EQ(renderer.Unreadable(), std::vector<std::string>{path});
  }
}

// ---- contact sheet and files ------------------------------------------------------------------

QColor StepColour(int step) { return QColor((step * 37) % 256, (step * 91) % 256, 255 - step); }

TEST(DemoContactSheet, ManyRendersSplitIntoPagesWithinTheHeightLimitEachThumbnailInPlace) {
  const std::filesystem::path dir = Scratch();
  ContactSheet sheet;
  constexpr int kPictures = 100;
  for (int step = 1; step <= kPictures; ++step) {
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(StepColour(step));
    sheet.Add(step, picture);
  }
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(sheet.Write(dir.string(), files, error)) << error;
  // 320 x 240 thumbnails under 24-pixel bars, 12 apart: 29 rows of three fit in 8192 pixels.
  const int rowHeight = 240 + 24 + 12, perPage = 29 * 3;
  ASSERT_EQ(files, (std::vector<std::string>{(dir / "contact-sheet-01.png").string(),
                                             (dir / "contact-sheet-02.png").string()}));
  int step = 1;
  for (std::size_t page = 0; page < files.size(); ++page) {
    const Picture picture{std::filesystem::path(files[page])};
    ASSERT_TRUE(picture.Ok());
    const int count = page == 0 ? perPage : kPictures - perPage;
    EXPECT_EQ(picture.Width(), 12 + 3 * (320 + 12));
    EXPECT_EQ(picture.Height(), 12 + (count + 2) / 3 * rowHeight);
    EXPECT_LE(picture.Height(), ContactSheet::kSheetHeight);
    for (int i = 0; i < count; ++i, ++step) {
      const QColor c = StepColour(step);
      const int row = i / 3, column = i % 3;
      const QOBVidRect thumbnail{static_cast<float>(12 + column * (320 + 12) + 10),
                                 static_cast<float>(12 + row * rowHeight + 34), 300, 220};
      EXPECT_GT(picture.Share(thumbnail, Rgb{c.red(), c.green(), c.blue()}, 3), 0.99)
          << "step " << step << " on page " << page + 1;
    }
  }

  ContactSheet one;
  one.Add(7, QImage(800, 600, QImage::Format_RGB32));
  ASSERT_TRUE(one.Write(dir.string(), files, error)) << error;
  EXPECT_EQ(files, std::vector<std::string>{(dir / "contact-sheet.png").string()});
  ASSERT_TRUE(ContactSheet().Write(dir.string(), files, error));
  EXPECT_TRUE(files.empty());
}

// However many renders come, a sheet flushed after each holds at most one page of thumbnails,
// and its pages are those a sheet written at the end would have.
TEST(DemoContactSheet, FlushedAsItFillsItHoldsAtMostOnePage) {
  const std::filesystem::path dir = Scratch();
  ContactSheet sheet;
  constexpr int kPictures = 200, kPerPage = 29 * 3;
  std::size_t most = 0;
  std::string error;
  for (int step = 1; step <= kPictures; ++step) {
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(StepColour(step));
    sheet.Add(step, picture);
    ASSERT_TRUE(sheet.Flush(dir.string(), error)) << error;
    most = std::max(most, sheet.Size());
  }
  EXPECT_LT(most, static_cast<std::size_t>(kPerPage));
  EXPECT_TRUE(std::filesystem::exists(dir / "contact-sheet-02.png"));  // written during the run
  std::vector<std::string> files;
  ASSERT_TRUE(sheet.Write(dir.string(), files, error)) << error;
  ASSERT_EQ(files, (std::vector<std::string>{(dir / "contact-sheet-01.png").string(),
                                             (dir / "contact-sheet-02.png").string(),
                                             (dir / "contact-sheet-03.png").string()}));
  EXPECT_EQ(sheet.Size(), 0u);
  // The last page starts with the first step the full pages left.
  const Picture last{std::filesystem::path(files[2])};
  const QColor c = StepColour(2 * kPerPage + 1);
  EXPECT_GT(last.Share(QOBVidRect{22, 46, 300, 220}, Rgb{c.red(), c.green(), c.blue()}, 3), 0.99);
}

TEST(DemoContactSheet, ARenderKeepsOnlyItsCompressedThumbnail) {
  Panel panel;
  std::ostringstream report;
  Renderer renderer(report);
  ContactSheet sheet;
  constexpr int kRenders = 40;
  for (int step = 0; step < kRenders; ++step) {
    panel.viewer->Orbit(3.0, 0.0);
    sheet.Add(step, renderer.Draw(*panel.viewer, BracketModel(), Captioned("step")));
  }
  ASSERT_EQ(sheet.Size(), static_cast<std::size_t>(kRenders));
  // A 320 x 240 thumbnail is 300 KB as pixels; compressed, the bracket's is a few tens of KB.
  EXPECT_LT(sheet.Bytes(), kRenders * 80u * 1024u);
}

// ---- drawing on worker threads ------------------------------------------------------------

// A rippled sheet of 2 x 230 x 230 triangles (x and y in [-60, 60]) drawn twice over at the same
// points, each grid row a face: first in kLayerA, then in kLayerB, so that every pixel of the
// sheet is a depth tie the first layer wins. Edges run along every tenth row of the first
// layer. Besides: a floor at y = -45 reaching from far in front of the eye to behind it, and
// slivers a fifth of a unit wide from the bottom of the sheet to its top.
constexpr QOBModelColor kLayerA{210, 90, 40, 255}, kLayerB{40, 90, 210, 255};
constexpr int kSheetCells = 230;
Model LayeredSheet() {
  QOBModelMesh mesh;
  auto height = [](double x, double y) { return 4.0 * std::sin(x / 6.0) * std::cos(y / 9.0); };
  auto at = [&](int i, int j) {
    const double x = -60.0 + 120.0 * i / kSheetCells, y = -60.0 + 120.0 * j / kSheetCells;
    return QOBMathPoint(x, y, height(x, y));
  };
  std::uint32_t face = 0;
  for (const QOBModelColor& colour : {kLayerA, kLayerB}) {
    const auto first = static_cast<std::uint32_t>(mesh.points.size());
    for (int j = 0; j <= kSheetCells; ++j)
      for (int i = 0; i <= kSheetCells; ++i) mesh.points.push_back(at(i, j));
    auto index = [&](int i, int j) {
      return first + static_cast<std::uint32_t>(j * (kSheetCells + 1) + i);
    };
    for (int j = 0; j < kSheetCells; ++j, ++face) {
      for (int i = 0; i < kSheetCells; ++i) {
        mesh.triangles.push_back({index(i, j), index(i + 1, j), index(i + 1, j + 1)});
        mesh.triangles.push_back({index(i, j), index(i + 1, j + 1), index(i, j + 1)});
        mesh.triangleFaces.insert(mesh.triangleFaces.end(), 2, face);
      }
      mesh.faceColors.push_back(colour);
    }
  }
  for (int j = 10; j < kSheetCells; j += 10) {
    QOBModelMesh::Edge edge;
    for (int i = 0; i <= kSheetCells; ++i) edge.points.push_back(at(i, j));
    edge.faces = {j - 1, j};
    mesh.edges.push_back(std::move(edge));
  }
  auto triangle = [&](const QOBMathPoint& a, const QOBMathPoint& b, const QOBMathPoint& c) {
    const auto first = static_cast<std::uint32_t>(mesh.points.size());
    mesh.points.insert(mesh.points.end(), {a, b, c});
    mesh.triangles.push_back({first, first + 1, first + 2});
    mesh.triangleFaces.push_back(face);
  };
  triangle({-500, -45, -500}, {500, -45, -500}, {500, -45, 1000});
  triangle({-500, -45, -500}, {500, -45, 1000}, {-500, -45, 1000});
  mesh.faceColors.push_back({120, 120, 120, 255});
  ++face;
  for (double x = -50.0; x < 50.0; x += 7.3)
    triangle({x, -60, 6}, {x + 0.2, -60, 6}, {x + 0.1, 60, 6});
  mesh.faceColors.push_back({240, 240, 240, 255});
  return Shaped(std::move(mesh));
}

// Two renderers kept across frames, one drawing on the calling thread, one on workers.
struct SerialAndParallel {
  SerialAndParallel() {
    serial.SetParallel(false);
    parallel.SetParallel(true);
  }
  // Both pictures of `frame`, which are to be equal pixel for pixel.
  void Expect(const QOBVizViewer& viewer, const Model& model, const FrameInfo& frame,
              double ratio) {
    const QImage one = serial.Draw(viewer, model, frame, ratio);
    const QImage other = parallel.Draw(viewer, model, frame, ratio);
    ASSERT_EQ(one.size(), other.size());
    ASSERT_EQ(one.format(), other.format());
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < one.height(); ++y) {
      for (int x = 0; x < one.width(); ++x) {
        if (one.pixel(x, y) == other.pixel(x, y)) continue;
        if (differing++ == 0) first = QPoint(x, y);
      }
    }
    EXPECT_TRUE(one == other) << differing << " pixels differ, the first at " << first.x() << ", "
                              << first.y();
    last = one;
  }

  std::ostringstream report;
  Renderer serial{report}, parallel{report};
  QImage last;  // the serial picture of the last frame
};

struct ParallelCase {
  const char* name;
  QOBMathPoint eye, target;
  int width, height;
  double ratio;
  bool highlights;
};

TEST(DemoParallel, ALargeSheetOfDepthTiesIsDrawnAsTheSerialPassDrawsIt) {
  const Model model = LayeredSheet();
  ASSERT_GT(model.shape.Triangles().size(), 200000u);
  const ParallelCase kCases[] = {
      {"from the front", {0, 0, 200}, {0, 0, 0}, 640, 480, 1.0, false},
      {"oblique, highlighted, 1.5 device pixels a pixel",
       {90, 40, 140},
       {0, 0, 0},
       500,
       333,
       1.5,
       true},
      {"low, the floor cut at the near plane", {20, -40, 150}, {0, -20, 0}, 600, 400, 1.0, true},
      {"close, triangles larger than a band", {5, 3, 40}, {0, 0, 0}, 300, 700, 1.0, false},
  };
  SerialAndParallel draw;
  for (const ParallelCase& c : kCases) {
    SCOPED_TRACE(c.name);
    QOBVizViewer viewer(c.width, c.height);
    ASSERT_EQ(viewer.SetCamera(c.eye, c.target, QOBMathPoint(0, 1, 0), 45), S_OK);
    FrameInfo frame;
    if (c.highlights) {
      // Rows 100 to 109 of the first layer, rows 110 to 119 of the second (hidden behind the
      // first), an edge and a vertex.
      for (std::uint32_t row = 100; row < 110; ++row)
        frame.selected.insert(frame.selected.end(), {Face(row), Face(kSheetCells + row + 10)});
      frame.selected.push_back({QOBModelElementEdge, 3});
      frame.selected.push_back({QOBModelElementVertex, 0});
      frame.preselected = Face(150);
    }
    draw.Expect(viewer, model, frame, c.ratio);
    // The first layer wins every tie, in its colour on row 115 and tinted on row 105.
    const Picture picture(draw.last);
    auto onRow = [&](double row) {
      const double x = 0.3, y = -60.0 + 120.0 * row / kSheetCells;
      QOBMathPoint2Df p;
      EXPECT_TRUE(
          viewer.Project(QOBMathPoint(x, y, 4.0 * std::sin(x / 6.0) * std::cos(y / 9.0)), p));
      return picture.At(static_cast<int>(p.x * c.ratio), static_cast<int>(p.y * c.ratio));
    };
    const Rgb plain = onRow(115.5), tinted = onRow(105.5);
    EXPECT_GT(plain.r, plain.b + 40) << "the second layer shows through the first";
    if (c.highlights) {
      EXPECT_GT(tinted.b, tinted.r + 20) << "the selected row is not tinted";
    }
  }
}

TEST(DemoParallel, TheBracketAndItsPanelAreDrawnAsTheSerialPassDrawsThemFrameAfterFrame) {
  Panel panel(IconTextures(Scratch()));
  const Model& model = BracketModel();
  SerialAndParallel draw;
  FrameInfo frame;
  frame.preselected = Face(2);
  frame.selected = {
      Face(5), {QOBModelElementEdge, 1}, {QOBModelElementEdge, 7}, {QOBModelElementVertex, 3}};
  // The camera orbits and comes nearer, then goes far: each frame clears what the last drew.
  for (int step = 0; step < 6; ++step) {
    SCOPED_TRACE(step);
    draw.Expect(*panel.viewer, model, frame, step == 2 ? 2.0 : 1.0);
    if (step < 3) {
      EXPECT_EQ(panel.viewer->Orbit(12.0, 4.0), S_OK);
      EXPECT_EQ(panel.viewer->Zoom(1.3), S_OK);
    } else {
      EXPECT_EQ(panel.viewer->Zoom(0.5), S_OK);
    }
  }
  EXPECT_EQ(draw.report.str(), "");
}

// The rasteriser on its own, with a camera whose view space is the picture itself (x right, y
// up, depth 1): a corner (x, -y, z) lands on device pixel position (x, y). Corners on quarters
// of a pixel keep every edge function exact, so that the pixels a triangle takes are known: those
// whose centre lies inside or on it.
struct RasterSetup {
  explicit RasterSetup(int width, int height) : viewer(width, height), camera(viewer, 1.0) {
    camera.focal = 1.0;
    camera.centreX = camera.centreY = 0.0;
    camera.near = 1e-6;
    EXPECT_TRUE(scene.Begin(width, height));
  }
  static V3 At(double x, double y, double z = 1.0) { return V3{x * z, -y * z, z}; }

  QOBVizViewer viewer;
  Camera camera;
  RendererScene scene;
};

// Triangles in a list, each in one colour.
class ListedTriangles final : public raster::TriangleSource {
 public:
  void Add(V3 a, V3 b, V3 c, double level) {
    corners.push_back({a, b, c});
    levels.push_back(level);
  }
  std::size_t Count() const override { return corners.size(); }
  void Corners(std::size_t t, V3 (&v)[3]) const override {
    for (int k = 0; k < 3; ++k) v[k] = corners[t][static_cast<std::size_t>(k)];
  }
  void Shades(std::size_t t, Shade (&shade)[3]) const override {
    for (Shade& s : shade) s = Shade{levels[t], 255.0 - levels[t], 40.0};
  }

  std::vector<std::array<V3, 3>> corners;
  std::vector<double> levels;
};

struct ScreenTriangle {
  const char* name;
  QPointF a, b, c;
};

// True when the centre of pixel (x, y) lies inside or on screen triangle a, b, c.
bool CentreIn(int x, int y, QPointF a, QPointF b, QPointF c) {
  const QPointF p(x + 0.5, y + 0.5);
  auto side = [&](QPointF from, QPointF to) {
    return (to.x() - from.x()) * (p.y() - from.y()) - (to.y() - from.y()) * (p.x() - from.x());
  };
  const double s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
  return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

TEST(DemoRaster, ATriangleTakesThePixelsWhoseCentreItCoversAndMarksItsBoundsTouched) {
  const ScreenTriangle kCases[] = {
      {"a corner on a pixel centre", {3.5, 3.5}, {3.75, 3.5}, {3.5, 3.75}},
      {"a corner on a centre, the triangle up and left of it",
       {5.5, 5.5},
       {5.25, 5.5},
       {5.5, 5.25}},
      {"a side through two centres", {1.5, 2.25}, {1.5, 3.75}, {1.25, 3.0}},
      {"between the centres", {2.75, 2.75}, {3.25, 2.75}, {3.0, 3.25}},
      {"a sliver along a row of centres", {0.25, 4.5}, {9.75, 4.5}, {5.0, 4.75}},
      {"a sliver between two rows of centres", {0.25, 4.75}, {9.75, 4.75}, {5.0, 5.25}},
      {"larger than a band, across band edges", {1.0, 0.25}, {11.75, 6.5}, {4.5, 19.5}},
      {"partly off the picture", {-3.0, -2.0}, {2.5, 1.5}, {-1.0, 3.5}},
  };
  for (const ScreenTriangle& c : kCases) {
    SCOPED_TRACE(c.name);
    RasterSetup setup(16, 24);
    const V3 v[3] = {RasterSetup::At(c.a.x(), c.a.y()), RasterSetup::At(c.b.x(), c.b.y()),
                     RasterSetup::At(c.c.x(), c.c.y())};
    const Shade shade[3] = {{200, 10, 10}, {200, 10, 10}, {200, 10, 10}};
    raster::Band whole = raster::Band::Of(setup.scene, 0, setup.scene.height);
    raster::Triangle(setup.scene, setup.camera, v, shade, whole);
    whole.MergeInto(setup.scene);
    for (int y = 0; y < setup.scene.height; ++y) {
      for (int x = 0; x < setup.scene.width; ++x) {
        const bool drawn = setup.scene.faces.pixel(x, y) != 0u;
        EXPECT_EQ(drawn, CentreIn(x, y, c.a, c.b, c.c)) << "pixel " << x << ", " << y;
      }
    }
    // The touched rectangle holds the triangle's bounds, in whole pixels, whether or not it
    // took a pixel: the next frame clears it.
    const double lowX = std::min({c.a.x(), c.b.x(), c.c.x()});
    const double highX = std::max({c.a.x(), c.b.x(), c.c.x()});
    const double lowY = std::min({c.a.y(), c.b.y(), c.c.y()});
    const double highY = std::max({c.a.y(), c.b.y(), c.c.y()});
    EXPECT_EQ(setup.scene.dirtyX0, std::max(0, static_cast<int>(std::floor(lowX))));
    EXPECT_EQ(setup.scene.dirtyY0, std::max(0, static_cast<int>(std::floor(lowY))));
    EXPECT_EQ(setup.scene.dirtyX1, static_cast<int>(std::ceil(highX)) + 1);
    EXPECT_EQ(setup.scene.dirtyY1, static_cast<int>(std::ceil(highY)) + 1);
  }
}

// Many small triangles, most between pixel centres, some with a centre on a band's first or last
// row, overlapping at several depths: the parallel pass takes the same pixels, depths and
// touched rectangle as the serial one.
TEST(DemoRaster, SmallTrianglesAtBandEdgesAreDrawnInParallelAsSerially) {
  ListedTriangles source;
  for (int i = 0; i < 6000; ++i) {
    const double x = (i * 37 % 250) * 0.25, y = (i * 53 % 190) * 0.25;
    const double size = 0.25 * (1 + i % 5), z = 1.0 + (i * 7 % 11) * 0.0625;
    if (i % 2 == 0) {
      source.Add(RasterSetup::At(x, y, z), RasterSetup::At(x + size, y, z),
                 RasterSetup::At(x, y + size, z), i % 256);
    } else {
      source.Add(RasterSetup::At(x, y + size, z), RasterSetup::At(x + size, y + size, z),
                 RasterSetup::At(x + size, y, z), i % 256);
    }
  }
  // A few wider ones across bands, nearer and farther than the small ones.
  source.Add(RasterSetup::At(2, 7.5, 1.2), RasterSetup::At(40, 8.5, 1.2),
             RasterSetup::At(20, 31.5, 1.2), 90);
  source.Add(RasterSetup::At(10, 15.5, 0.9), RasterSetup::At(60, 16.5, 0.9),
             RasterSetup::At(30, 40.5, 0.9), 170);
  RasterSetup serial(64, 48), parallel(64, 48);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 1) {
      // Again over the last frame's picture, which each clears first.
      ASSERT_TRUE(serial.scene.Begin(64, 48, false));
      ASSERT_TRUE(parallel.scene.Begin(64, 48, true));
      for (std::array<V3, 3>& t : source.corners)
        for (V3& corner : t) corner = V3{corner.x + 0.25, corner.y - 0.5, corner.z};
    }
    raster::Triangles(serial.scene, serial.camera, source, false);
    raster::Triangles(parallel.scene, parallel.camera, source, true);
    EXPECT_TRUE(serial.scene.faces == parallel.scene.faces);
    EXPECT_EQ(serial.scene.inverseDepth, parallel.scene.inverseDepth);
    EXPECT_EQ(std::tie(serial.scene.dirtyX0, serial.scene.dirtyY0, serial.scene.dirtyX1,
                       serial.scene.dirtyY1),
              std::tie(parallel.scene.dirtyX0, parallel.scene.dirtyY0, parallel.scene.dirtyX1,
                       parallel.scene.dirtyY1));
    int drawn = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) drawn += serial.scene.faces.pixel(x, y) != 0u ? 1 : 0;
    EXPECT_GT(drawn, 64 * 48 / 2) << "too few pixels drawn to compare";
  }
}

// Lines at every slope, thin and wide, long and short, partly off the picture, with square marks
// among them, over several bands: the parallel pass blends the same pixels in the same order and
// touches the same rectangle as the serial one.
TEST(DemoRaster, LinesAndMarksAcrossBandsAreDrawnInParallelAsSerially) {
  std::vector<raster::Stroke> strokes;
  auto line = [&](QPointF p, QPointF q, double width, std::uint32_t rgb) {
    strokes.push_back({raster::Stroke::kLine, p, q, width, rgb, 0});
  };
  const QPointF centre(101.3, 77.6);
  for (int i = 0; i < 96; ++i) {
    const double angle = i * 0.0654, length = 15.0 + (i * 29 % 140);
    const QPointF end(centre.x() + length * std::cos(angle), centre.y() + length * std::sin(angle));
    line(centre, end, 1.0 + (i % 4) * 1.5, 0xff000000u | static_cast<std::uint32_t>(i * 0x02f1a3));
  }
  line({-40.0, 3.5}, {260.0, 150.5}, 1.5, 0xffff0000u);  // enters and leaves the picture
  line({20.0, 7.5}, {180.0, 8.5}, 2.0, 0xff00ff00u);     // along a band edge
  line({50.5, -30.0}, {50.5, 200.0}, 3.0, 0xff0000ffu);  // upright, through every band
  line({10.0, 10.0}, {150.0, 150.0}, 1.0, 0xffffff00u);  // at 45 degrees
  line({30.0, 100.0}, {30.4, 100.2}, 1.0, 0xff00ffffu);  // shorter than a pixel
  for (int i = 0; i < 12; ++i) {
    const QPointF at(15.0 + i * 15.2, 6.5 + i * 12.3);
    strokes.push_back({raster::Stroke::kSquare, at, at, 5.0 + i % 3, 0xff808080u, 0xff202020u});
  }
  for (const double ratio : {1.0, 1.5}) {
    SCOPED_TRACE(ratio);
    const int width = static_cast<int>(200 * ratio), height = static_cast<int>(150 * ratio);
    std::vector<raster::Stroke> scaled = strokes;
    for (raster::Stroke& s : scaled) {
      s.p *= ratio;
      s.q *= ratio;
      s.size *= ratio;
    }
    RendererScene serial, parallel;
    ASSERT_TRUE(serial.Begin(width, height));
    ASSERT_TRUE(parallel.Begin(width, height));
    serial.faces.fill(0xff102030u);
    parallel.faces.fill(0xff102030u);
    raster::Strokes(serial, scaled, false);
    raster::Strokes(parallel, scaled, true);
    EXPECT_TRUE(serial.faces == parallel.faces);
    EXPECT_EQ(std::tie(serial.dirtyX0, serial.dirtyY0, serial.dirtyX1, serial.dirtyY1),
              std::tie(parallel.dirtyX0, parallel.dirtyY0, parallel.dirtyX1, parallel.dirtyY1));
    int drawn = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) drawn += serial.faces.pixel(x, y) != 0xff102030u ? 1 : 0;
    EXPECT_GT(drawn, width * height / 8) << "too few pixels drawn to compare";
  }
}

// A host of many buttons over the bracket, crowded so that they overlap and cross the bands'
// edges: some dimmed behind the model, some half faded out, several hovered with their
// tooltips, one focused.
class CrowdHost : public QOBCommand {
 public:
  CrowdHost() : QOBCommand(nullptr, "CrowdHost") {}
};

TEST(DemoParallel, CrowdedTranslucentControlsAreDrawnAsTheSerialPassDrawsThem) {
  QOBVizViewer viewer(800, 600);
  const CameraSetup c = InitialCamera();
  ASSERT_EQ(viewer.SetCamera(c.eye, c.target, c.up, c.fieldOfView), S_OK);
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(&viewer);
  const Model& model = BracketModel();
  const QOBModel& shape = model.shape;
  std::vector<float> xyz;
  for (const QOBMathPoint& p : shape.Points()) {
    xyz.insert(xyz.end(),
               {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
  }
  std::vector<std::uint32_t> indices;
  for (const std::array<std::uint32_t, 3>& t : shape.Triangles())
    indices.insert(indices.end(), t.begin(), t.end());
  auto* occluder = new QOBVizScene;
  ASSERT_EQ(
      occluder->Build(xyz.data(), shape.Points().size(), indices.data(), shape.Triangles().size()),
      S_OK);
  ASSERT_EQ(viewer.SetOcclusionScene(occluder), S_OK);
  occluder->Release();
  ASSERT_EQ(viewer.SetOcclusionMode(QOBVizOcclusionDim), S_OK);
  const std::map<std::string, std::string> textures = IconTextures(Scratch());
  CrowdHost host;
  std::vector<HXNMrl3DImmersivePushButton*> buttons;
  const unsigned char yes = 1;
  const std::size_t stride = std::max<std::size_t>(1, shape.Points().size() / 48);
  for (int i = 0; i < 48; ++i) {
    const std::string name = "Crowd " + std::to_string(i);
    auto* b = new HXNMrl3DImmersivePushButton(&host, name.c_str());
    b->SetLabel(name.c_str());
    b->SetAnchorPoint(shape.Points()[static_cast<std::size_t>(i) * stride], yes);
    b->SetDimension(QOBMathPoint2Df(120.0f + 7.0f * static_cast<float>(i % 5), 30.0f));
    b->SetConnectionPoint(QOBMathPoint2Df(static_cast<float>((i * 37) % 140) - 90.0f,
                                          static_cast<float>((i * 23) % 90) - 50.0f),
                          1);
    b->SetTexture(QOBUnicodeString(std::next(textures.begin(), i % 4)->second.c_str()),
                  QOBVidStateNormal);
    b->SetTooltip(QOBUnicodeString(("tip of " + name).c_str()));
    b->SetVisibility(yes, yes);
    buttons.push_back(b);
  }
  ASSERT_EQ(viewer.SetTime(0.0), S_OK);
  // A few fade out: half way at 75 of 150 ms.
  for (int i = 3; i < 48; i += 9) buttons[static_cast<std::size_t>(i)]->SetVisibility(0, yes);
  ASSERT_EQ(viewer.SetTime(75.0), S_OK);
  for (int i = 1; i < 48; i += 7) {
    auto* control =
        static_cast<QOBVidCtlButton*>(buttons[static_cast<std::size_t>(i)]->GetVidButton());
    control->DeliverPointerEvent(QOBVidPointerEntry, true);
  }
  FrameInfo frame;
  frame.focused = static_cast<QOBVidCtlButton*>(buttons[8]->GetVidButton());
  frame.pointer = QOBMathPoint2Df(300.0f, 260.0f);
  int dimmed = 0, fading = 0, tips = 0;
  for (const QOBVizPointerTarget& target : QOBVizPointer::Shown(viewer)) {
    dimmed += target.look == QOBVizLookDimmed ? 1 : 0;
    fading += target.opacity > 0.0f && target.opacity < 1.0f ? 1 : 0;
    tips += target.control->IsPointerOver() ? 1 : 0;
  }
  EXPECT_GT(dimmed, 0) << "no control dimmed";
  EXPECT_GT(fading, 0) << "no control fading";
  EXPECT_GT(tips, 1) << "too few tooltips";
  SerialAndParallel draw;
  for (const double ratio : {1.0, 1.5}) {
    SCOPED_TRACE(ratio);
    draw.Expect(viewer, model, frame, ratio);
  }
  EXPECT_EQ(draw.report.str(), "");
  for (HXNMrl3DImmersivePushButton* b : buttons) b->RequestDelayedDestruction();
  QOBTransaction::End();
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
}

// The parallel pass fills and copies the model's picture in its bands only on an image that is
// exactly the viewport, painted at full opacity; on a larger image, through a translucent
// painter or one whose viewport places the picture inside the image, it draws what the serial
// pass draws and leaves the image outside the picture as it was.
TEST(DemoParallel, APaintOnALargerImageOrThroughATranslucentPainterIsTheSerialPicture) {
  struct Case {
    const char* name;
    QSize image;
    double opacity;
    QPoint at;  // where the painter's viewport puts the picture's corner
  };
  const Case kCases[] = {
      {"the viewport's size", {800, 600}, 1.0, {0, 0}},
      {"wider and taller than the viewport", {900, 680}, 1.0, {0, 0}},
      {"the viewport's size, painted at half opacity", {800, 600}, 0.5, {0, 0}},
      {"placed inside a larger image by the painter's viewport", {900, 680}, 1.0, {60, 50}},
  };
  Panel panel(IconTextures(Scratch()));
  const Model& model = BracketModel();
  SerialAndParallel draw;
  const QRgb before = qRgb(200, 10, 90);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    QImage pictures[2];
    Renderer* renderers[2] = {&draw.serial, &draw.parallel};
    for (int k = 0; k < 2; ++k) {
      pictures[k] = QImage(c.image, QImage::Format_ARGB32_Premultiplied);
      pictures[k].fill(before);
      QPainter painter(&pictures[k]);
      if (c.at != QPoint(0, 0)) {
        painter.setViewport(QRect(c.at, QSize(800, 600)));
        painter.setWindow(0, 0, 800, 600);
      }
      painter.setOpacity(c.opacity);
      renderers[k]->Paint(painter, *panel.viewer, model, FrameInfo{});
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    bool outsideKept = true;
    for (int y = 0; y < c.image.height(); ++y) {
      for (int x = 0; x < c.image.width(); ++x) {
        if (!QRect(c.at, QSize(800, 600)).contains(x, y))
          outsideKept = outsideKept && pictures[1].pixel(x, y) == before;
      }
    }
    EXPECT_TRUE(outsideKept);
    // Through a translucent painter the image under the picture shows.
    const QRgb background = qRgb(kBackground.red, kBackground.green, kBackground.blue);
    EXPECT_EQ(pictures[1].pixel(c.at.x() + 2, c.at.y() + 590) == background, c.opacity == 1.0);
  }
  EXPECT_EQ(draw.report.str(), "");
}

// The times of a Paint's parts are parts of its whole time, and none before the first Paint.
TEST(DemoTimes, ThePartsOfAPaintFallWithinItsTime) {
  Panel panel(IconTextures(Scratch()));
  std::ostringstream report;
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "serial");
    Renderer renderer(report);
    renderer.SetParallel(parallel);
    const Renderer::PaintTimes& times = renderer.LastPaintTimes();
    EXPECT_EQ(std::tie(times.model, times.lookup, times.drawn, times.total),
              std::make_tuple(0.0, 0.0, 0.0, 0.0));
    renderer.Draw(*panel.viewer, BracketModel(), FrameInfo{});
    EXPECT_GT(times.model, 0.0);
    EXPECT_GT(times.lookup, 0.0);
    EXPECT_GT(times.drawn, 0.0);
    EXPECT_LE(times.model + times.lookup + times.drawn, times.total);
  }
}

// A renderer that has drawn a frame takes each control's picture from what it drew at the same
// place in the order: after one change between frames it draws what a renderer new to the scene
// draws, and the change shows.
struct SpriteChange {
  const char* name;
  // Changes one of `b`; `other` is a texture none of them shows, `absent` a path with no file.
  std::function<void(std::vector<HXNMrl3DImmersivePushButton*>& b, const std::string& other,
                     const std::string& absent)>
      change;
};

TEST(DemoSprites, AControlChangedBetweenFramesIsDrawnAsARendererNewToTheSceneDrawsIt) {
  const std::filesystem::path dir = Scratch();
  const std::map<std::string, std::string> textures = IconTextures(dir);
  const SpriteChange kCases[] = {
      {"a label",
       [](auto& b, const std::string&, const std::string&) { b[1]->SetLabel("Renamed"); }},
      {"a texture",
       [](auto& b, const std::string& other, const std::string&) {
         b[1]->SetTexture(QOBUnicodeString(other.c_str()), QOBVidStateNormal);
       }},
      {"a texture that cannot be read",
       [](auto& b, const std::string&, const std::string& absent) {
         b[2]->SetTexture(QOBUnicodeString(absent.c_str()), QOBVidStateNormal);
       }},
      {"a texture's alpha",
       [](auto& b, const std::string&, const std::string&) {
         b[1]->SetTextureAlpha(60, QOBVidStateNormal);
       }},
      {"a size", [](auto& b, const std::string&,
                    const std::string&) { b[2]->SetDimension(QOBMathPoint2Df(170.0f, 40.0f)); }},
      {"the look of another state",
       [](auto& b, const std::string&, const std::string&) {
         static_cast<QOBVidCtlButton*>(b[1]->GetVidButton())
             ->DeliverPointerEvent(QOBVidPointerEntry, true);
       }},
      {"the first control gone, the others one place earlier",
       [](auto& b, const std::string&, const std::string&) {
         b[0]->RequestDelayedDestruction();
         QOBTransaction::End();
         b.erase(b.begin());
       }},
  };
  const Model& model = BracketModel();
  const unsigned char yes = 1;
  for (const SpriteChange& c : kCases) {
    SCOPED_TRACE(c.name);
    QOBVizViewer viewer(800, 600);
    const CameraSetup camera = InitialCamera();
    ASSERT_EQ(viewer.SetCamera(camera.eye, camera.target, camera.up, camera.fieldOfView), S_OK);
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(&viewer);
    CrowdHost host;
    std::vector<HXNMrl3DImmersivePushButton*> buttons;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "Kept " + std::to_string(i);
      auto* b = new HXNMrl3DImmersivePushButton(&host, name.c_str());
      b->SetLabel(name.c_str());
      b->SetAnchorPoint(model.shape.Points()[static_cast<std::size_t>(i) * 7], yes);
      b->SetDimension(QOBMathPoint2Df(130.0f, 32.0f));
      b->SetConnectionPoint(QOBMathPoint2Df(-260.0f + 140.0f * static_cast<float>(i), -200.0f), 1);
      b->SetTexture(QOBUnicodeString(std::next(textures.begin(), i % 2)->second.c_str()),
                    QOBVidStateNormal);
      b->SetVisibility(yes, yes);
      buttons.push_back(b);
    }
    std::ostringstream report;
    Renderer kept(report);
    const QImage before = kept.Draw(viewer, model, FrameInfo{});
    c.change(buttons, std::next(textures.begin(), 3)->second, (dir / "absent.png").string());
    const QImage after = kept.Draw(viewer, model, FrameInfo{});
    Renderer fresh(report);
    EXPECT_TRUE(after == fresh.Draw(viewer, model, FrameInfo{}));
    EXPECT_FALSE(after == before) << "the change does not show";
    for (HXNMrl3DImmersivePushButton* b : buttons) b->RequestDelayedDestruction();
    QOBTransaction::End();
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
  }
}

// A sphere of `rings` x `segments` quads, its poles single points, wound outwards (or inwards);
// `open` leaves out the quad at ring 2, segment 0, `flipped` winds its first triangle the
// other way.
QOBModelMesh Sphere(int rings, int segments, bool inwards = false, bool open = false,
                    bool flipped = false) {
  QOBModelMesh mesh;
  mesh.points.push_back(QOBMathPoint(0, 10, 0));
  for (int r = 1; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      const double theta = M_PI * r / rings, phi = 2.0 * M_PI * s / segments;
      const double radius = 10.0 * (1.0 + 0.1 * std::sin(5.0 * phi) * std::sin(3.0 * theta));
      mesh.points.push_back(QOBMathPoint(radius * std::sin(theta) * std::cos(phi),
                                         radius * std::cos(theta),
                                         radius * std::sin(theta) * std::sin(phi)));
    }
  }
  mesh.points.push_back(QOBMathPoint(0, -10, 0));
  const auto south = static_cast<std::uint32_t>(mesh.points.size() - 1);
  auto at = [&](int r, int s) -> std::uint32_t {
    if (r == 0) return 0;
    if (r == rings) return south;
    return static_cast<std::uint32_t>(1 + (r - 1) * segments + (s % segments));
  };
  auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const bool turn = inwards != (flipped && mesh.triangles.empty());
    mesh.triangles.push_back(turn ? std::array{a, c, b} : std::array{a, b, c});
  };
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      if (open && r == 2 && s == 0) continue;
      if (r > 0) triangle(at(r, s), at(r, s + 1), at(r + 1, s));
      if (r + 1 < rings) triangle(at(r, s + 1), at(r + 1, s + 1), at(r + 1, s));
    }
  }
  return mesh;
}

// A model's triangles in view space, coloured by index so that every face differs.
class ModelTriangles final : public raster::TriangleSource {
 public:
  ModelTriangles(const QOBModel& model, const Camera& camera) : _model(model) {
    for (const QOBMathPoint& p : model.Points()) _view.push_back(camera.ToView(p));
  }
  std::size_t Count() const override { return _model.Triangles().size(); }
  void Corners(std::size_t t, V3 (&v)[3]) const override {
    for (int k = 0; k < 3; ++k) v[k] = _view[_model.Triangles()[t][static_cast<std::size_t>(k)]];
  }
  void Shades(std::size_t t, Shade (&shade)[3]) const override {
    for (int k = 0; k < 3; ++k)
      shade[k] = Shade{double(t * 7 % 256), double(t * 13 % 256), double(40 + 60 * k)};
  }

 private:
  const QOBModel& _model;
  std::vector<V3> _view;
};

void ExpectSamePicture(const RendererScene& one, const RendererScene& other) {
  EXPECT_TRUE(one.faces == other.faces);
  EXPECT_EQ(one.inverseDepth, other.inverseDepth);
  EXPECT_EQ(std::tie(one.dirtyX0, one.dirtyY0, one.dirtyX1, one.dirtyY1),
            std::tie(other.dirtyX0, other.dirtyY0, other.dirtyX1, other.dirtyY1));
}

struct BackFaceCase {
  const char* name;
  QOBModelMesh mesh;
  QOBMathPoint eye;
  bool hidden;  // HiddenSide names a side, and the pass leaves faces out
};

// A closed surface seen from outside is drawn with its back faces left out, pixel for pixel as
// with all of them, serially and in parallel; an open one, one wound inconsistently, or one the
// eye is inside or near, has them all drawn.
TEST(DemoRaster, BackFacesAreLeftOutOnlyWhereTheFrontHidesThemAndChangeNoPixel) {
  const BackFaceCase kCases[] = {
      {"closed, wound outwards", Sphere(90, 160), {24, 18, 40}, true},
      {"closed, wound inwards", Sphere(90, 160, true), {-30, 10, 35}, true},
      {"closed, far: many faces below a pixel", Sphere(90, 160), {150, -90, 260}, true},
      {"a hole", Sphere(90, 160, false, true), {24, 18, 40}, false},
      {"one triangle wound the other way",
       Sphere(90, 160, false, false, true),
       {24, 18, 40},
       false},
      {"the eye inside", Sphere(90, 160), {0, 2, 5}, false},
      {"the eye outside, within the bounds", Sphere(90, 160), {10.3, 0, 0}, false},
  };
  for (const BackFaceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Model model = Shaped(c.mesh);
    QOBVizViewer viewer(320, 200);
    ASSERT_EQ(viewer.SetCamera(c.eye, QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0), 45), S_OK);
    const Camera camera(viewer, 1.0);
    const ModelTriangles source(model.shape, camera);
    RendererScene all, serial, parallel;
    ASSERT_TRUE(all.Begin(320, 200) && serial.Begin(320, 200) && parallel.Begin(320, 200));
    const int side = raster::HiddenSide(serial, camera, model.shape);
    EXPECT_EQ(side != 0, c.hidden);
    raster::Triangles(all, camera, source, false);
    raster::Triangles(serial, camera, source, false, side);
    raster::Triangles(parallel, camera, source, true, side);
    ExpectSamePicture(all, serial);
    ExpectSamePicture(all, parallel);
    // About half of a closed surface's faces face away.
    const std::size_t count = source.Count();
    for (const RendererScene* scene : {&serial, &parallel}) {
      if (c.hidden) {
        EXPECT_GT(scene->trianglesLeftOut, count / 3);
        EXPECT_LT(scene->trianglesLeftOut, count * 2 / 3);
      } else {
        EXPECT_EQ(scene->trianglesLeftOut, 0u);
      }
    }
  }
}

// A square-cornered triangle of `size` pixels at (x, y), depth z, in colour `level`: facing
// the eye when `front`, wound the other way otherwise.
struct Corner {
  bool front;
  double x, y, z, size, level;
};

ListedTriangles Corners(const std::vector<Corner>& corners) {
  ListedTriangles source;
  for (const Corner& c : corners) {
    const V3 a = RasterSetup::At(c.x, c.y, c.z), b = RasterSetup::At(c.x + c.size, c.y, c.z),
             d = RasterSetup::At(c.x, c.y + c.size, c.z);
    if (c.front) {
      source.Add(a, b, d, c.level);
    } else {
      source.Add(a, d, b, c.level);
    }
  }
  return source;
}

// The side on which Corners' back faces face away.
int BackSide() {
  V3 v[3];
  Corners({{false, 0, 0, 1, 1, 0}}).Corners(0, v);
  const V3 u = v[1] - v[0], w = v[2] - v[0];
  const V3 normal{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
  return Dot(normal, v[0]) > 0 ? 1 : -1;
}

// Faces left out that would show are drawn after all: a back face in front of the rest, one
// with nothing behind it, and one at the very depth of the front face it comes before (the
// tie goes to it). One hidden behind a front face is left out; on a picture already drawn on,
// none is.
TEST(DemoRaster, ABackFaceThatWouldShowHasEverythingDrawnAsWithIt) {
  struct Case {
    const char* name;
    std::vector<Corner> corners;
    std::size_t leftOut;
  };
  const Case kCases[] = {
      {"a back face nearer than a front one",
       {{true, 2, 2, 2.0, 36, 30}, {false, 6, 6, 1.5, 20, 200}},
       0},
      {"a back face over nothing", {{true, 2, 2, 2.0, 20, 30}, {false, 30, 20, 2.0, 12, 200}}, 0},
      {"a back face at a front face's depth, drawn first",
       {{false, 4, 4, 2.0, 24, 200}, {true, 4, 4, 2.0, 24, 30}},
       0},
      {"a back face behind a front one",
       {{true, 2, 2, 1.0, 36, 30}, {false, 6, 6, 2.0, 20, 200}},
       1},
  };
  const int side = BackSide();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ListedTriangles source = Corners(c.corners);
    for (const bool parallel : {false, true}) {
      SCOPED_TRACE(parallel ? "parallel" : "serial");
      RasterSetup all(48, 40), culled(48, 40);
      raster::Triangles(all.scene, all.camera, source, parallel);
      raster::Triangles(culled.scene, culled.camera, source, parallel, side);
      ExpectSamePicture(all.scene, culled.scene);
      EXPECT_EQ(culled.scene.trianglesLeftOut, c.leftOut);
      // The back face's colour shows where it was to show.
      const Picture picture(culled.scene.faces);
      bool shows = false;
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) shows = shows || picture.At(x, y).r > 150;
      EXPECT_EQ(shows, c.leftOut == 0);
    }
  }
  const ListedTriangles source = Corners({{true, 2, 2, 1.0, 36, 30}, {false, 6, 6, 2.0, 20, 200}});
  RasterSetup drawnOn(48, 40);
  raster::Square(drawnOn.scene, QPointF(44, 36), 3, 0xff00ff00u, 0xff000000u);
  raster::Triangles(drawnOn.scene, drawnOn.camera, source, false, side);
  EXPECT_EQ(drawnOn.scene.trianglesLeftOut, 0u);
}

// A triangle reaching behind the eye is drawn as its part beyond the near plane, the same
// pixels as that part given as whole triangles, whichever corners are behind, serially and in
// parallel; with a side to leave back faces out on, it is drawn still.
TEST(DemoRaster, ATriangleCutByTheNearPlaneIsDrawnAsItsPartBeyondIt) {
  const V3 front[3] = {RasterSetup::At(4, 4, 2.0), RasterSetup::At(40, 8, 2.0),
                       RasterSetup::At(10, 34, 2.0)};
  const V3 behind[3] = {{1.0, -0.25, -1.0}, {0.0, 0.25, -1.5}, {-1.0, 0.75, -2.0}};
  struct Case {
    const char* name;
    std::array<bool, 3> back;  // which corners are behind the eye
  };
  const Case kCases[] = {
      {"the first corner behind", {true, false, false}},
      {"the second corner behind", {false, true, false}},
      {"the third corner behind", {false, false, true}},
      {"two corners behind", {true, false, true}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    V3 v[3];
    for (std::size_t k = 0; k < 3; ++k) v[k] = c.back[k] ? behind[k] : front[k];
    // The part at or beyond the near plane: each corner there, and where each side crosses it.
    RasterSetup reference(48, 40);
    const double near = reference.camera.near;
    std::vector<V3> part;
    for (std::size_t k = 0; k < 3; ++k) {
      const V3 p = v[k], q = v[(k + 1) % 3];
      if (p.z >= near) part.push_back(p);
      if ((p.z >= near) != (q.z >= near))
        part.push_back(p + (q - p) * ((near - p.z) / (q.z - p.z)));
    }
    ListedTriangles cut, whole;
    cut.Add(v[0], v[1], v[2], 120);
    for (std::size_t k = 0; k + 2 < part.size(); ++k)
      whole.Add(part[0], part[k + 1], part[k + 2], 120);
    raster::Triangles(reference.scene, reference.camera, whole, false);
    const Picture picture(reference.scene.faces);
    bool any = false;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 48; ++x) any = any || picture.At(x, y).r > 100;
    EXPECT_TRUE(any) << "the part beyond the plane takes no pixel";
    // Its colours and touched rectangle; not its depths, which may differ in the last place
    // where rounding puts a corner of the part just before the plane and cuts it again.
    RasterSetup drawn(48, 40);
    raster::Triangles(drawn.scene, drawn.camera, cut, false);
    EXPECT_TRUE(drawn.scene.faces == reference.scene.faces);
    EXPECT_EQ(std::tie(drawn.scene.dirtyX0, drawn.scene.dirtyY0, drawn.scene.dirtyX1,
                       drawn.scene.dirtyY1),
              std::tie(reference.scene.dirtyX0, reference.scene.dirtyY0, reference.scene.dirtyX1,
                       reference.scene.dirtyY1));
    for (const int side : {0, 1, -1}) {
      for (const bool parallel : {false, true}) {
        SCOPED_TRACE(testing::Message() << "side " << side << (parallel ? ", parallel" : ""));
        RasterSetup again(48, 40);
        raster::Triangles(again.scene, again.camera, cut, parallel, side);
        ExpectSamePicture(drawn.scene, again.scene);
        EXPECT_EQ(again.scene.trianglesLeftOut, 0u);
      }
    }
  }
}

TEST(DemoFiles, APngThatCannotBeWrittenLeavesNoFileAndSaysWhy) {
  const std::filesystem::path dir = Scratch();
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  std::string error;
  const std::filesystem::path nowhere = dir / "missing-folder" / "a.png";
  EXPECT_FALSE(WritePng(image, nowhere.string(), error));
  EXPECT_THAT(error, HasSubstr(nowhere.string()));
  EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));
  std::filesystem::create_directories(dir / "taken.png");
  error.clear();
  EXPECT_FALSE(WritePng(image, (dir / "taken.png").string(), error));
  EXPECT_THAT(error, HasSubstr("taken.png"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.png"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1)
      << "a partial file is left";

  ASSERT_TRUE(WritePng(image, (dir / "red.png").string(), error)) << error;
  EXPECT_EQ(Picture(dir / "red.png").At(3, 3).r, 255);
}

}  // namespace
}  // namespace hxdemo::test
