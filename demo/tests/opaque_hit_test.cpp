// Opaque hits in the demo: a button textured with a real picture that has a transparent hole
// takes a scenario's click in the hole only with `opaque-hits` off; its opaque parts and its
// label take it either way. The renderer's mask answers from the picture it draws.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <sstream>
#include <string>

#include "renderer.h"
#include "scenario.h"
#include "support.h"

namespace hxdemo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A 64 x 64 picture, opaque, with a transparent disc of radius 20 at its centre.
std::string WriteRing(const std::filesystem::path& dir) {
  QImage ring(64, 64, QImage::Format_ARGB32);
  ring.fill(QColor(200, 40, 40, 255));
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      if ((x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5) < 20.0 * 20.0)
        ring.setPixelColor(x, y, QColor(0, 0, 0, 0));
    }
  }
  const std::string path = (dir / "ring.png").string();
  EXPECT_TRUE(ring.save(QString::fromStdString(path)));
  return path;
}

// Where a click goes, from the top-left corner of the Faces control (136 x 34; the renderer
// draws the picture as a 26 x 26 icon 4 pixels in, and the label to its right).
enum class Spot { Hole, Ring, Label };

struct ClickCase {
  const char* name;
  const char* option;  // the scenario's line before the click
  Spot spot;
  bool pushes;
};

const ClickCase kClicks[] = {
    {"HoleWithTheOptionOff", "opaque-hits off", Spot::Hole, true},
    {"HoleWithTheOptionOn", "opaque-hits 128", Spot::Hole, false},
    {"RingWithTheOptionOn", "opaque-hits 128", Spot::Ring, true},
    {"LabelWithTheOptionOn", "opaque-hits 255", Spot::Label, true},
    {"HoleAfterTheOptionWentOffAgain", "opaque-hits 128\nopaque-hits off", Spot::Hole, true},
};

TEST(DemoOpaqueHits, AClickInTheTexturesHoleGoesThroughOnlyWithTheOptionOn) {
  const std::filesystem::path dir = Scratch();
  const std::string ring = WriteRing(dir);
  for (const ClickCase& c : kClicks) {
    SCOPED_TRACE(c.name);
    SessionOptions options;
    options.outDir = (dir / c.name).string();
    options.textures["Faces"] = ring;
    std::ostringstream trace, err;
    Session session(options, trace, err);
    std::string error;
    ASSERT_TRUE(session.Start(error)) << error;

    QOBVidRect faces;
    bool found = false;
    for (const QOBVizPointerTarget& t : QOBVizPointer::Targets(session.Viewer())) {
      if (Session::WidgetName(t.control) == "Faces") {
        faces = t.rect;
        found = true;
      }
    }
    ASSERT_TRUE(found);
    ASSERT_FLOAT_EQ(faces.height, 34.0f);
    const float left = std::round(faces.x), top = std::round(faces.y);
    const QOBMathPoint2Df at = c.spot == Spot::Hole   ? QOBMathPoint2Df(left + 17, top + 17)
                               : c.spot == Spot::Ring ? QOBMathPoint2Df(left + 6, top + 6)
                                                      : QOBMathPoint2Df(left + 80, top + 17);
    const std::string text = std::string(c.option) + "\nclick " +
                             std::to_string(static_cast<int>(at.x)) + " " +
                             std::to_string(static_cast<int>(at.y)) + "\n";
    Scenario scenario;
    ScenarioError parseError;
    ASSERT_TRUE(ParseScenario(text, "o.scn", scenario, parseError)) << parseError.ToString();
    for (const Action& action : scenario.actions) ASSERT_TRUE(session.Apply(action, error));
    const std::string push = "HXNMrlSelectionUIBtnPushNotif from Faces";
    if (c.pushes) {
      EXPECT_THAT(trace.str(), HasSubstr(push));
    } else {
      EXPECT_THAT(trace.str(), Not(HasSubstr(push)));
    }
    session.Finish();
  }
}

// The mask follows the picture as drawn: 0 in the hole and 255 on the ring of the frame Paint
// scales, 0 in the padding around the icon, 255 on the label's area, at any pixel ratio.
TEST(DemoOpaqueHits, TheRenderersMaskReadsThePictureItDraws) {
  const std::filesystem::path dir = Scratch();
  SessionOptions options;
  options.outDir = (dir / "out").string();
  options.textures["Faces"] = WriteRing(dir);
  std::ostringstream trace, err;
  Session session(options, trace, err);
  std::string error;
  ASSERT_TRUE(session.Start(error)) << error;
  const QOBVidCtlButton* faces = nullptr;
  QOBVidRect rect;
  for (const QOBVizPointerTarget& t : QOBVizPointer::Targets(session.Viewer())) {
    if (Session::WidgetName(t.control) == "Faces") {
      faces = t.control;
      rect = t.rect;
    }
  }
  ASSERT_NE(faces, nullptr);
  const float x = std::round(rect.x), y = std::round(rect.y);
  const auto alpha = [&](float dx, float dy) {
    return static_cast<int>(session.GetRenderer().HitAlpha(*faces, faces->GetVisualState(), rect,
                                                           QOBMathPoint2Df(x + dx, y + dy)));
  };
  // Before any picture (at one device pixel a viewport pixel), then after pictures at two and
  // at one and a half: the mask follows the frame as the last one scaled it.
  for (const double ratio : {0.0, 2.0, 1.5}) {
    SCOPED_TRACE(ratio);
    if (ratio > 0.0)
      session.GetRenderer().Draw(session.Viewer(), session.CurrentModel(), {}, ratio);
    EXPECT_EQ(alpha(17, 17), 0);     // the hole
    EXPECT_EQ(alpha(5, 5), 255);     // the ring's corner
    EXPECT_EQ(alpha(1, 17), 0);      // the padding left of the icon
    EXPECT_EQ(alpha(31, 17), 255);   // right of the icon: the label's area
    EXPECT_EQ(alpha(130, 30), 255);  // the colour strip
  }
  session.Finish();
}

}  // namespace
}  // namespace hxdemo::test
