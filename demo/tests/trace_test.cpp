// The trace of a run: every notification the command receives, in order, with its step; what
// the command does about them; and that a closed panel says nothing more.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/viewer/QOBVizViewer.h>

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
  EXPECT_THAT(
      LinesStartingWith(run, "  notify"),
      ElementsAreArray({
          Notify(3, kEntry, "Edges"),  // the pointer crosses onto Edges
          Notify(4, kMove, "Edges"),   // and moves over it
          Notify(6, kPush, "Edges"),   // a click: push, then click
          Notify(6, kClick, "Edges"),
          Notify(7, kLeave, "Edges"),  // straight from Edges onto Faces
          Notify(7, kEntry, "Faces"),
          Notify(8, kPush, "Faces"),
          Notify(8, kClick, "Faces"),
          Notify(9, kLeave, "Faces"),
          Notify(9, kEntry, "HideFaces"),
          Notify(10, kPush, "HideFaces"),  // hides Faces
          Notify(10, kClick, "HideFaces"),
          Notify(12, kLeave, "HideFaces"),  // 13: a click where the hidden Faces is: nothing
          Notify(17, kEntry, "Edges"),      // press after the orbit, at the new place
          Notify(19, kLeave, "Edges"),      // 20: released elsewhere: no click
          Notify(22, kEntry, "HideFaces"),  // 21: a click outside every control: nothing
          Notify(22, kPush, "HideFaces"),   // shows Faces again
          Notify(22, kClick, "HideFaces"),
          Notify(23, kLeave, "HideFaces"),  // the pan carries it away from the still pointer
          Notify(28, kEntry, "Done"),       // 25: off-viewport rectangle: nothing
          Notify(28, kPush, "Done"),        // closes the panel: its click is not re-sent
      }));
  EXPECT_THAT(LinesStartingWith(run, "  unrouted"), IsEmpty());
  EXPECT_THAT(
      LinesStartingWith(run, "  react"),
      ElementsAreArray({"  react Edges: the selection now picks edges",
                        "  react Faces: the selection now picks faces",
                        "  react HideFaces: Faces hidden", "  react HideFaces: Faces shown again",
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
  for (const char* name : {"Edges", "Faces", "HideFaces", "Done"})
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

}  // namespace
}  // namespace hxdemo::test
