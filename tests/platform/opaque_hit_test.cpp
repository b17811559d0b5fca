// Opaque hits: with the viewer's option on, a textured control takes pointer input only where
// the host's hit mask says it is drawn opaque enough; the keyboard focus still takes it whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/toolkit/QOBVidLayGrid.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizFocus.h>
#include <platform/viewer/QOBVizHitMask.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

// Records what the controls raise as "<event> <control>".
class Recorder : public QOBCommand {
 public:
  Recorder() : QOBCommand(nullptr, "Recorder") {}
  std::vector<std::string> log;

 protected:
  int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) override {
    const std::string kind = notification->IsA();
    const std::string event = kind == "QOBVidMouseEntryNotification"      ? "entry"
                              : kind == "QOBVidMouseMoveOverNotification" ? "move"
                              : kind == "QOBVidMouseLeaveNotification"    ? "leave"
                              : kind == "QOBVidClickNotification"         ? "click"
                                                                          : kind;
    log.push_back(event + " " + publisher->GetName().ConvertToChar());
    return 1;
  }
};

// A host's drawing of a 100 x 40 control: a 40 x 40 picture at its left, the label to its
// right. In the picture's coordinates: a left band at alpha 127, a right band at 128, and
// between them an opaque ring around a transparent 10 x 10 hole. Remembers what it was asked.
class HoleMask : public QOBVizHitMask {
 public:
  unsigned char Alpha(const QOBVidCtlButton& control, QOBVidState state, const QOBVidRect& rect,
                      const QOBMathPoint2Df& at) override {
    asked = &control;
    askedState = state;
    askedRect = rect;
    const float x = at.x - rect.x, y = at.y - rect.y;
    if (x >= 40.0f) return 255;  // the label's area
    if (x < 10.0f) return 127;
    if (x >= 30.0f) return 128;
    const bool hole = x >= 15.0f && x < 25.0f && y >= 15.0f && y < 25.0f;
    return hole ? 0 : 255;
  }
  ~HoleMask() override {
    if (ended != nullptr) *ended = true;
  }

  const QOBVidCtlButton* asked = nullptr;
  QOBVidState askedState = QOBVidStateDisabled;
  QOBVidRect askedRect;
  bool* ended = nullptr;
};

// One control, A, at (400, 300), 100 x 40, under the default camera (the origin projects to the
// viewport's centre), textured in every state; the mask is set and the option is off.
class OpaqueHitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mask = new HoleMask;
    viewer->SetHitMask(mask);
    a = Add("A", QOBMathPoint2Df(0.0f, 0.0f), true);
  }
  void TearDown() override {
    pointer.reset();
    for (QOBVidWidget* w : made) w->RequestDelayedDestruction();
    QOBTransaction::End();
    delete focus;
    mask->Release();
    delete viewer;
  }

  QOBVidCtlPushButton* Add(const char* name, const QOBMathPoint2Df& connection, bool textured) {
    auto* grid = new QOBVidLayGrid(nullptr, (std::string(name) + "Grid").c_str());
    const unsigned char enabled = 1;
    auto* control = new QOBVidCtlPushButton(&recorder, name, enabled);
    control->SetDimension(QOBMathPoint2Df(100.0f, 40.0f));
    if (textured) {
      for (int s = 0; s < QOBVidStateCount; ++s)
        control->SetTexture(QOBUnicodeString("ring.png"), static_cast<QOBVidState>(s));
    }
    grid->SetConstraints(control, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
    QOBVidLay2DSyncToViewpointConstraints c;
    c.SetAnchorPoint(QOBMathPointf(0, 0, 0));
    c.SetConnectionPoint(connection);
    QOBVidAddWidgetSyncWithViewpoint(grid, c, viewer);
    made.push_back(control);
    made.push_back(grid);
    return control;
  }
  std::string Hit(float x, float y) const {
    const QOBVidCtlButton* hit = QOBVizPointer::HitTest(*viewer, QOBMathPoint2Df(x, y));
    return hit != nullptr ? hit->GetName().ConvertToChar() : "";
  }

  QOBVizViewer* viewer = new QOBVizViewer(800, 600);
  HoleMask* mask = nullptr;
  QOBVidCtlPushButton* a = nullptr;
  std::unique_ptr<QOBVizPointer> pointer = std::make_unique<QOBVizPointer>(viewer);
  QOBVizFocus* focus = nullptr;
  Recorder recorder;
  std::vector<QOBVidWidget*> made;
};

// Points of A's rectangle, in the picture's coordinates plus (400, 300).
constexpr float kHoleX = 420, kHoleY = 320;        // the hole's centre
constexpr float kRingX = 412, kRingY = 305;        // the opaque ring
constexpr float kLabelX = 470, kLabelY = 320;      // the label's area
constexpr float kLowX = 405, kLowY = 320;          // the band at 127
constexpr float kEdgeX = 435, kEdgeY = 320;        // the band at 128
constexpr float kOutsideX = 520, kOutsideY = 320;  // beside the rectangle

struct OpaqueCase {
  const char* name;
  int threshold;  // the option; 0 is off
  bool withMask;
  bool textured;  // A's current look has a texture
  float x, y;
  bool hit;
};

const OpaqueCase kOpaqueCases[] = {
    {"OffHitsTheHole", 0, true, true, kHoleX, kHoleY, true},
    {"OnMissesTheHole", 128, true, true, kHoleX, kHoleY, false},
    {"OnHitsTheRing", 128, true, true, kRingX, kRingY, true},
    {"OnHitsTheLabelArea", 255, true, true, kLabelX, kLabelY, true},
    {"JustBelowTheThresholdMisses", 128, true, true, kLowX, kLowY, false},
    {"AtTheThresholdHits", 128, true, true, kEdgeX, kEdgeY, true},
    {"ALowerThresholdTakesTheLowBand", 127, true, true, kLowX, kLowY, true},
    {"TheHighestThresholdTakesOnlyTheOpaque", 255, true, true, kEdgeX, kEdgeY, false},
    {"TheLowestThresholdStillMissesTheHole", 1, true, true, kHoleX, kHoleY, false},
    {"NullMaskHitsTheWholeRectangle", 128, false, true, kHoleX, kHoleY, true},
    {"AControlWithoutTextureHitsWhole", 128, true, false, kHoleX, kHoleY, true},
    {"OutsideTheRectangleMissesWithAnyAlpha", 1, true, true, kOutsideX, kOutsideY, false},
};

TEST_F(OpaqueHitTest, HitTestGoesByTheMaskOnlyForTexturedLooksWithTheOptionOn) {
  for (const OpaqueCase& c : kOpaqueCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(viewer->SetHitMask(c.withMask ? mask : nullptr), E_FAIL);
    ASSERT_NE(viewer->SetOpaqueHits(c.threshold), E_FAIL);
    for (int s = 0; s < QOBVidStateCount; ++s)
      a->SetTexture(QOBUnicodeString(c.textured ? "ring.png" : ""), static_cast<QOBVidState>(s));
    EXPECT_EQ(Hit(c.x, c.y), c.hit ? "A" : "");
  }
}

TEST_F(OpaqueHitTest, TheMaskIsAskedAboutTheControlItsRectangleAndTheStateItShows) {
  viewer->SetOpaqueHits(128);
  pointer->Press(QOBMathPoint2Df(kRingX, kRingY));
  ASSERT_EQ(pointer->GetPressed(), a);
  mask->asked = nullptr;
  EXPECT_EQ(Hit(kRingX, kRingY), "A");
  EXPECT_EQ(mask->asked, a);
  EXPECT_EQ(mask->askedState, QOBVidStatePressed);
  EXPECT_FLOAT_EQ(mask->askedRect.x, 400.0f);
  EXPECT_FLOAT_EQ(mask->askedRect.y, 300.0f);
  EXPECT_FLOAT_EQ(mask->askedRect.width, 100.0f);
  EXPECT_FLOAT_EQ(mask->askedRect.height, 40.0f);
}

// What a person's pointer does, move by move, with the option on and off.
struct Gesture {
  const char* name;
  int threshold;
  void (*run)(QOBVizPointer& pointer);
  std::vector<std::string> log;
  bool hoveredAfter;
};

const Gesture kGestures[] = {
    {"MovingIntoTheHoleLeaves",
     128,
     [](QOBVizPointer& p) {
       p.Move(QOBMathPoint2Df(kRingX, kRingY));
       p.Move(QOBMathPoint2Df(kHoleX, kHoleY));
     },
     {"entry A", "leave A"},
     false},
    {"MovingFromTheHoleOntoTheLabelEnters",
     128,
     [](QOBVizPointer& p) {
       p.Move(QOBMathPoint2Df(kHoleX, kHoleY));
       p.Move(QOBMathPoint2Df(kLabelX, kLabelY));
     },
     {"entry A"},
     true},
    {"OffTheHoleIsPartOfTheControl",
     0,
     [](QOBVizPointer& p) {
       p.Move(QOBMathPoint2Df(kRingX, kRingY));
       p.Move(QOBMathPoint2Df(kHoleX, kHoleY));
     },
     {"entry A", "move A"},
     true},
    {"AClickInTheHoleDoesNothing",
     128,
     [](QOBVizPointer& p) {
       p.Click({kHoleX, kHoleY});
     },
     {},
     false},
    {"AClickInTheHoleWithTheOptionOffClicks",
     0,
     [](QOBVizPointer& p) {
       p.Click({kHoleX, kHoleY});
     },
     {"entry A", "click A"},
     true},
    {"AClickOnTheRingClicks",
     128,
     [](QOBVizPointer& p) {
       p.Click({kRingX, kRingY});
     },
     {"entry A", "click A"},
     true},
    {"PressedOnTheLabelReleasedInTheHoleIsNoClick",
     128,
     [](QOBVizPointer& p) {
       p.Press({kLabelX, kLabelY});
       p.Release({kHoleX, kHoleY});
     },
     {"entry A", "leave A"},
     false},
};

TEST_F(OpaqueHitTest, PointerInputFollowsTheOpaqueParts) {
  for (const Gesture& g : kGestures) {
    SCOPED_TRACE(g.name);
    viewer->SetOpaqueHits(g.threshold);
    pointer = std::make_unique<QOBVizPointer>(viewer);
    recorder.log.clear();
    g.run(*pointer);
    EXPECT_EQ(recorder.log, g.log);
    EXPECT_EQ(pointer->GetHovered() == a, g.hoveredAfter);
    EXPECT_FALSE(a->IsPressed());
    pointer->Move(QOBMathPoint2Df(10.0f, 10.0f));  // away, so the next gesture starts clean
  }
}

TEST_F(OpaqueHitTest, TheHoleLetsInputThroughToTheControlBelow) {
  // B, added last, lies over A 20 pixels to its right: B's picture spans x 420 to 460.
  Add("B", QOBMathPoint2Df(20.0f, 0.0f), true);
  viewer->SetOpaqueHits(128);
  EXPECT_EQ(Hit(425, 315), "A");       // B's band at 127 over A's ring
  EXPECT_EQ(Hit(440, 320), "A");       // B's hole over A's label
  EXPECT_EQ(Hit(445, 305), "B");       // B's ring
  EXPECT_EQ(Hit(kHoleX, kHoleY), "");  // B's band at 127 over A's hole
  viewer->SetOpaqueHits(0);
  EXPECT_EQ(Hit(425, 315), "B");
}

TEST_F(OpaqueHitTest, TheKeyboardFocusStillTakesTheWholeControl) {
  viewer->SetOpaqueHits(255);
  focus = new QOBVizFocus(nullptr, "Focus", viewer);
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->Next(), S_OK);
  EXPECT_EQ(focus->GetFocused(), a);
  const std::vector<QOBVizPointerTarget> order = QOBVizFocus::Order(*viewer);
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0].control, a);
  recorder.log.clear();
  EXPECT_EQ(focus->Activate(), S_OK);
  EXPECT_THAT(recorder.log, ElementsAre("click A"));
}

TEST_F(OpaqueHitTest, TheThresholdTakesZeroTo255AndRefusesTheRest) {
  EXPECT_EQ(viewer->GetOpaqueHits(), 0);
  EXPECT_EQ(viewer->SetOpaqueHits(128), S_OK);
  EXPECT_EQ(viewer->SetOpaqueHits(128), S_FALSE);
  EXPECT_EQ(viewer->SetOpaqueHits(-1), E_FAIL);
  EXPECT_EQ(viewer->SetOpaqueHits(256), E_FAIL);
  EXPECT_EQ(viewer->GetOpaqueHits(), 128);
  EXPECT_EQ(viewer->SetOpaqueHits(255), S_OK);
  EXPECT_EQ(viewer->SetOpaqueHits(0), S_OK);
  EXPECT_EQ(viewer->GetOpaqueHits(), 0);
}

TEST_F(OpaqueHitTest, TheViewerHoldsAReferenceToItsMask) {
  bool ended = false;
  auto* other = new HoleMask;
  other->ended = &ended;
  EXPECT_EQ(viewer->SetHitMask(other), S_OK);
  EXPECT_EQ(viewer->SetHitMask(other), S_FALSE);
  EXPECT_EQ(viewer->GetHitMask(), other);
  other->Release();  // the creator's reference
  EXPECT_FALSE(ended);
  viewer->SetOpaqueHits(128);
  EXPECT_EQ(Hit(kHoleX, kHoleY), "");  // still asked
  EXPECT_EQ(viewer->SetHitMask(nullptr), S_OK);
  EXPECT_TRUE(ended);
  EXPECT_EQ(viewer->GetHitMask(), nullptr);
  EXPECT_EQ(Hit(kHoleX, kHoleY), "A");
}

TEST(OpaqueHitViewerTest, AViewerThatEndsReleasesItsMask) {
  bool ended = false;
  auto* mask = new HoleMask;
  mask->ended = &ended;
  auto* viewer = new QOBVizViewer(800, 600);
  viewer->SetHitMask(mask);
  mask->Release();
  EXPECT_FALSE(ended);
  delete viewer;
  EXPECT_TRUE(ended);
}

}  // namespace
