// The trace of a run: every notification the command receives, in order, with its step; what
// the command does about them; and that a closed panel says nothing more.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/selection/QOBSelectionSet.h>
#include <platform/viewer/QOBVizPick.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "model.h"
#include "selection_command.h"
#include "support.h"

namespace hxdemo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const char* const kPush = "HXNMrlSelectionUIBtnPushNotif";
const char* const kClick = "QOBVidClickNotification";
const char* const kEntry = "QOBVidMouseEntryNotification";
const char* const kMove = "QOBVidMouseMoveOverNotification";
const char* const kLeave = "QOBVidMouseLeaveNotification";

std::string Notify(int step, const char* notification, const char* widget) {
  return "  notify [step " + std::to_string(step) + "] " + notification + " from " + widget;
}

TEST(DemoTrace, DefaultRunHoldsTheExpectedNotificationsInOrder) {
  const HostRun run = RunHostWith({"--out", Scratch().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(LinesStartingWith(run, "  notify"),
              ElementsAreArray({
                  Notify(3, kEntry, "Edges"),  // the pointer crosses onto Edges
                  Notify(4, kMove, "Edges"),   // and moves over it
                  Notify(6, kPush, "Edges"),   // a click: push, then click
                  Notify(6, kClick, "Edges"),
                  Notify(7, kLeave, "Edges"),  // straight from Edges onto Faces
                  Notify(7, kEntry, "Faces"),
                  Notify(8, kPush, "Faces"),
                  Notify(8, kClick, "Faces"),
                  Notify(9, kLeave, "Faces"),  // onto the model: 11, 18 and 19 select on it
                  Notify(14, kEntry, "Edges"),
                  Notify(15, kPush, "Edges"),
                  Notify(15, kClick, "Edges"),
                  Notify(16, kLeave, "Edges"),
                  Notify(22, kEntry, "Clear"),
                  Notify(23, kPush, "Clear"),  // clears the selection
                  Notify(23, kClick, "Clear"),
                  Notify(24, kLeave, "Clear"),  // the orbit carries it away from the still pointer
                  Notify(27, kEntry, "Edges"),  // press after the orbit, at the new place
                  Notify(29, kLeave, "Edges"),  // 30: released elsewhere: no click
                  Notify(32, kEntry, "Clear"),  // 31: a click outside every control: nothing
                  Notify(32, kPush, "Clear"),   // nothing left to clear
                  Notify(32, kClick, "Clear"),
                  Notify(33, kLeave, "Clear"),  // the pan carries it away from the still pointer
                  Notify(38, kEntry, "Done"),   // 35: off-viewport rectangle: nothing
                  Notify(38, kPush, "Done"),    // closes the panel: its click is not re-sent
              }));
  EXPECT_THAT(LinesStartingWith(run, "  unrouted"), IsEmpty());
  EXPECT_THAT(
      LinesStartingWith(run, "  react"),
      ElementsAreArray({"  react Edges: the selection now picks edges",
                        "  react Faces: the selection now picks faces",
                        "  react Edges: the selection now picks edges",
                        "  react Clear: 2 elements no longer selected",
                        "  react Clear: nothing is selected",
                        "  react Done: panel closed, 4 buttons asked for delayed destruction"}));
}

TEST(DemoTrace, EachStepIsAnnouncedWithItsLineAndTheRunEndsWithTheOutputFolder) {
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "s.scn", "# two steps\nrender\n\nzoom 2\n");
  const HostRun run =
      RunHostWith({"--scenario", (dir / "s.scn").string(), "--out", (dir / "out").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(LinesStartingWith(run, "[step"),
              ElementsAreArray({"[step 1, line 2] render", "[step 2, line 4] zoom 2"}));
  EXPECT_EQ(run.lines.back(), "output: " + (dir / "out").string() +
                                  "/ (1 pictures, contact sheet " + (dir / "out").string() +
                                  "/contact-sheet.png)");
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "step-01.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "contact-sheet.png"));
}

TEST(DemoTrace, AnOutputFolderThatCannotBeMadeEndsTheRunWithStatusOne) {
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "taken", "a file, not a folder\n");
  const HostRun run = RunHostWith({"--out", (dir / "taken").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("cannot create " + (dir / "taken").string() + "/icons"));
}

// The centre of a button's control under the initial camera.
QOBMathPoint2Df Centre(const char* name) {
  QOBVizViewer viewer(800, 600);
  const CameraSetup c = InitialCamera();
  viewer.SetCamera(c.eye, c.target, c.up, c.fieldOfView);
  const std::vector<QOBMathPoint> anchors = PanelAnchors(BracketModel());
  for (std::size_t i = 0; i < PanelButtons().size() && i < anchors.size(); ++i) {
    if (const PanelButton& design = PanelButtons()[i]; std::string(design.name) == name) {
      QOBMathPoint2Df p;
      EXPECT_TRUE(viewer.Project(anchors[i], p));
      return QOBMathPoint2Df(p.x + design.connection.x + kButtonWidth / 2,
                             p.y + design.connection.y + kButtonHeight / 2);
    }
  }
  ADD_FAILURE() << "no button " << name;
  return {};
}

std::string At(const char* action, const QOBMathPoint2Df& p) {
  return std::string(action) + " " + std::to_string(static_cast<int>(p.x)) + " " +
         std::to_string(static_cast<int>(p.y)) + "\n";
}

TEST(DemoTrace, AClosedPanelSaysNothingMoreBeforeOrAfterTheTransactionEnds) {
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "s.scn", At("click", Centre("Done")) + At("move", Centre("Edges")) +
                               At("click", Centre("Edges")) + "end-transaction\n" +
                               At("move", Centre("Faces")) + At("click", Centre("Faces")) +
                               "render\n");
  const HostRun run =
      RunHostWith({"--scenario", (dir / "s.scn").string(), "--out", (dir / "out").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(LinesStartingWith(run, "  notify"),
              ElementsAreArray({Notify(1, kEntry, "Done"), Notify(1, kPush, "Done")}));
  EXPECT_THAT(LinesStartingWith(run, "  pointer"), ElementsAreArray({
                                                       "  pointer over nothing",
                                                       "  pointer over nothing",
                                                       "  pointer over nothing",
                                                       "  pointer over nothing",
                                                       "  pointer over nothing",
                                                   }));
  EXPECT_THAT(run.out, HasSubstr("  panel closed: no button\n"));
  // The buttons, their controls and notifications went at the explicit end of the transaction;
  // nothing was left for the end of the run.
  EXPECT_THAT(run.out, HasSubstr("[step 4, line 4] end-transaction\n  transaction ended: "));
  EXPECT_THAT(run.out, HasSubstr("[end] the panel is closed\n  transaction ended: 0 objects"));
}

// A model that cannot be opened is said on the trace and on stderr and changes nothing; one
// that opens moves the panel to its vertices and the camera onto it.
TEST(DemoTrace, ModelLinesOpenMeshesAndABadOneKeepsTheScene) {
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "tet.obj",
            "v 0 0 0\nv 100 0 0\nv 0 100 0\nv 0 0 100\n"
            "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
  WriteFile(dir / "bad.stl", "solid x\n facet normal 0 0 1\n  outer loop\n   vertex 1 2\n");
  WriteFile(dir / "s.scn", "model bad.stl\nrender\nmodel tet.obj\nrender\nmodel missing.ply\n");
  const HostRun run =
      RunHostWith({"--scenario", (dir / "s.scn").string(), "--out", (dir / "out").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string bad = "model cannot be opened: " + (dir / "bad.stl").string() + ": ";
  const std::string missing = "model cannot be opened: " + (dir / "missing.ply").string() + ": ";
  EXPECT_THAT(run.err, HasSubstr(bad));
  EXPECT_THAT(run.err, HasSubstr(missing));
  EXPECT_THAT(
      LinesStartingWith(run, "  model"),
      ElementsAre(::testing::StartsWith("  " + bad), "  model opened: 4 triangles, 4 vertices",
                  ::testing::StartsWith("  " + missing)));
  // The first render still shows the bracket's panel where the initial camera puts it; the
  // second shows four buttons on the tetrahedron, all on the viewport.
  EXPECT_THAT(
      run.out,
      HasSubstr("[step 2, line 2] render\n  picture step-02.png\n  Edges: placed at (126, 163)"));
  EXPECT_THAT(run.out, HasSubstr("panel opened: 4 push buttons on vertices of " +
                                 (dir / "tet.obj").string() + " (4 triangles)"));
  const std::size_t second = run.out.find("[step 4, line 4] render");
  ASSERT_NE(second, std::string::npos);
  const std::string after = run.out.substr(second, run.out.find("[step 5", second) - second);
  for (const char* name : {"Edges", "Faces", "Clear", "Done"})
    EXPECT_THAT(after, HasSubstr(std::string("  ") + name + ": placed at")) << after;
}

// Coordinates far off the viewport reach nothing and are written back as given.
TEST(DemoTrace, PointerFarOutsideTheViewportReachesNothing) {
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "s.scn", "move 1e9 -1e9\nclick -3e38 3e38\nrender\nviewport 1 1\nrender\n");
  const HostRun run =
      RunHostWith({"--scenario", (dir / "s.scn").string(), "--out", (dir / "out").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(LinesStartingWith(run, "[step"),
              ElementsAreArray({"[step 1, line 1] move 1e+09 -1e+09",
                                "[step 2, line 2] click -3e+38 3e+38", "[step 3, line 3] render",
                                "[step 4, line 4] viewport 1 1", "[step 5, line 5] render"}));
  EXPECT_THAT(LinesStartingWith(run, "  notify"), IsEmpty());
  EXPECT_THAT(LinesStartingWith(run, "  pointer"),
              ElementsAre("  pointer over nothing", "  pointer over nothing"));
  EXPECT_THAT(run.out, HasSubstr("  viewport 1 x 1\n"));
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "step-05.png"));
}

TEST(DemoTrace, AnEmptyTexturePathIsSaid) {
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "s.scn", "render\n");
  const HostRun run = RunHostWith({"--scenario", (dir / "s.scn").string(), "--out",
                                   (dir / "out").string(), "--texture", "Faces="});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("  texture for Faces is an empty path: the control refuses it, "
                                 "Faces has no icon\n"));
}

TEST(DemoTrace, AnEmptyScenarioWarns) {
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "s.scn", "\xEF\xBB\xBF# nothing to do\n");
  const HostRun run =
      RunHostWith({"--scenario", (dir / "s.scn").string(), "--out", (dir / "out").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr("warning: " + (dir / "s.scn").string() + " holds no action"));
}

TEST(DemoTrace, APanelLeftOpenIsClosedAndFreedAtTheEnd) {
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "s.scn", At("move", Centre("Faces")));
  const HostRun run =
      RunHostWith({"--scenario", (dir / "s.scn").string(), "--out", (dir / "out").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(LinesStartingWith(run, "  notify"), ElementsAreArray({Notify(1, kEntry, "Faces")}));
  EXPECT_THAT(run.out, HasSubstr("[end] the panel is still open: closing it\n"));
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("transaction ended: 0 objects")));
  EXPECT_EQ(run.lines.back(), "output: " + (dir / "out").string() + "/ (0 pictures)");
}

// ---------------------------------------------------------------------------------------------
// Selection: what a click on the model selects, by the radio pair, with and without Ctrl.

// Where `p` of the bracket lands on the viewport under the initial camera, whole pixels.
QOBMathPoint2Df PixelOf(const QOBMathPoint& p) {
  QOBVizViewer viewer(800, 600);
  const CameraSetup c = InitialCamera();
  viewer.SetCamera(c.eye, c.target, c.up, c.fieldOfView);
  QOBMathPoint2Df at;
  EXPECT_TRUE(viewer.Project(p, at));
  return QOBMathPoint2Df(std::floor(at.x), std::floor(at.y));
}

std::string AtPoint(const char* action, const QOBMathPoint& p, const char* suffix = "") {
  const QOBMathPoint2Df at = PixelOf(p);
  return std::string(action) + " " + std::to_string(static_cast<int>(at.x)) + " " +
         std::to_string(static_cast<int>(at.y)) + suffix + "\n";
}

double Distance(const QOBMathPoint& a, const QOBMathPoint& b) { return a.DistanceTo(b); }

// The face of the bracket's shape whose triangles hold `p`.
std::uint32_t FaceAt(const QOBModel& shape, const QOBMathPoint& p) {
  for (std::size_t t = 0; t < shape.Triangles().size(); ++t) {
    const auto& tri = shape.Triangles()[t];
    const QOBMathPoint& a = shape.Points()[tri[0]];
    const QOBMathPoint& b = shape.Points()[tri[1]];
    const QOBMathPoint& c = shape.Points()[tri[2]];
    // Inside when the three sub-triangles' areas add up to the triangle's.
    auto area = [](const QOBMathPoint& u, const QOBMathPoint& v, const QOBMathPoint& w) {
      const double x1 = v.x - u.x, y1 = v.y - u.y, z1 = v.z - u.z;
      const double x2 = w.x - u.x, y2 = w.y - u.y, z2 = w.z - u.z;
      const double cx = y1 * z2 - z1 * y2, cy = z1 * x2 - x1 * z2, cz = x1 * y2 - y1 * x2;
      return std::sqrt(cx * cx + cy * cy + cz * cz) / 2;
    };
    if (std::abs(area(p, a, b) + area(p, b, c) + area(p, c, a) - area(a, b, c)) < 1e-6)
      return shape.TriangleFaces()[t];
  }
  ADD_FAILURE() << "no face holds the point";
  return 0;
}

// The edge of the shape from `a` to `b`, either way round.
std::uint32_t EdgeBetween(const QOBModel& shape, const QOBMathPoint& a, const QOBMathPoint& b) {
  for (std::size_t e = 0; e < shape.Edges().size(); ++e) {
    const QOBModelEdge& edge = shape.Edges()[e];
    const QOBMathPoint& first = shape.EdgePoints()[edge.firstPoint];
    const QOBMathPoint& last = shape.EdgePoints()[edge.firstPoint + edge.pointCount - 1];
    if ((Distance(first, a) < 1e-6 && Distance(last, b) < 1e-6) ||
        (Distance(first, b) < 1e-6 && Distance(last, a) < 1e-6))
      return static_cast<std::uint32_t>(e);
  }
  ADD_FAILURE() << "no such edge";
  return 0;
}

// Points of the bracket (see BracketModel): the middle of the base's front, the base's front top
// edge (72 mm) and the upright's front top edge (8 mm).
const QOBMathPoint kBaseFront(0.0, -26.0, 20.0);
const QOBMathPoint kBaseEdgeFrom(-32.0, -22.0, 20.0), kBaseEdgeTo(40.0, -22.0, 20.0);
const QOBMathPoint kBaseEdgeMiddle(10.0, -22.0, 20.0);
const QOBMathPoint kTopEdgeFrom(-40.0, 30.0, 20.0), kTopEdgeTo(-32.0, 30.0, 20.0);
const QOBMathPoint kTopEdgeMiddle(-36.0, 30.0, 20.0);
const char* const kEmptySpace = "30 560";  // below the bracket, off every button

struct Bracket {
  std::string face;      // "face F: N triangles, 1,056.0 mm²" for the front
  std::string faceName;  // "face F"
  std::string baseEdge;  // "edge E: 72.0 mm"
  std::string topEdge;   // "edge E: 8.0 mm"
  std::string topEdgeName;
};

Bracket Elements() {
  const QOBModel& shape = BracketModel().shape;
  Bracket b;
  const std::uint32_t face = FaceAt(shape, kBaseFront);
  b.faceName = "face " + std::to_string(face);
  b.face = b.faceName + ": " + std::to_string(shape.Faces().at(face).triangleCount) +
           " triangles, 1,056.0 mm²";
  b.baseEdge =
      "edge " + std::to_string(EdgeBetween(shape, kBaseEdgeFrom, kBaseEdgeTo)) + ": 72.0 mm";
  b.topEdgeName = "edge " + std::to_string(EdgeBetween(shape, kTopEdgeFrom, kTopEdgeTo));
  b.topEdge = b.topEdgeName + ": 8.0 mm";
  return b;
}

std::vector<std::string> SelectionLines(const HostRun& run) {
  std::vector<std::string> out;
  for (const std::string& line : run.lines) {
    if (line.rfind("  select", 0) == 0 || line.rfind("  preselect", 0) == 0 ||
        line.rfind("  react Clear", 0) == 0 || line.rfind("  escape", 0) == 0)
      out.push_back(line);
  }
  return out;
}

HostRun Play(const std::string& scenario) {
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "s.scn", scenario);
  return RunHostWith({"--scenario", (dir / "s.scn").string(), "--out", (dir / "out").string()});
}

TEST(DemoSelection, AClickPicksTheFaceOrEdgeThereByTheActiveButton) {
  const Bracket b = Elements();
  const HostRun run =
      Play(AtPoint("move", kBaseFront) + AtPoint("click", kBaseFront) +
           At("click", Centre("Edges")) + AtPoint("move", kBaseEdgeMiddle) +
           AtPoint("click", kBaseEdgeMiddle) + AtPoint("click", kTopEdgeMiddle, " ctrl") +
           AtPoint("click", kTopEdgeMiddle, " ctrl") + AtPoint("click", kTopEdgeMiddle, " ctrl") +
           At("click", Centre("Clear")) + At("click", Centre("Clear")));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(SelectionLines(run),
              ElementsAreArray(std::vector<std::string>{
                  "  preselect " + b.face,  // Faces is active at the start
                  "  select " + b.face,
                  "  preselect nothing",  // onto the Edges button
                  "  preselect " + b.baseEdge,
                  "  select " + b.baseEdge,  // a click without Ctrl replaces the face
                  "  preselect " + b.topEdge,
                  "  select + " + b.topEdge,      // Ctrl adds,
                  "  select - " + b.topEdgeName,  // removes,
                  "  select + " + b.topEdge,      // and adds again
                  // The click's push comes as the pointer arrives on Clear.
                  "  react Clear: 2 elements no longer selected",
                  "  selection cleared",
                  "  preselect nothing",
                  "  react Clear: nothing is selected",
              }));
  EXPECT_THAT(run.out, HasSubstr("  pointer over " + b.faceName + "\n"));
}

TEST(DemoSelection, EmptySpaceClearsWithoutCtrlAndKeepsWithIt) {
  const Bracket b = Elements();
  const HostRun run = Play(AtPoint("click", kBaseFront) + "click " + kEmptySpace + " ctrl\n" +
                           "click " + kEmptySpace + "\nclick " + kEmptySpace + "\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(SelectionLines(run), ElementsAreArray(std::vector<std::string>{
                                       "  preselect " + b.face, "  select " + b.face,
                                       "  preselect nothing", "  selection cleared"}));
}

// A press and a release off the buttons make a click only at the same place with nothing moving
// between; Escape clears unless a press is held.
struct PressCase {
  const char* name;
  std::string scenario;
  std::vector<std::string> lines;  // the selection lines after the first preselect
};

TEST(DemoSelection, PressReleaseAndEscape) {
  const Bracket b = Elements();
  const std::string press = AtPoint("press", kBaseFront), release = AtPoint("release", kBaseFront);
  const std::string select = AtPoint("click", kBaseFront);
  const PressCase cases[] = {
      {"same place", press + release, {"  select " + b.face}},
      {"ctrl on release",
       select + press + AtPoint("release", kBaseFront, " ctrl"),
       {"  select " + b.face, "  selection cleared"}},  // Ctrl takes the last one away
      {"moved between",
       press + "move " + kEmptySpace + "\n" + release,
       {"  preselect nothing", "  preselect " + b.face}},
      {"released elsewhere", press + "release " + kEmptySpace + "\n", {"  preselect nothing"}},
      {"camera moved between", press + "orbit 0.01 0\n" + release, {}},
      {"escape clears",
       select + "escape\nescape\n",
       {"  select " + b.face, "  selection cleared", "  escape: nothing is selected"}},
      {"escape during a press",
       select + press + "escape\n" + release,
       {"  select " + b.face, "  escape: the press on the model makes no click"}},
      {"escape while a button is held",
       select + At("press", Centre("Done")) + "escape\n",
       {"  select " + b.face, "  preselect nothing",
        "  escape: a button is held, the selection stays"}},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun run = Play(c.scenario);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = SelectionLines(run);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "  preselect " + b.face);
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(DemoSelection, AnotherModelResetsTheSelectionWithOneNotification) {
  const Bracket b = Elements();
  const HostRun run = Play(AtPoint("click", kBaseFront) + "model bracket\nrender\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t at = run.out.find("[step 2, line 2] model bracket");
  ASSERT_NE(at, std::string::npos);
  const std::string after = run.out.substr(at);
  EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "  selection cleared"), 1);
  // Reset first, both kinds once; then the pointer, still over the same face of the new model,
  // pre-selects it again.
  EXPECT_THAT(after, HasSubstr("  preselect nothing\n  selection cleared\n"));
  EXPECT_LT(after.find("  selection cleared"), after.find("  preselect " + b.face));
}

TEST(DemoSelection, FacesAndEdgesAreARadioPairMarkedByTheirRestLook) {
  std::ostringstream trace, err;
  SessionOptions options;
  options.outDir = Scratch().string();
  Session session(options, trace, err);
  std::string error;
  ASSERT_TRUE(session.Start(error)) << error;
  auto rest = [&](const char* name) {
    for (HXNMrl3DImmersivePushButton* button : session.Command().Buttons()) {
      if (button->GetName() == name)
        return button->GetVidButton()->GetLook(QOBVidStateNormal).color;
    }
    ADD_FAILURE() << name;
    return QOBVidColor{};
  };
  const QOBVidColor plain = rest("Done");
  EXPECT_EQ(rest("Faces"), kActiveColor);
  EXPECT_EQ(rest("Edges"), plain);
  EXPECT_EQ(session.Command().PickFilter(), QOBVizPickFaces);
  for (const char* name : {"Edges", "Edges", "Faces"}) {
    SCOPED_TRACE(name);
    Action click;
    click.kind = ActionKind::Click;
    click.a = Centre(name).x;
    click.b = Centre(name).y;
    ASSERT_TRUE(session.Apply(click, error));
    const bool edges = std::string(name) == "Edges";
    EXPECT_EQ(rest("Edges"), edges ? kActiveColor : plain);
    EXPECT_EQ(rest("Faces"), edges ? plain : kActiveColor);
    EXPECT_EQ(session.Command().PickFilter(), edges ? QOBVizPickEdges : QOBVizPickFaces);
  }
  session.Finish();
}

// What the window records (each action as a scenario line, numbered after a two-line header)
// replays headless to the same trace.
TEST(DemoSelection, ARecordedSequenceReplaysToTheSameTrace) {
  const std::filesystem::path dir = Scratch();
  const QOBMathPoint2Df face = PixelOf(kBaseFront), edge = PixelOf(kTopEdgeMiddle);
  auto make = [](ActionKind kind, QOBMathPoint2Df at = {}, bool ctrl = false) {
    Action a;
    a.kind = kind;
    a.a = at.x;
    a.b = at.y;
    a.ctrl = ctrl;
    return a;
  };
  const std::vector<Action> actions = {make(ActionKind::Move, face),
                                       make(ActionKind::Click, face),
                                       make(ActionKind::Click, Centre("Edges")),
                                       make(ActionKind::Move, edge),
                                       make(ActionKind::Press, edge, true),
                                       make(ActionKind::Release, edge, true),
                                       make(ActionKind::Render),
                                       make(ActionKind::Escape),
                                       make(ActionKind::Click, face, true)};
  const Replayed run = RecordAndReplay(actions, dir);
  EXPECT_EQ(run.replayed, run.live);
  EXPECT_THAT(run.live, HasSubstr("  select + edge "));
  EXPECT_THAT(run.live, HasSubstr("  selection cleared"));
}

// With fades on, a button whose anchor leaves the viewport fades out on the scenario's clock,
// which only `wait` moves; the trace says it is gone from the start.
TEST(DemoFades, AButtonFadesOutOverTheScenariosWaits) {
  const std::filesystem::path dir = Scratch();
  SessionOptions options;
  options.outDir = (dir / "out").string();
  std::ostringstream trace, err;
  Session session(options, trace, err);
  std::string error;
  ASSERT_TRUE(session.Start(error)) << error;
  auto apply = [&](ActionKind kind, double a = 0.0, double b = 0.0) {
    Action action;
    action.kind = kind;
    action.a = a;
    action.b = b;
    EXPECT_TRUE(session.Apply(action, error)) << error;
  };
  HXNMrl3DImmersivePushButton* edges = nullptr;
  for (HXNMrl3DImmersivePushButton* button : session.Command().Buttons())
    if (button->GetName() == "Edges") edges = button;
  ASSERT_NE(edges, nullptr);
  EXPECT_EQ(session.Viewer().GetFadeDuration(), 150.0);

  apply(ActionKind::Wait, 0.0);  // the clock starts
  apply(ActionKind::Pan, 268.0, 0.0);
  std::vector<float> opacity;
  for (const double wait : {0.0, 75.0, 75.0}) {
    apply(ActionKind::Wait, wait);
    apply(ActionKind::Render);
    const QOBVizPlacement p = session.Viewer().GetPlacement(edges);
    EXPECT_EQ(p.status, QOBVizOffViewport);
    EXPECT_FALSE(p.hittable);
    opacity.push_back(p.opacity);
  }
  EXPECT_EQ(session.Time(), 150.0);
  ASSERT_EQ(opacity.size(), 3u);
  EXPECT_FLOAT_EQ(opacity[0], 1.0f);
  EXPECT_GT(opacity[0], opacity[1]);
  EXPECT_NEAR(opacity[1], 0.5f, 0.01f);
  EXPECT_GT(opacity[1], opacity[2]);
  EXPECT_FLOAT_EQ(opacity[2], 0.0f);
  EXPECT_FALSE(session.Viewer().IsFading());
  // Each render says Edges is gone, however far the fade has come.
  std::istringstream lines(trace.str());
  int gone = 0;
  for (std::string line; std::getline(lines, line);)
    if (line == "  Edges: anchor off the viewport, not drawn") ++gone;
  EXPECT_EQ(gone, 3);
  session.Finish();
}

// Without a wait the clock never starts: a change shows at once, as before fades.
TEST(DemoFades, WithoutAWaitChangesShowAtOnce) {
  SessionOptions options;
  options.outDir = (Scratch() / "out").string();
  std::ostringstream trace, err;
  Session session(options, trace, err);
  std::string error;
  ASSERT_TRUE(session.Start(error)) << error;
  Action pan;
  pan.kind = ActionKind::Pan;
  pan.a = 268.0;
  ASSERT_TRUE(session.Apply(pan, error));
  for (HXNMrl3DImmersivePushButton* button : session.Command().Buttons()) {
    const QOBVizPlacement p = session.Viewer().GetPlacement(button);
    EXPECT_FALSE(p.fadingOut) << button->GetName().ConvertToChar();
    EXPECT_EQ(p.opacity, p.status == QOBVizPlaced ? 1.0f : 0.0f)
        << button->GetName().ConvertToChar();
  }
  EXPECT_FALSE(session.Viewer().IsFading());
  session.Finish();
}

// The fade and band options as the window records them, played on a live clock while buttons
// fade in and out, replay headless (where nothing fades) to the same trace: nothing in it
// depends on the time.
TEST(DemoFades, RecordedFadeAndBandOptionsReplayToTheSameTrace) {
  const std::filesystem::path dir = Scratch();
  auto make = [](ActionKind kind, double a = 0.0, double b = 0.0) {
    Action action;
    action.kind = kind;
    action.a = a;
    action.b = b;
    return action;
  };
  const std::vector<Action> actions = {make(ActionKind::Band, 100.0),
                                       make(ActionKind::Pan, 268.0, 0.0),
                                       make(ActionKind::Render),
                                       make(ActionKind::Band, 0.0),
                                       make(ActionKind::Render),
                                       make(ActionKind::Fade, 0.0),
                                       make(ActionKind::Pan, 80.0, 0.0),
                                       make(ActionKind::Fade, 150.0),
                                       make(ActionKind::Pan, -348.0, 0.0),
                                       make(ActionKind::Render),
                                       make(ActionKind::Move, 40.0, 170.0),
                                       make(ActionKind::Render)};
  const Replayed run = RecordAndReplay(actions, dir, true);
  EXPECT_EQ(run.replayed, run.live);
  EXPECT_THAT(run.live, HasSubstr("] band 100\n"));
  EXPECT_THAT(run.live, HasSubstr("] fade 0\n"));
  // The band keeps Edges placed past the edge; without it, Edges goes.
  EXPECT_THAT(run.live, HasSubstr("  placement Edges: placed -> off-viewport\n"));
}

struct Measure {
  double value;
  const char* text;
};

TEST(DemoSelection, MeasuresHaveThousandsSeparatorsAndOneDecimal) {
  const Measure kMeasures[] = {{0.0, "0.0"},
                               {8.0, "8.0"},
                               {999.96, "1,000.0"},
                               {1250.0, "1,250.0"},
                               {1234567.26, "1,234,567.3"},
                               {-1234.56, "-1,234.6"},
                               {-0.04, "0.0"},
                               {std::nan(""), "?"}};
  for (const Measure& m : kMeasures) EXPECT_EQ(FormatMeasure(m.value), m.text) << m.value;
}

}  // namespace
}  // namespace hxdemo::test
