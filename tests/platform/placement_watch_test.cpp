// Viewer watchers: status changes told after each pass, and re-entrant watchers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizPlacementWatcher.h>
#include <platform/viewer/QOBVizViewer.h>

#include <functional>
#include <string>
#include <vector>

#include "forgotten_support.h"
#include "watch_support.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using qob_test::Anchored;
using Recorder = qob_test::StatusRecorder;

// A heap widget, for the cases that delete widgets while they are told.
QOBVidModelWidget* Added(QOBVizViewer& viewer, const char* name, float x, float y, float z) {
  // The caller owns the widget; adding it to the viewer does not hand it over, so Scene deletes
  // its widgets itself.
  auto* w = new QOBVidModelWidget(nullptr, name);
  QOBVidAddWidgetSyncWithViewpoint(w, Anchored(x, y, z), &viewer);
  return w;
}

// Status numbers: 0 placed, 1 behind camera, 2 off viewport.
TEST(PlacementWatch, AScriptedCameraPathTellsEachChangeOnceInSynchronisationOrder) {
  QOBVizViewer viewer;
  viewer.SetPlacementBand(0);  // statuses change at the viewport's own edges
  // Declared after the viewer, so the widgets are destroyed before it.
  QOBVidModelWidget a(nullptr, "A"), b(nullptr, "B"), c(nullptr, "C");
  Recorder recorder;
  ASSERT_EQ(viewer.Watch(&recorder), S_OK);
  // A second Watch of the same watcher gives S_FALSE and must not register it twice, or each
  // change below would be logged twice.
  EXPECT_EQ(viewer.Watch(&recorder), S_FALSE);
  EXPECT_EQ(viewer.Watch(nullptr), E_FAIL);
  // Added in the order C, A, B: telling follows that order.
  QOBVidAddWidgetSyncWithViewpoint(&c, Anchored(0, 0, 500), &viewer);  // between eye and target
  QOBVidAddWidgetSyncWithViewpoint(&a, Anchored(0, 0, 0), &viewer);    // the target
  QOBVidAddWidgetSyncWithViewpoint(&b, Anchored(600, 0, 0), &viewer);  // off to the right
  EXPECT_THAT(recorder.log, IsEmpty());                                // additions tell nothing

  // Statuses seen from the watcher are those after the whole pass.
  std::vector<int> seen;
  // Each telling appends three statuses, in the order C, A, B.
  recorder.action = [&](QOBVizViewer* v, QOBVidModelWidget*) {
    for (QOBVidModelWidget* w : {&c, &a, &b}) seen.push_back(v->GetPlacement(w).status);
  };
  struct Step {
    const char* name;
    std::function<void()> move;
    std::vector<std::string> told;
  };
  // The steps build on each other: each starts from the camera the one before left, so they can't
  // be reordered or dropped alone. B's 0>2 in the fourth step, for instance, needs the zoom that
  // brought it into view.
  const Step steps[] = {
      {"pan one pixel: rectangles move, nothing is told", [&] { viewer.Pan(1, 0); }, {}},
      {"pan back", [&] { viewer.Pan(-1, 0); }, {}},
      {"zoom out: B comes into view", [&] { viewer.Zoom(0.5); }, {"B 2>0"}},
      {"eye past C: C goes behind the camera",
       [&] {
         viewer.SetCamera(QOBMathPoint(0, 0, 400), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0),
                          45);
       },
       {"C 0>1", "B 0>2"}},
      {"turn round: A and B behind, C placed",
       [&] {
         viewer.SetCamera(QOBMathPoint(0, 0, 400), QOBMathPoint(0, 0, 1000), QOBMathPoint(0, 1, 0),
                          45);
       },
       {"C 1>0", "A 0>1", "B 2>1"}},
      {"the same camera again", [&] { viewer.SetViewportSize(800, 600); }, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    recorder.log.clear();
    seen.clear();
    step.move();
    EXPECT_EQ(recorder.log, step.told);
    // Every group of three must equal the first group. When the eye passes C two changes are told,
    // so seen holds 1, 0, 2, 1, 0, 2; had B been worked out only after C was told, the first group
    // would still show B as 0.
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i], seen[i % 3]) << "a watcher saw a pass half done";
  }
  EXPECT_EQ(viewer.Unwatch(&recorder), S_OK);
  EXPECT_EQ(viewer.Unwatch(&recorder), S_FALSE);
  // Unlike Watch, Unwatch treats null as just another watcher that isn't registered.
  EXPECT_EQ(viewer.Unwatch(nullptr), S_FALSE);
  recorder.log.clear();
  // This brings A from behind the camera back into view, a change the recorder would have logged.
  // Placement is still kept up to date with nobody watching, as the last check shows.
  viewer.SetCamera(QOBMathPoint(0, 0, 1000), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0), 45);
  EXPECT_THAT(recorder.log, IsEmpty());
  EXPECT_EQ(viewer.GetPlacement(&a).status, QOBVizPlaced);
}

// Two watchers, numbered 1 and 2 in the order they watch, write to one journal.
class Numbered : public QOBVizPlacementWatcher {
 public:
  // The journal is held by reference and must outlive the watcher.
  Numbered(const char* number, std::vector<std::string>& journal)
      : _number(number), _journal(journal) {}
  void OnPlacementChanged(QOBVizViewer* viewer, QOBVidModelWidget* widget,
                          QOBVizPlacementStatus from, QOBVizPlacementStatus to) override {
    // Written before the action runs, since the action may delete the widget whose name is read
    // here. An entry reads "1 A 0>1".
    _journal.push_back(_number + " " + widget->GetName().ConvertToChar() + " " +
                       std::to_string(from) + ">" + std::to_string(to));
    if (action) action(viewer, widget);  // may delete this watcher: the last thing done
  }
  std::function<void(QOBVizViewer*, QOBVidModelWidget*)> action;

 private:
  std::string _number;
  std::vector<std::string>& _journal;
};

// Member order matters: the journal comes before the watchers that refer to it, and the viewer
// before the widgets added to it. Adding A, B, C in that order fixes the order in which they are
// told.
struct Scene {
  std::vector<std::string> journal;
  QOBVizViewer* viewer = new QOBVizViewer;
  QOBVidModelWidget* a = Added(*viewer, "A", 0, 0, 0);
  QOBVidModelWidget* b = Added(*viewer, "B", 10, 0, 0);
  QOBVidModelWidget* c = Added(*viewer, "C", 20, 0, 0);
  Numbered* first = new Numbered("1", journal);
  Numbered* second = new Numbered("2", journal);
  Scene() {
    viewer->Watch(first);
    viewer->Watch(second);
  }
  // A case may already have deleted some of these. It must then leave the pointer null, which
  // delete ignores and the viewer's test skips.
  ~Scene() {
    delete a;
    delete b;
    delete c;
    delete first;
    delete second;
    if (viewer != nullptr) viewer->Release();
  }
  // The eye passes the three anchors: each goes behind the camera.
  void TurnAway() const {
    // The eye stands at z -100 and looks towards -1000, so anchors at z 0 are 100 behind it.
    viewer->SetCamera(QOBMathPoint(0, 0, -100), QOBMathPoint(0, 0, -1000), QOBMathPoint(0, 1, 0),
                      45);
  }
  void TurnBack() const {
    viewer->SetCamera(QOBMathPoint(0, 0, 1000), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0), 45);
  }
};

// Takes the pointer by reference so that the scene's own member becomes null and ~Scene does not
// delete the object again.
template <typename T>
void Delete(T*& p) {
  delete p;
  p = nullptr;
}

TEST(PlacementWatch, WatchersMayDeleteOrChangeAnythingWhileTold) {
  const ViewerEndsFirstOnPurpose quiet;  // some watchers delete the viewer
  struct Case {
    const char* name;
    std::function<void(Scene&)> arrange;  // sets the first watcher's action
    std::vector<std::string> journal;
  };
  const Case cases[] = {
      {"nothing done",
       [](Scene&) {},
       {"1 A 0>1", "2 A 0>1", "1 B 0>1", "2 B 0>1", "1 C 0>1", "2 C 0>1"}},
      {"the first deletes the widget it is told of",
       [](Scene& s) {
         // A is gone before the second watcher's turn, so "2 A 0>1" is missing while B and C are
         // still told to both.
         s.first->action = [&s](QOBVizViewer*, QOBVidModelWidget* w) {
           if (w == s.a) Delete(s.a);
         };
       },
       {"1 A 0>1", "1 B 0>1", "2 B 0>1", "1 C 0>1", "2 C 0>1"}},
      {"the first deletes a widget not told yet",
       [](Scene& s) {
         s.first->action = [&s](QOBVizViewer*, QOBVidModelWidget* w) {
           if (w == s.a) Delete(s.c);
         };
       },
       {"1 A 0>1", "2 A 0>1", "1 B 0>1", "2 B 0>1"}},
      {"the first deletes the viewer",
       [](Scene& s) {
         // Ending the viewer ends the telling at once: neither the second watcher nor B and C get
         // an entry.
         s.first->action = [&s](QOBVizViewer* v, QOBVidModelWidget*) {
           EXPECT_EQ(v, s.viewer);
           s.viewer->Release();
           s.viewer = nullptr;
         };
       },
       {"1 A 0>1"}},
      {"the first deletes itself",
       [](Scene& s) {
         s.first->action = [&s](QOBVizViewer*, QOBVidModelWidget*) { Delete(s.first); };
       },
       {"1 A 0>1", "2 A 0>1", "2 B 0>1", "2 C 0>1"}},
      {"the first deletes the second",
       [](Scene& s) {
         s.first->action = [&s](QOBVizViewer*, QOBVidModelWidget*) {
           if (s.second != nullptr) Delete(s.second);
         };
       },
       {"1 A 0>1", "1 B 0>1", "1 C 0>1"}},
      {"the first stops watching",
       [](Scene& s) {
         // The S_OK also shows that the first is not called again for B or C, since a repeated
         // Unwatch would give S_FALSE.
         s.first->action = [&s](QOBVizViewer* v, QOBVidModelWidget*) {
           EXPECT_EQ(v->Unwatch(s.first), S_OK);
         };
       },
       {"1 A 0>1", "2 A 0>1", "2 B 0>1", "2 C 0>1"}},
      {"the first stops both watching: nobody is left to tell",
       [](Scene& s) {
         s.first->action = [&s](QOBVizViewer* v, QOBVidModelWidget*) {
           EXPECT_EQ(v->Unwatch(s.second), S_OK);
           EXPECT_EQ(v->Unwatch(s.first), S_OK);
         };
       },
       {"1 A 0>1"}},
      {"the first switches every option on and off again",
       [](Scene& s) {
         s.first->action = [&s](QOBVizViewer* v, QOBVidModelWidget* w) {
           // Acts only on A, while B and C are still waiting to be told. The journal must match
           // that of the first case: the switching neither loses nor repeats a change.
           if (w != s.a) return;
           v->SetDeclutter(true);
           v->SetIndicatorMode(QOBVizIndicatorsInert);
           v->SetOcclusionMode(QOBVizOcclusionDim);
           v->SetDeclutter(false);
           v->SetIndicatorMode(QOBVizIndicatorsOff);
           v->SetOcclusionMode(QOBVizOcclusionOff);
           // B has not been told yet, but its status is already the new one.
           EXPECT_EQ(v->GetPlacement(s.b).status, QOBVizBehindCamera);
         };
       },
       {"1 A 0>1", "2 A 0>1", "1 B 0>1", "2 B 0>1", "1 C 0>1", "2 C 0>1"}},
      {"the first turns the camera back: that pass is told after this one",
       [](Scene& s) {
         // The second watcher still hears A's 0>1 after the camera has turned back, and only then
         // do both hear 1>0. The status test keeps the action from turning the camera again on
         // that later telling.
         s.first->action = [&s](QOBVizViewer*, QOBVidModelWidget* w) {
           if (w == s.a && s.viewer->GetPlacement(s.a).status == QOBVizBehindCamera) s.TurnBack();
         };
       },
       // B and C went back before they were told: their changes cancel out.
       {"1 A 0>1", "2 A 0>1", "1 A 1>0", "2 A 1>0"}},
      {"the first deletes the widget, then the viewer",
       [](Scene& s) {
         s.first->action = [&s](QOBVizViewer*, QOBVidModelWidget* w) {
           // A passes untouched, so the telling is cut off midway, with both the widget being told
           // and its viewer gone.
           if (w != s.b) return;
           Delete(s.b);
           s.viewer->Release();
           s.viewer = nullptr;
         };
       },
       {"1 A 0>1", "2 A 0>1", "1 B 0>1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene for each case, as the actions destroy parts of it.
    Scene scene;
    c.arrange(scene);
    scene.TurnAway();
    EXPECT_EQ(scene.journal, c.journal);
    // Whatever is left still works and tells nothing twice.
    if (scene.viewer != nullptr) {
      scene.journal.clear();
      scene.viewer->SetViewportSize(640, 480);
      EXPECT_THAT(scene.journal, IsEmpty());
      // The case's action has done its work and must not run again during the turns below.
      if (scene.first != nullptr) scene.first->action = nullptr;
      // A watcher that starts now hears the next changes.
      Numbered late("3", scene.journal);
      EXPECT_EQ(scene.viewer->Watch(&late), S_OK);
      // Both turns are needed: the case that turned the camera back is already at this view, so
      // only TurnAway changes anything there. In the others TurnBack does so too.
      scene.TurnBack();
      scene.TurnAway();
      // Asks only for some entry from watcher 3, because the widgets and watchers that remain
      // differ from case to case.
      EXPECT_THAT(scene.journal, Contains(HasSubstr("3 ")));
      EXPECT_EQ(scene.viewer->Unwatch(&late), S_OK);
    }
  }
}

TEST(PlacementWatch, WatchersAndViewersForgetEachOtherWhicheverEndsFirst) {
  // Outside the inner block, so it can still be read after the watcher has ended.
  std::vector<std::string> journal;
  auto* viewer = new QOBVizViewer;
  QOBVizViewer other;
  {
    Numbered watcher("1", journal);
    viewer->Watch(&watcher);
    other.Watch(&watcher);
    EXPECT_THAT(watcher.GetWatchedViewers(), ElementsAre(viewer, &other));
    // The viewer ends first here and must drop out of the watcher's list; at the end of the block
    // the watcher goes first and must drop out of the other viewer.
    viewer->Release();
    EXPECT_THAT(watcher.GetWatchedViewers(), ElementsAre(&other));
    EXPECT_EQ(other.GetWatcherCount(), 1);
  }
  EXPECT_EQ(other.GetWatcherCount(), 0);
  QOBVidModelWidget w(nullptr, "W");
  QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(0, 0, 0), &other);
  other.Zoom(0.01);
  EXPECT_THAT(journal, IsEmpty());
}

TEST(PlacementWatch, AWatcherStartingLateHearsOnlyLaterChanges) {
  QOBVizViewer viewer;
  QOBVidModelWidget w(nullptr, "W");
  QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(0, 0, 0), &viewer);
  // W goes from 0 to 2 here, unheard. The recorder's first entry is therefore 2>0, starting from
  // the viewer's status and not from anything the recorder was told.
  viewer.Pan(-1000, 0);  // off the viewport, nobody watching
  Recorder recorder;
  viewer.Watch(&recorder);
  viewer.SetViewportSize(400, 300);  // still off
  EXPECT_THAT(recorder.log, IsEmpty());
  // The 1000 pixels panned at the old size count as 500 at this one, so panning 500 back returns W
  // to the middle.
  viewer.Pan(500, 0);  // back: half the viewport, so a pixel spans twice the distance
  EXPECT_THAT(recorder.log, ElementsAre("W 2>0"));
  // A new anchor tells nothing; the next pass starts from it.
  recorder.log.clear();
  // Adding a widget that is already there gives it a new anchor.
  QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(0, 0, 5000), &viewer);
  EXPECT_THAT(recorder.log, IsEmpty());
  // A factor of 1 leaves the view as it is, so the pass finds no change from the status the new
  // anchor gave.
  viewer.Zoom(1.0);
  EXPECT_THAT(recorder.log, IsEmpty());
}

}  // namespace
