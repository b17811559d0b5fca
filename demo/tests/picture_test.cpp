// The pictures, read back with Qt: each button is drawn where the camera puts its vertex,
// with the look of its state; hidden, off-viewport and closed ones are not drawn; textures that
// cannot be loaded show a placeholder and are reported once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <tuple>

#include "icons.h"
#include "renderer.h"
#include "scenario.h"
#include "selection_command.h"
#include "support.h"

namespace hxdemo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The look the library's control starts with: white at alpha 150.
constexpr QOBVidColor kRestColor{255, 255, 255, 150};
const Rgb kBg = ToRgb(kBackground);

// Where the trace says a button is at a render.
struct Reported {
  // "placed", "hidden", "off", "closed"; with the viewer's options "dimmed" (drawn faint),
  // "edge" (drawn on the viewport's edge) and "occluded" (not drawn)
  std::string status;
  float x = 0, y = 0, width = 0, height = 0;
  int state = -1;
  bool active = false;  ///< the active one of the radio pair Edges and Faces
};

// One render of the default run: its picture, the trace's words, and a viewer of our own that
// replayed the scenario's camera moves up to that step.
struct Render {
  int step = 0;
  std::filesystem::path file;
  std::map<std::string, Reported> buttons;
  std::unique_ptr<QOBVizViewer> camera;
  bool options = false;  ///< a placement option of the viewer was on, or fades ran
};

// The button's control rectangle as the camera puts it: its vertex projected, plus the
// connection point, at the command's button size. Empty when the vertex is not in front.
// The vertex the panel puts `design` on.
QOBMathPoint AnchorOf(const PanelButton& design) {
  const std::vector<QOBMathPoint> anchors = PanelAnchors(BracketModel());
  for (std::size_t i = 0; i < PanelButtons().size() && i < anchors.size(); ++i)
    if (&PanelButtons()[i] == &design) return anchors[i];
  ADD_FAILURE() << "no anchor for " << design.name;
  return {};
}

std::optional<QOBVidRect> Expected(const QOBVizViewer& camera, const PanelButton& design) {
  QOBMathPoint2Df p;
  if (!camera.Project(AnchorOf(design), p)) return std::nullopt;
  return QOBVidRect{p.x + design.connection.x, p.y + design.connection.y, kButtonWidth,
                    kButtonHeight};
}

bool OnViewport(const QOBVizViewer& camera, const PanelButton& design) {
  QOBMathPoint2Df p;
  return camera.Project(AnchorOf(design), p) && p.x >= 0 && p.y >= 0 &&
         p.x < static_cast<float>(camera.GetViewportWidth()) &&
         p.y < static_cast<float>(camera.GetViewportHeight());
}

const IconDesign& IconOf(const PanelButton& design) {
  for (const IconDesign& icon : Icons())
    if (std::string(icon.file) == design.icon) return icon;
  return Icons().front();
}

const PanelButton& Design(const std::string& name) {
  for (const PanelButton& design : PanelButtons())
    if (name == design.name) return design;
  ADD_FAILURE() << "no button " << name;
  return PanelButtons().front();
}

// At rest the active one of Edges and Faces has the command's active look.
QOBVidColor LookColour(int state, bool active = false) {
  return state == 1 ? kHoverColor : state == 2 ? kPressedColor : active ? kActiveColor : kRestColor;
}

// What a control of the given state shows in its colour strip and in its icon's tile.
Rgb StripColour(int state, bool active = false) { return Over(LookColour(state, active), kBg); }
Rgb TileColour(const PanelButton& design, int state, bool active = false) {
  const IconDesign& icon = IconOf(design);
  const QOBVidColor tile{icon.red, icon.green, icon.blue, 255};
  return Over(tile, state == 2 ? kPressedTextureAlpha : 255, StripColour(state, active));
}

class DemoPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new std::filesystem::path(std::filesystem::path(HXDEMO_TEST_TMP) / "default-run");
    std::filesystem::remove_all(*folder);
    run = new HostRun(RunHostWith({"--out", folder->string()}));
    renders = new std::vector<Render>(ReadRenders());
  }
  static void TearDownTestSuite() {
    delete renders;
    delete run;
    delete folder;
  }

  static std::vector<Render> ReadRenders() {
    Scenario scenario;
    ScenarioError error;
    EXPECT_TRUE(ParseScenario(DefaultScenarioText(), kDefaultScenarioName, scenario, error));
    auto camera = std::make_unique<QOBVizViewer>(800, 600);
    const CameraSetup c = InitialCamera();
    camera->SetCamera(c.eye, c.target, c.up, c.fieldOfView);

    std::vector<Render> out;
    int step = 0;
    bool occlusion = false, declutter = false, indicators = false, clock = false;
    for (const Action& a : scenario.actions) {
      ++step;
      if (a.kind == ActionKind::OpenModel) camera->SetCamera(c.eye, c.target, c.up, c.fieldOfView);
      if (a.kind == ActionKind::Occlusion) occlusion = a.a != 0.0;
      if (a.kind == ActionKind::Declutter) declutter = a.a != 0.0;
      if (a.kind == ActionKind::Indicators) indicators = a.a != 0.0;
      if (a.kind == ActionKind::Wait) clock = true;  // from here on, buttons fade
      if (a.kind == ActionKind::Orbit) camera->Orbit(a.a, a.b);
      if (a.kind == ActionKind::Pan) camera->Pan(a.a, a.b);
      if (a.kind == ActionKind::Zoom) camera->Zoom(a.a);
      if (a.kind != ActionKind::Render) continue;
      Render r;
      r.step = step;
      char name[32];
      std::snprintf(name, sizeof name, "step-%02d.png", step);
      r.file = *folder / name;
      r.camera = std::make_unique<QOBVizViewer>(800, 600);
      r.camera->SetCamera(camera->GetEye(), camera->GetTarget(), camera->GetUp(),
                          camera->GetFieldOfView());
      r.buttons = ReportedAt(step);
      r.options = occlusion || declutter || indicators || clock;
      out.push_back(std::move(r));
    }
    return out;
  }

  // The trace's block for a render step: "  Name: placed at (x, y) size w x h, state s" and
  // the like.
  static std::map<std::string, Reported> ReportedAt(int step) {
    static const std::regex kPlaced(
        R"(  (\w+): placed at \((-?\d+), (-?\d+)\) size (\d+) x (\d+), state (\d))");
    static const std::regex kDrawnAs(
        R"(  (\w+): [a-z ]+, (dimmed|on the edge) at \((-?\d+), (-?\d+)\) size (\d+) x (\d+), )"
        R"(state (\d))");
    static const std::regex kOther(
        R"(  (\w+): (hidden|anchor off the viewport|anchor hidden by the model).*)");
    std::map<std::string, Reported> out;
    const std::string header = "[step " + std::to_string(step) + ",";
    bool inside = false;
    std::string active = "Faces";  // the radio pair's start, until a push changes it
    bool reached = false;
    for (const std::string& line : run->lines) {
      if (line.rfind("[", 0) == 0) inside = line.rfind(header, 0) == 0;
      reached = reached || inside;
      if (!reached) {
        for (const char* name : {"Edges", "Faces"}) {
          if (line == std::string("  react ") + name + ": the selection now picks " +
                          (std::string(name) == "Edges" ? "edges" : "faces"))
            active = name;
        }
      }
      if (!inside) continue;
      std::smatch m;
      if (std::regex_match(line, m, kPlaced)) {
        out[m[1]] = Reported{"placed",        std::stof(m[2]), std::stof(m[3]),
                             std::stof(m[4]), std::stof(m[5]), std::stoi(m[6])};
      } else if (std::regex_match(line, m, kDrawnAs)) {
        out[m[1]] = Reported{m[2] == "dimmed" ? "dimmed" : "edge",
                             std::stof(m[3]),
                             std::stof(m[4]),
                             std::stof(m[5]),
                             std::stof(m[6]),
                             std::stoi(m[7])};
      } else if (std::regex_match(line, m, kOther)) {
        out[m[1]] = Reported{m[2] == "hidden"                       ? "hidden"
                             : m[2] == "anchor hidden by the model" ? "occluded"
                                                                    : "off"};
      } else if (line == "  panel closed: no button") {
        for (const PanelButton& design : PanelButtons()) out[design.name] = Reported{"closed"};
      }
    }
    if (out.count(active) != 0) out[active].active = true;
    return out;
  }

  static const Render& At(int step) {
    for (const Render& r : *renders)
      if (r.step == step) return r;
    ADD_FAILURE() << "no render at step " << step;
    return renders->front();
  }

  static std::filesystem::path* folder;
  static HostRun* run;
  static std::vector<Render>* renders;
};

std::filesystem::path* DemoPictures::folder = nullptr;
HostRun* DemoPictures::run = nullptr;
std::vector<Render>* DemoPictures::renders = nullptr;

// The look of a shown control, at `rect`, in `picture`.
void ExpectDrawn(const Picture& picture, const QOBVidRect& rect, const PanelButton& design,
                 int state, bool active = false) {
  EXPECT_GT(picture.Share(ControlLayout::ColourStrip(rect), StripColour(state, active)), 0.7)
      << design.name << " state " << state << ": its look's colour";
  EXPECT_GT(picture.Share(ControlLayout::Icon(rect), TileColour(design, state, active)), 0.4)
      << design.name << " state " << state << ": its texture";
}

void ExpectNotDrawn(const Picture& picture, const QOBVidRect& rect, const PanelButton& design) {
  if (rect.x + rect.width <= 0 || rect.y + rect.height <= 0 ||
      rect.x >= static_cast<float>(picture.Width()) ||
      rect.y >= static_cast<float>(picture.Height()))
    return;  // nothing of it could be on the picture
  for (int state : {0, 1, 2}) {
    for (bool active : {false, true}) {
      EXPECT_LT(picture.Share(ControlLayout::ColourStrip(rect), StripColour(state, active)), 0.1)
          << design.name << " drawn in state " << state;
      EXPECT_LT(picture.Share(ControlLayout::Icon(rect), TileColour(design, state, active)), 0.05)
          << design.name << " texture drawn in state " << state;
    }
  }
}

TEST_F(DemoPictures, EveryPictureShowsWhatItsTraceSaysWhereTheCameraPutsIt) {
  ASSERT_EQ(run->status, 0) << run->err;
  ASSERT_FALSE(renders->empty());
  for (const Render& r : *renders) {
    if (r.options) continue;  // below: the viewer's options move and dim buttons
    SCOPED_TRACE("step " + std::to_string(r.step));
    const Picture picture(r.file);
    ASSERT_TRUE(picture.Ok());
    EXPECT_EQ(picture.Width(), 800);
    EXPECT_EQ(picture.Height(), 600);
    for (const PanelButton& design : PanelButtons()) {
      SCOPED_TRACE(design.name);
      ASSERT_EQ(r.buttons.count(design.name), 1u) << "the trace does not report it";
      const Reported& said = r.buttons.at(design.name);
      const std::optional<QOBVidRect> rect = Expected(*r.camera, design);
      ASSERT_TRUE(rect.has_value());
      if (said.status == "placed") {
        EXPECT_TRUE(OnViewport(*r.camera, design));
        EXPECT_NEAR(said.x, rect->x, 1.0);
        EXPECT_NEAR(said.y, rect->y, 1.0);
        EXPECT_EQ(said.width, kButtonWidth);
        EXPECT_EQ(said.height, kButtonHeight);
        ExpectDrawn(picture, *rect, design, said.state, said.active);
      } else {
        if (said.status == "off") {
          EXPECT_FALSE(OnViewport(*r.camera, design));
        }
        ExpectNotDrawn(picture, *rect, design);
      }
    }
  }
}

// What the default run is there to show, step by step.
struct Shown {
  int step;
  const char* button;
  const char* status;
  int state;
};

TEST_F(DemoPictures, TheDefaultRunShowsRestHoverActivePressedOffViewportAndClosed) {
  const Shown kStory[] = {
      {1, "Edges", "placed", 0},  {1, "Faces", "placed", 0},  {1, "Clear", "placed", 0},
      {1, "Done", "placed", 0},   {5, "Edges", "placed", 1},  {26, "Edges", "placed", 0},
      {28, "Edges", "placed", 2}, {34, "Faces", "off", -1},   {34, "Edges", "off", -1},
      {34, "Done", "placed", 0},  {37, "Faces", "placed", 0}, {39, "Edges", "closed", -1},
      {39, "Done", "closed", -1},
  };
  for (const Shown& s : kStory) {
    SCOPED_TRACE("step " + std::to_string(s.step) + " " + s.button);
    const Reported& said = At(s.step).buttons.at(s.button);
    EXPECT_EQ(said.status, s.status);
    if (s.state >= 0) {
      EXPECT_EQ(said.state, s.state);
    }
  }
  // Faces is the active one at the start; Edges from its push at step 15 on.
  EXPECT_TRUE(At(1).buttons.at("Faces").active);
  EXPECT_FALSE(At(1).buttons.at("Edges").active);
  EXPECT_TRUE(At(26).buttons.at("Edges").active);
  EXPECT_FALSE(At(26).buttons.at("Faces").active);
}

QOBVidRect RectOf(const Reported& said) { return {said.x, said.y, said.width, said.height}; }

bool Overlap(const QOBVidRect& a, const QOBVidRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The end of the default run switches the viewer's placement options on, one after the other.
TEST_F(DemoPictures, ThePlacementOptionsDimHideDeclutterAndIndicate) {
  // Occlusion, dim: seen from behind, Done's anchor is hidden; Done is drawn faint where its
  // anchor projects, the others as usual.
  {
    const Render& r = At(45);
    const Picture picture(r.file);
    const Reported& done = r.buttons.at("Done");
    ASSERT_EQ(done.status, "dimmed");
    const QOBVidRect rect = RectOf(done);
    EXPECT_NEAR(done.x, Expected(*r.camera, Design("Done"))->x, 1.0);
    EXPECT_LT(picture.Share(ControlLayout::ColourStrip(rect), StripColour(0)), 0.1);
    EXPECT_LT(picture.Share(ControlLayout::ColourStrip(rect), kBg, 3), 0.5);
    for (const char* name : {"Edges", "Faces", "Clear"}) {
      ASSERT_EQ(r.buttons.at(name).status, "placed") << name;
      ExpectDrawn(picture, RectOf(r.buttons.at(name)), Design(name), 0, r.buttons.at(name).active);
    }
  }
  // Occlusion, hide: Done is not drawn at all.
  {
    const Render& r = At(47);
    ASSERT_EQ(r.buttons.at("Done").status, "occluded");
    ExpectNotDrawn(Picture(r.file), *Expected(*r.camera, Design("Done")), Design("Done"));
  }
  // Far off, Faces and Clear overlap; decluttered, no two buttons do, each is drawn where
  // the trace says, and only what overlapped moved.
  {
    const Render& crowded = At(51);
    ASSERT_TRUE(Overlap(RectOf(crowded.buttons.at("Faces")), RectOf(crowded.buttons.at("Clear"))));
    const Render& r = At(53);
    const Picture picture(r.file);
    std::vector<QOBVidRect> rects;
    for (const PanelButton& design : PanelButtons()) {
      const Reported& said = r.buttons.at(design.name);
      ASSERT_EQ(said.status, "placed") << design.name;
      for (const QOBVidRect& other : rects) EXPECT_FALSE(Overlap(RectOf(said), other));
      rects.push_back(RectOf(said));
    }
    int moved = 0;
    for (const PanelButton& design : PanelButtons()) {
      const Reported& was = crowded.buttons.at(design.name);
      const Reported& is = r.buttons.at(design.name);
      moved += was.x != is.x || was.y != is.y;
    }
    EXPECT_EQ(moved, 1);
    // The button drawn last is whole; the others at least show their colour strip.
    ExpectDrawn(picture, RectOf(r.buttons.at("Done")), Design("Done"), 0);
    ExpectDrawn(picture, RectOf(r.buttons.at("Clear")), Design("Clear"), 0);
  }
  // Indicators: Edges' anchor left the viewport; Edges is drawn on the left edge, inside the
  // viewport, with the arrow at the edge.
  {
    const Render& r = At(58);
    const Picture picture(r.file);
    const Reported& edges = r.buttons.at("Edges");
    ASSERT_EQ(edges.status, "edge");
    EXPECT_FALSE(OnViewport(*r.camera, Design("Edges")));
    EXPECT_GE(edges.x, 0.0f);
    EXPECT_LE(edges.x + edges.width, 800.0f);
    ExpectDrawn(picture, RectOf(edges), Design("Edges"), 0, edges.active);
    EXPECT_EQ(r.buttons.at("Faces").status, "placed");
    int arrow = 0;
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 14; ++x) {  // left of the indicator, which stands 16 pixels in
        const Rgb p = picture.At(x, y);
        arrow += p.r >= 200 && p.g >= 150 && p.g <= 215 && p.b <= 150;
      }
    }
    EXPECT_GT(arrow, 40);
  }
  // Faces' anchor leaves too and its indicator lands on Edges'; decluttered, the two stand apart,
  // each drawn whole with an arrow at the edge beside it.
  {
    const Render& crowded = At(60);
    ASSERT_EQ(crowded.buttons.at("Faces").status, "edge");
    ASSERT_TRUE(Overlap(RectOf(crowded.buttons.at("Edges")), RectOf(crowded.buttons.at("Faces"))));
    const Render& r = At(62);
    const Picture picture(r.file);
    const Reported& edges = r.buttons.at("Edges");
    const Reported& faces = r.buttons.at("Faces");
    ASSERT_EQ(edges.status, "edge");
    ASSERT_EQ(faces.status, "edge");
    EXPECT_FALSE(Overlap(RectOf(edges), RectOf(faces)));
    for (const Reported* said : {&edges, &faces}) {
      EXPECT_GE(said->y, 0.0f);
      EXPECT_LE(said->y + said->height, 600.0f);
      int arrow = 0;
      for (int y = static_cast<int>(said->y); y < static_cast<int>(said->y + said->height); ++y) {
        for (int x = 0; x < 14; ++x) {
          const Rgb p = picture.At(x, y);
          arrow += p.r >= 200 && p.g >= 150 && p.g <= 215 && p.b <= 150;
        }
      }
      EXPECT_GT(arrow, 40) << "no arrow beside the indicator at " << said->y;
    }
    ExpectDrawn(picture, RectOf(edges), Design("Edges"), 0, edges.active);
    ExpectDrawn(picture, RectOf(faces), Design("Faces"), 0, faces.active);
  }
}

// The step of the first render that the pointer's move to (x, y) leads to, counting the
// `nth` such move of the default run.
int RenderAfterMove(double x, double y, int nth = 1) {
  Scenario scenario;
  ScenarioError error;
  EXPECT_TRUE(ParseScenario(DefaultScenarioText(), kDefaultScenarioName, scenario, error));
  int step = 0, seen = 0;
  bool there = false;
  for (const Action& a : scenario.actions) {
    ++step;
    if (a.kind == ActionKind::Move) {
      there = a.a == x && a.b == y;
      seen += there;
    }
    if (a.kind == ActionKind::Render && there && seen == nth) return step;
  }
  ADD_FAILURE() << "no render after the move to " << x << ", " << y;
  return 0;
}

// `below` with `top` mixed in by `mix`, as the renderer tints a highlighted face.
Rgb Tinted(const Rgb& below, const QOBVidColor& top, double mix) {
  auto channel = [mix](int b, int t) { return static_cast<int>(std::lround(b + (t - b) * mix)); };
  return Rgb{channel(below.r, top.red), channel(below.g, top.green), channel(below.b, top.blue)};
}

// Pixels of `area` within 12 of `colour` in every channel.
int Count(const Picture& picture, const QOBVidRect& area, const QOBVidColor& colour) {
  return static_cast<int>(
      std::lround(picture.Share(area, ToRgb(colour), 12) * area.width * area.height));
}

TEST_F(DemoPictures, ThePreselectedAndSelectedFacesAndEdgesShowTheirHighlights) {
  // The camera stays where it started until the selection is cleared: the first picture
  // shows the same faces untouched.
  const Picture plain(At(1).file);
  // The base's front face, left of the pointer's arrow: pre-selected, then selected.
  const int face = RenderAfterMove(376, 384), selected = RenderAfterMove(700, 520);
  const Rgb lit = plain.At(360, 380);
  for (const auto& [step, colour, mix] : {std::tuple{face, kPreselectColor, kPreselectMix},
                                          std::tuple{selected, kSelectColor, kSelectMix}}) {
    SCOPED_TRACE("step " + std::to_string(step));
    const Picture picture(At(step).file);
    const Rgb expected = Tinted(lit, colour, mix);
    for (const auto& [x, y] : {std::pair{360, 380}, std::pair{340, 375}, std::pair{420, 392}}) {
      const Rgb p = picture.At(x, y);
      EXPECT_NEAR(p.r, expected.r, 4) << x << ", " << y;
      EXPECT_NEAR(p.g, expected.g, 4) << x << ", " << y;
      EXPECT_NEAR(p.b, expected.b, 4) << x << ", " << y;
    }
  }
  // The base's front top edge under the pointer, then it and the upright's front inner edge
  // selected: runs of the highlight colours, which the untouched picture nowhere has.
  const QOBVidRect topEdge{320, 350, 75, 45}, innerEdge{290, 240, 16, 100};
  const Picture edge(At(RenderAfterMove(401, 379)).file);
  const Picture edges(At(RenderAfterMove(700, 520, 2)).file);
  EXPECT_GT(Count(edge, topEdge, kPreselectColor), 100);
  EXPECT_EQ(Count(edge, innerEdge, kSelectColor), 0);
  EXPECT_GT(Count(edges, topEdge, kSelectColor), 100);
  EXPECT_GT(Count(edges, innerEdge, kSelectColor), 100);
  for (const QOBVidRect& area : {topEdge, innerEdge}) {
    EXPECT_EQ(Count(plain, area, kPreselectColor), 0);
    EXPECT_EQ(Count(plain, area, kSelectColor), 0);
  }
}

TEST_F(DemoPictures, AHoveredButtonShowsItsTooltip) {
  const Render& r = At(5);
  const Picture picture(r.file);
  const QOBVidRect rect = *Expected(*r.camera, Design("Edges"));
  // The left end of the box under the control, before its text starts.
  const QOBVidRect box = ControlLayout::Tooltip(rect, 0.0);
  const QOBVidRect inside{box.x + 2, box.y + 2, 3, box.height - 4};
  EXPECT_GT(picture.Share(inside, ToRgb(kTooltipColor)), 0.9);
  const Picture before(At(1).file);  // at rest: no tooltip
  EXPECT_LT(before.Share(inside, ToRgb(kTooltipColor)), 0.1);
}

TEST_F(DemoPictures, AfterTheOrbitEachButtonMovedToItsNewProjection) {
  const Render& before = At(1);
  const Render& after = At(26);
  const Picture picture(after.file);
  for (const PanelButton& design : PanelButtons()) {
    SCOPED_TRACE(design.name);
    const QOBVidRect was = *Expected(*before.camera, design);
    const QOBVidRect is = *Expected(*after.camera, design);
    EXPECT_GT(std::abs(is.x - was.x) + std::abs(is.y - was.y), 15.0f);
    ExpectDrawn(picture, is, design, 0, after.buttons.at(design.name).active);
    // Where it was, outside where the buttons are now, its look is gone.
    std::vector<QOBVidRect> now;
    for (const PanelButton& other : PanelButtons()) now.push_back(*Expected(*after.camera, other));
    EXPECT_LT(picture.Share(was, StripColour(0), 6, now), 0.1);
  }
}

// The renders at steps 68, 70 and 72 are 0, 75 and 150 ms into Edges' fade out, after the pan that
// took its anchor off the viewport: fully drawn where it stood, then halfway between its look
// and what lies behind it, then gone. The camera does not move between them, so the last
// picture shows what lies behind.
TEST_F(DemoPictures, AFadingButtonIsDrawnBetweenItsLookAndWhatLiesBehindIt) {
  ASSERT_EQ(run->status, 0) << run->err;
  const Render& start = At(68);
  const Render& half = At(70);
  const Render& end = At(72);
  for (const Render* r : {&start, &half, &end}) {
    ASSERT_EQ(r->buttons.count("Edges"), 1u);
    EXPECT_EQ(r->buttons.at("Edges").status, "off") << "step " << r->step;
  }
  // Where Edges stood before the pan.
  QOBVizViewer before(800, 600);
  before.SetCamera(start.camera->GetEye(), start.camera->GetTarget(), start.camera->GetUp(),
                   start.camera->GetFieldOfView());
  before.Pan(-268, 0);
  const std::optional<QOBVidRect> rect = Expected(before, Design("Edges"));
  ASSERT_TRUE(rect.has_value());
  ASSERT_TRUE(OnViewport(before, Design("Edges")));
  const Picture full(start.file), middle(half.file), behind(end.file);
  ASSERT_TRUE(full.Ok() && middle.Ok() && behind.Ok());

  int compared = 0, between = 0;
  for (int y = static_cast<int>(rect->y) + 2; y < static_cast<int>(rect->y + rect->height) - 2;
       ++y) {
    for (int x = static_cast<int>(rect->x) + 2; x < static_cast<int>(rect->x + rect->width) - 2;
         ++x) {
      const Rgb f = full.At(x, y), m = middle.At(x, y), b = behind.At(x, y);
      // The channel where the look and what lies behind it differ most.
      int from = b.r, to = f.r, now = m.r;
      if (std::abs(f.g - b.g) > std::abs(to - from))
        std::tie(from, to, now) = std::tie(b.g, f.g, m.g);
      if (std::abs(f.b - b.b) > std::abs(to - from))
        std::tie(from, to, now) = std::tie(b.b, f.b, m.b);
      if (std::abs(to - from) < 40) continue;
      ++compared;
      const double t = static_cast<double>(now - from) / (to - from);
      if (t > 0.3 && t < 0.7) ++between;
    }
  }
  // Most of the button differs from what lies behind it, and nearly all of that is half faded.
  EXPECT_GT(compared, static_cast<int>(rect->width * rect->height * 0.5));
  EXPECT_GT(between, compared * 9 / 10) << between << " of " << compared << " pixels";
}

// The run ends with the panel crowded and decluttered, then orbited a few steps: the anchors
// move apart, and each button keeps its offset from its anchor, the decluttered ones included,
// where the trace says and the picture shows it.
TEST_F(DemoPictures, DeclutteredButtonsKeepTheirPlaceBesideTheirAnchorsThroughAnOrbit) {
  const Render& before = At(77);
  const Render& after = At(81);
  const Picture picture(after.file);
  ASSERT_TRUE(picture.Ok());
  int pushed = 0;
  float apart = 0.0f;  // how far the orbit moved the anchors relative to each other
  const QOBVidRect first = *Expected(*before.camera, PanelButtons().front());
  const QOBVidRect moved = *Expected(*after.camera, PanelButtons().front());
  for (const PanelButton& design : PanelButtons()) {
    SCOPED_TRACE(design.name);
    const Reported& was = before.buttons.at(design.name);
    const Reported& is = after.buttons.at(design.name);
    ASSERT_EQ(was.status, "placed");
    ASSERT_EQ(is.status, "placed");
    const QOBVidRect wanted = *Expected(*before.camera, design);
    const QOBVidRect now = *Expected(*after.camera, design);
    // The trace rounds to whole pixels.
    EXPECT_NEAR(is.x - now.x, was.x - wanted.x, 1.0);
    EXPECT_NEAR(is.y - now.y, was.y - wanted.y, 1.0);
    pushed += std::abs(was.y - wanted.y) > 5.0f;
    apart = std::max(apart, std::hypot((now.x - moved.x) - (wanted.x - first.x),
                                       (now.y - moved.y) - (wanted.y - first.y)));
    EXPECT_GT(picture.Share(ControlLayout::ColourStrip(RectOf(is)), StripColour(0, is.active)),
              0.7);
  }
  EXPECT_GT(pushed, 0);    // decluttering moved some away from their anchors
  EXPECT_GT(apart, 5.0f);  // and the orbit would have let them back
}

TEST_F(DemoPictures, TheContactSheetHoldsEveryRenderedStep) {
  const Picture sheet(*folder / "contact-sheet.png");
  ASSERT_TRUE(sheet.Ok());
  // Three to a row, each scaled to 0.4 under a bar with its step number.
  const int rows = (static_cast<int>(renders->size()) + 2) / 3;
  EXPECT_EQ(sheet.Width(), static_cast<int>(12 + 3 * (320 + 12)));
  EXPECT_EQ(sheet.Height(), static_cast<int>(12 + rows * (240 + 24 + 12)));
  EXPECT_THAT(run->out, HasSubstr("contact sheet " + (*folder / "contact-sheet.png").string()));
  // Each thumbnail shows the picture's background where its top-right corner is empty.
  for (std::size_t i = 0; i < renders->size(); ++i) {
    const std::size_t row = i / 3, column = i % 3;
    const float x = 12 + static_cast<float>(column) * (320 + 12);
    const float y = 12 + static_cast<float>(row) * (240 + 24 + 12) + 24;
    EXPECT_GT(sheet.Share(QOBVidRect{x + 300, y + 4, 12, 12}, kBg, 3), 0.9) << "thumbnail " << i;
  }
}

// Textures that cannot be drawn, each given to the Faces button.
struct BadTexture {
  const char* name;
  const char* file;     // in the scratch folder
  const char* content;  // null: no file
  const char* reason;
};

const BadTexture kBadTextures[] = {
    {"Missing", "nowhere.png", nullptr, "no such file"},
    {"NotAnImage", "text.png", "just some text\n", "not a readable image"},
    {"TruncatedMng", "spin.mng", "\x8aMNG\r\n\x1a\n", "not a readable image"},
};

TEST(DemoTextures, AnUnreadableTextureIsAPlaceholderReportedOnceAndTheRunGoesOn) {
  for (const BadTexture& c : kBadTextures) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir = Scratch(std::string(".") + c.name);
    const std::filesystem::path texture = dir / c.file;
    if (c.content != nullptr) WriteFile(texture, c.content);
    // Rendered twice, once hovered: the texture is asked for again, and reported once.
    WriteFile(dir / "s.scn", "render\nrender\n");
    const HostRun run =
        RunHostWith({"--scenario", (dir / "s.scn").string(), "--out", (dir / "out").string(),
                     "--texture", "Faces=" + texture.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> reports = LinesStartingWith(run, "  texture");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], HasSubstr("texture " + texture.string() + " cannot be drawn: "));
    EXPECT_THAT(reports[0], HasSubstr(c.reason));

    QOBVizViewer camera(800, 600);
    const CameraSetup setup = InitialCamera();
    camera.SetCamera(setup.eye, setup.target, setup.up, setup.fieldOfView);
    for (const char* step : {"step-01.png", "step-02.png"}) {
      const Picture picture(dir / "out" / step);
      ASSERT_TRUE(picture.Ok());
      const QOBVidRect rect = *Expected(camera, Design("Faces"));
      EXPECT_GT(picture.Share(ControlLayout::Icon(rect), ToRgb(kPlaceholderColor)), 0.3);
      // Faces, the active one at the start, with the active look.
      EXPECT_GT(picture.Share(ControlLayout::ColourStrip(rect), StripColour(0, true)), 0.7);
      ExpectDrawn(picture, *Expected(camera, Design("Edges")), Design("Edges"), 0);
    }
  }
}

TEST(DemoTextures, AGivenPngIsDrawnInsteadOfTheDemosIcon) {
  const std::filesystem::path dir = Scratch();
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(QColor(0, 200, 0));
  ASSERT_TRUE(image.save(QString::fromStdString((dir / "green.png").string()), "png"));
  WriteFile(dir / "s.scn", "render\n");
  const HostRun run =
      RunHostWith({"--scenario", (dir / "s.scn").string(), "--out", (dir / "out").string(),
                   "--texture", "Done=" + (dir / "green.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(LinesStartingWith(run, "  texture"), ::testing::IsEmpty());
  QOBVizViewer camera(800, 600);
  const CameraSetup setup = InitialCamera();
  camera.SetCamera(setup.eye, setup.target, setup.up, setup.fieldOfView);
  const Picture picture(dir / "out" / "step-01.png");
  const QOBVidRect icon = ControlLayout::Icon(*Expected(camera, Design("Done")));
  EXPECT_GT(picture.Share(icon, Rgb{0, 200, 0}), 0.9);
}

}  // namespace
}  // namespace hxdemo::test
