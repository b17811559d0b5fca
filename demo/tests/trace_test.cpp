// The trace of a run: every notification the command receives, in order, with its step; what
// the command does about them; and that a closed panel says nothing more.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/viewer/QOBVizViewer.h>

#include "selection_command.h"
#include "support.h"

namespace hxdemo::test {
namespace {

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
  const char* const kDone = "  react Done: panel closed, 4 buttons asked for delayed destruction";
  EXPECT_THAT(LinesStartingWith(run, "  react"),
              ElementsAreArray({"  react Edges: the selection now picks edges",
                                "  react Faces: the selection now picks faces",
                                "  react HideFaces: Faces hidden",
                                "  react HideFaces: Faces shown again", kDone}));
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
  for (const PanelButton& design : PanelButtons()) {
    if (std::string(design.name) == name) {
      QOBMathPoint2Df p;
      EXPECT_TRUE(viewer.Project(design.anchor, p));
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
