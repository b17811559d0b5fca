// Forgotten widgets: debug builds report on stderr the widgets a host leaves alive at exit or
// synchronised to a viewer being destroyed; QOB_FORGOTTEN_WIDGETS=fatal aborts after the
// report, "exit" keeps only the exit report. Each case runs in a child process that exits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBCommand.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizViewer.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::ResultOf;

namespace {

constexpr const char* kPrefix = "platform: forgotten widget ";

// The report's lines in what a child wrote on stderr, in order, without the prefix.
std::vector<std::string> ReportLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(kPrefix, 0) == 0) lines.push_back(line.substr(std::string(kPrefix).size()));
  return lines;
}

QOBVidLay2DSyncToViewpointConstraints Anchored() {
  QOBVidLay2DSyncToViewpointConstraints c;
  c.SetAnchorPoint(QOBMathPointf(0, 0, 0));
  return c;
}

// What the child leaves alive at exit stays reachable from here, so that LeakSanitizer sees no
// leak and only the register speaks.
std::vector<QOBBaseUnknown*> g_kept;
template <class T>
T* Kept(T* object) {
  g_kept.push_back(object);
  return object;
}

// Controls end through delayed destruction.
void EndControl(QOBVidCtlPushButton* control) {
  control->RequestDelayedDestruction();
  QOBTransaction::End();
}

void CommandDeletedWithTwoButtonsAlive() {
  auto* host = new QOBCommand(nullptr, "Select");
  Kept(new QOBVidCtlPushButton(host, "Faces", 1));
  Kept(new QOBVidCtlPushButton(host, "Edges", 1));
  delete host;
}

// Five widgets, so that an order other than creation order shows; father alive, root, escaped
// names.
void WidgetsUnderALiveFatherAndRoots() {
  auto* host = Kept(new QOBCommand(nullptr, "Host"));
  Kept(new QOBVidModelWidget(host, "Tag"));
  Kept(new QOBVidModelWidget(nullptr, "Loose"));
  auto* released = new QOBVidModelWidget(host, "Released");
  Kept(new QOBVidCtlPushButton(host, "Say \"hi\"\n\\", 1));
  Kept(new QOBVidModelWidget(host, "Last"));
  delete released;
}

void WidgetsReleasedProperly() {
  QOBCommand host(nullptr, "Host");
  EndControl(new QOBVidCtlPushButton(&host, "Faces", 1));
  QOBVizViewer viewer(800, 600);
  auto* tag = new QOBVidModelWidget(&host, "Tag");
  QOBVidAddWidgetSyncWithViewpoint(tag, Anchored(), &viewer);
  auto* later = new QOBVidModelWidget(&host, "Later");
  QOBVidAddWidgetSyncWithViewpoint(later, Anchored(), &viewer);
  delete tag;  // leaves the viewer with its destruction
  QOBVidRemoveWidgetSyncWithViewpoint(later, Anchored(), &viewer);
  delete later;
}

void DestructionRequestedWithoutTransactionEnd() {
  auto* host = Kept(new QOBCommand(nullptr, "Host"));
  Kept(new QOBVidCtlPushButton(host, "Faces", 1))->RequestDelayedDestruction();
}

void FatherNameTruncatedOnACharacterBoundary() {
  // 36 ASCII bytes, then "é" (2 bytes) does not fit in the 37 bytes kept: cut before it.
  auto* host = new QOBCommand(nullptr, "abcdefghijklmnopqrstuvwxyz0123456789\xC3\xA9tail");
  Kept(new QOBVidModelWidget(host, "Tag"));
  delete host;
}

// The viewer reports only its own synchronised widgets, in creation order (not the order they
// were added); deleted after it, they are not reported again.
void ViewerDestroyedWithSynchronisedWidgets() {
  QOBCommand host(nullptr, "Host");
  auto* first = new QOBVidModelWidget(&host, "First");
  auto* second = new QOBVidModelWidget(&host, "Second");
  auto* unsynced = new QOBVidModelWidget(&host, "Unsynced");
  auto* elsewhere = new QOBVidModelWidget(&host, "Elsewhere");
  auto* viewer = new QOBVizViewer(800, 600);
  QOBVizViewer other(800, 600);
  QOBVidAddWidgetSyncWithViewpoint(second, Anchored(), viewer);
  QOBVidAddWidgetSyncWithViewpoint(first, Anchored(), viewer);
  QOBVidAddWidgetSyncWithViewpoint(elsewhere, Anchored(), &other);
  delete viewer;
  delete first;
  delete second;
  delete unsynced;
  delete elsewhere;
}

void WidgetLeftAliveAfterItsViewer() {
  auto* viewer = new QOBVizViewer(800, 600);
  QOBVidAddWidgetSyncWithViewpoint(Kept(new QOBVidModelWidget(nullptr, "Tag")), Anchored(), viewer);
  delete viewer;
}

struct Case {
  const char* name;
  void (*body)();
  std::vector<std::string> reported;  // unset: the lines, in order; exit code 0
  std::vector<std::string> exitOnly;  // QOB_FORGOTTEN_WIDGETS=exit: the lines; exit code 0
};
// With "fatal" the lines are those of the first report (the cases below report once), then
// the process aborts; without lines it exits 0.

const Case kCases[] = {
    {"command deleted with two buttons alive",
     CommandDeletedWithTwoButtonsAlive,
     {R"(QOBVidCtlPushButton "Faces", father "Select" (deleted), alive at exit)",
      R"(QOBVidCtlPushButton "Edges", father "Select" (deleted), alive at exit)"},
     {R"(QOBVidCtlPushButton "Faces", father "Select" (deleted), alive at exit)",
      R"(QOBVidCtlPushButton "Edges", father "Select" (deleted), alive at exit)"}},
    {"widgets under a live father and roots, in creation order",
     WidgetsUnderALiveFatherAndRoots,
     {R"(QOBVidModelWidget "Tag", father QOBCommand "Host", alive at exit)",
      R"(QOBVidModelWidget "Loose", no father, alive at exit)",
      R"(QOBVidCtlPushButton "Say \"hi\"\x0A\\", father QOBCommand "Host", alive at exit)",
      R"(QOBVidModelWidget "Last", father QOBCommand "Host", alive at exit)"},
     {R"(QOBVidModelWidget "Tag", father QOBCommand "Host", alive at exit)",
      R"(QOBVidModelWidget "Loose", no father, alive at exit)",
      R"(QOBVidCtlPushButton "Say \"hi\"\x0A\\", father QOBCommand "Host", alive at exit)",
      R"(QOBVidModelWidget "Last", father QOBCommand "Host", alive at exit)"}},
    {"widgets released properly", WidgetsReleasedProperly, {}, {}},
    {"destruction requested, transaction never ended",
     DestructionRequestedWithoutTransactionEnd,
     {R"(QOBVidCtlPushButton "Faces", father QOBCommand "Host", destruction requested but no )"
      R"(transaction end, alive at exit)"},
     {R"(QOBVidCtlPushButton "Faces", father QOBCommand "Host", destruction requested but no )"
      R"(transaction end, alive at exit)"}},
    {"father's name truncated on a character boundary",
     FatherNameTruncatedOnACharacterBoundary,
     {R"(QOBVidModelWidget "Tag", father "abcdefghijklmnopqrstuvwxyz0123456789" (deleted), )"
      R"(alive at exit)"},
     {R"(QOBVidModelWidget "Tag", father "abcdefghijklmnopqrstuvwxyz0123456789" (deleted), )"
      R"(alive at exit)"}},
    {"viewer destroyed with synchronised widgets, deleted after it",
     ViewerDestroyedWithSynchronisedWidgets,
     {R"(QOBVidModelWidget "First", father QOBCommand "Host", synchronised to a viewer being )"
      R"(destroyed)",
      R"(QOBVidModelWidget "Second", father QOBCommand "Host", synchronised to a viewer being )"
      R"(destroyed)"},
     {}},
    {"widget left alive after its viewer: reported once",
     WidgetLeftAliveAfterItsViewer,
     {R"(QOBVidModelWidget "Tag", no father, synchronised to a viewer being destroyed)"},
     {R"(QOBVidModelWidget "Tag", no father, alive at exit)"}},
};

class ForgottenWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds keep no register of widgets";
#endif
    // The child starts afresh and runs only this test: no widget of another test is alive.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// Runs `body` in a child with QOB_FORGOTTEN_WIDGETS set to `mode` (null: unset), then exits 0.
[[noreturn]] void RunAndExit(const char* mode, void (*body)()) {
  if (mode != nullptr) {
    setenv("QOB_FORGOTTEN_WIDGETS", mode, 1);
  } else {
    unsetenv("QOB_FORGOTTEN_WIDGETS");
  }
  body();
  std::exit(0);
}

TEST_F(ForgottenWidgets, ReportedAtExitAndWhenTheirViewerEnds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(RunAndExit(nullptr, c.body), ::testing::ExitedWithCode(0),
                ResultOf(ReportLines, ElementsAreArray(c.reported)));
    EXPECT_EXIT(RunAndExit("exit", c.body), ::testing::ExitedWithCode(0),
                ResultOf(ReportLines, ElementsAreArray(c.exitOnly)));
    if (c.reported.empty()) {
      EXPECT_EXIT(RunAndExit("fatal", c.body), ::testing::ExitedWithCode(0),
                  ResultOf(ReportLines, ElementsAreArray(c.reported)));
    } else {
      EXPECT_EXIT(RunAndExit("fatal", c.body), ::testing::KilledBySignal(SIGABRT),
                  AllOf(ResultOf(ReportLines, ElementsAreArray(c.reported)),
                        HasSubstr("forgotten widgets are fatal")));
    }
    // Words combine; an unknown word changes nothing.
    if (c.exitOnly.empty()) {
      EXPECT_EXIT(RunAndExit("loud,fatal,exit", c.body), ::testing::ExitedWithCode(0),
                  ResultOf(ReportLines, ElementsAreArray(c.exitOnly)));
    } else {
      EXPECT_EXIT(RunAndExit("loud,fatal,exit", c.body), ::testing::KilledBySignal(SIGABRT),
                  ResultOf(ReportLines, ElementsAreArray(c.exitOnly)));
    }
  }
}

}  // namespace
