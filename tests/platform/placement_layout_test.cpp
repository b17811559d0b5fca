// Viewer placement options on screen: decluttering, edge indicators and leader end points.
#include <gtest/gtest.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

QOBVidLay2DSyncToViewpointConstraints Anchored(float x, float y, float z, float cx = 0,
                                               float cy = 0, bool connection = false) {
  QOBVidLay2DSyncToViewpointConstraints c;
  c.SetAnchorPoint(QOBMathPointf(x, y, z));
  if (connection) c.SetConnectionPoint(QOBMathPoint2Df(cx, cy));
  return c;
}

bool Overlap(const QOBVidRect& a, const QOBVidRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool OnBorder(const QOBVidRect& r, const QOBMathPoint2Df& p) {
  const bool inX = p.x >= r.x && p.x <= r.x + r.width;
  const bool inY = p.y >= r.y && p.y <= r.y + r.height;
  return (inX && (p.y == r.y || p.y == r.y + r.height)) ||
         (inY && (p.x == r.x || p.x == r.x + r.width));
}

// One widget of a random layout: its constraints and size.
struct Spec {
  QOBVidLay2DSyncToViewpointConstraints constraints;
  float width, height;
};

// Anchors within `spread` model units of the origin across (three quarters of it upwards) and
// `deep` along the view; at spread 250 and depth 0 (a panel facing the camera) every wanted
// rectangle lies well inside the viewport.
std::vector<Spec> RandomLayout(int count, unsigned seed, float spread = 350.0f,
                               float deep = 200.0f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-spread, spread), depth(-deep, deep);
  std::uniform_real_distribution<float> width(16.0f, 90.0f), height(10.0f, 32.0f);
  std::uniform_real_distribution<float> offset(-30.0f, 30.0f);
  std::vector<Spec> out;
  for (int i = 0; i < count; ++i) {
    const float x = coordinate(random), y = coordinate(random) * 0.75f, z = depth(random);
    const bool connection = i % 3 == 0;
    const float cx = offset(random), cy = offset(random);
    out.push_back({Anchored(x, y, z, cx, cy, connection), width(random), height(random)});
  }
  return out;
}

// A viewer holding widgets made from specs, added in a given order.
class Layout {
 public:
  Layout(const std::vector<Spec>& specs, const std::vector<int>& order, bool declutterFirst,
         int width = 800, int height = 600) {
    viewer.SetViewportSize(width, height);
    if (declutterFirst) viewer.SetDeclutter(true);
    widgets.resize(specs.size());
    for (int i : order) {
      widgets[i] = std::make_unique<QOBVidModelWidget>(nullptr, ("W" + std::to_string(i)).c_str());
      widgets[i]->SetDimension(QOBMathPoint2Df(specs[i].width, specs[i].height));
      QOBVidAddWidgetSyncWithViewpoint(widgets[i].get(), specs[i].constraints, &viewer);
    }
    if (!declutterFirst) viewer.SetDeclutter(true);
  }
  std::vector<QOBVizPlacement> Placements() const {
    std::vector<QOBVizPlacement> out;
    for (const auto& w : widgets) out.push_back(viewer.GetPlacement(w.get()));
    return out;
  }
  QOBVizViewer viewer;
  std::vector<std::unique_ptr<QOBVidModelWidget>> widgets;
};

std::vector<int> Identity(std::size_t n) {
  std::vector<int> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  return order;
}

class DeclutterRandom : public ::testing::TestWithParam<int> {};

TEST_P(DeclutterRandom, NoOverlapLeadersOnBordersInsideWhereTheyFit) {
  const int n = GetParam();
  const std::vector<Spec> specs = RandomLayout(n, 1000u + static_cast<unsigned>(n));
  Layout layout(specs, Identity(specs.size()), false);
  const std::vector<QOBVizPlacement> p = layout.Placements();
  int drawn = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i].look != QOBVizLookNormal) continue;
    ++drawn;
    EXPECT_EQ(p[i].rect.width, specs[i].width);
    EXPECT_EQ(p[i].rect.height, specs[i].height);
    // Shifted inside the viewport and its band across; pushed down at most, never up.
    const float band = layout.viewer.GetPlacementBand();
    EXPECT_GE(p[i].rect.x, -band);
    EXPECT_LE(p[i].rect.x + p[i].rect.width, 800.0f + band);
    EXPECT_GE(p[i].rect.y, -band);
    ASSERT_TRUE(p[i].hasLeader);
    EXPECT_EQ(p[i].leaderAnchor.x, p[i].anchorOnScreen.x);
    EXPECT_EQ(p[i].leaderAnchor.y, p[i].anchorOnScreen.y);
    EXPECT_TRUE(OnBorder(p[i].rect, p[i].leaderBorder)) << "widget " << i;
    for (int j = 0; j < i; ++j) {
      if (p[j].look == QOBVizLookNormal) {
        EXPECT_FALSE(Overlap(p[i].rect, p[j].rect)) << "widgets " << j << " and " << i;
      }
    }
  }
  EXPECT_GT(drawn, n / 2);  // the layout is mostly on screen, so the checks above bite
}

TEST_P(DeclutterRandom, TheResultDoesNotDependOnTheOrderOfCalls) {
  const int n = GetParam();
  const std::vector<Spec> specs = RandomLayout(n, 2000u + static_cast<unsigned>(n));
  std::vector<int> shuffled = Identity(specs.size());
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::vector<int> reversed(shuffled.rbegin(), shuffled.rend());
  // Widgets synchronised in three orders, decluttering switched on before or after, then the
  // same camera path.
  Layout first(specs, Identity(specs.size()), false);
  Layout second(specs, shuffled, true);
  Layout third(specs, reversed, false);
  for (Layout* layout : {&first, &second, &third}) {
    layout->viewer.Orbit(6, 3);
    layout->viewer.Orbit(4, 2);
  }
  // Switching decluttering off and on starts afresh: the same as switching it on only now.
  Layout fourth(specs, shuffled, true), fresh(specs, reversed, true);
  fresh.viewer.SetDeclutter(false);
  for (Layout* layout : {&fourth, &fresh}) layout->viewer.Orbit(10, 5);
  fourth.viewer.SetDeclutter(false);
  fourth.viewer.SetDeclutter(true);
  fresh.viewer.SetDeclutter(true);
  const std::vector<QOBVizPlacement> a = first.Placements(), b = second.Placements(),
                                     c = third.Placements(), d = fourth.Placements(),
                                     e = fresh.Placements();
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].look, b[i].look);
    EXPECT_EQ(a[i].rect.x, b[i].rect.x);
    EXPECT_EQ(a[i].rect.y, b[i].rect.y);
    EXPECT_EQ(a[i].rect.x, c[i].rect.x);
    EXPECT_EQ(a[i].rect.y, c[i].rect.y);
    EXPECT_EQ(d[i].rect.x, e[i].rect.x);
    EXPECT_EQ(d[i].rect.y, e[i].rect.y);
  }
}

// A panel facing the camera: a pan moves every anchor alike. Sideways, every widget moves with
// its anchor; downwards too, except where a column is held up by the bottom edge, which gives
// way by at most the pan. Panning back restores the layout.
TEST_P(DeclutterRandom, APanOfOnePixelMovesAPanelsWidgetsWithTheirAnchorsAndBackAgain) {
  const int n = GetParam();
  const std::vector<Spec> specs = RandomLayout(n, 3000u + static_cast<unsigned>(n), 250.0f, 0.0f);
  Layout layout(specs, Identity(specs.size()), false);
  const std::vector<QOBVizPlacement> before = layout.Placements();
  int withTheAnchor = 0;
  for (const auto& [dx, dy] : {std::pair{1.0, 0.0}, std::pair{0.0, -1.0}}) {
    ASSERT_EQ(layout.viewer.Pan(dx, dy), S_OK);
    const std::vector<QOBVizPlacement> after = layout.Placements();
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(before[i].look, QOBVizLookNormal);
      ASSERT_EQ(after[i].look, QOBVizLookNormal);
      const float ax = after[i].anchorOnScreen.x - before[i].anchorOnScreen.x;
      const float ay = after[i].anchorOnScreen.y - before[i].anchorOnScreen.y;
      EXPECT_NEAR(std::hypot(ax, ay), 1.0, 1e-3);
      EXPECT_NEAR(after[i].rect.x - before[i].rect.x, ax, 1e-3);
      const float moved = after[i].rect.y - before[i].rect.y;
      if (dy == 0.0) {
        EXPECT_NEAR(moved, ay, 1e-3);
      }
      EXPECT_GE(moved, std::min(0.0f, ay) - 1e-3f);
      EXPECT_LE(moved, std::max(0.0f, ay) + 1e-3f);
      withTheAnchor += std::abs(moved - ay) < 1e-3f;
    }
    ASSERT_EQ(layout.viewer.Pan(-dx, -dy), S_OK);
    const std::vector<QOBVizPlacement> back = layout.Placements();
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(back[i].rect.x, before[i].rect.x, 1e-3) << i;
      EXPECT_NEAR(back[i].rect.y, before[i].rect.y, 1e-3) << i;
    }
  }
  EXPECT_GE(withTheAnchor, n);  // every one sideways
}

// Small camera moves over a layout that leaves room between its columns: anchors across a
// 1920 x 1080 view, widgets of 20-44 x 10-16 pixels (a seventh of the view at 1,000). Each step
// moves every anchor by at most `most` pixels; a widget that is on screen before and after moves
// at most 1.5 times that plus 3 pixels (a shoulder turns a slide beside a neighbour into twice
// that much height), and no two widgets sharing a column swap places in it. At 1,000 widgets,
// chains of pushed widgets can still move further: at most 1 in 500 may.
TEST_P(DeclutterRandom, SmallCameraMovesMoveNoWidgetFarAndKeepTheStackingOrder) {
  const int n = GetParam();
  std::mt19937 random(4000u + static_cast<unsigned>(n));
  std::uniform_real_distribution<float> across(-700.0f, 700.0f), up(-380.0f, 380.0f),
      depth(-150.0f, 150.0f), width(20.0f, 44.0f), height(10.0f, 16.0f);
  std::vector<Spec> specs;
  for (int i = 0; i < n; ++i) {
    const float x = across(random), y = up(random), z = depth(random);
    specs.push_back({Anchored(x, y, z), width(random), height(random)});
  }
  Layout layout(specs, Identity(specs.size()), false, 1920, 1080);
  const std::function<HRESULT()> steps[] = {
      [&] { return layout.viewer.Pan(1, 0); },   [&] { return layout.viewer.Pan(0, -1); },
      [&] { return layout.viewer.Orbit(1, 0); }, [&] { return layout.viewer.Orbit(0, 1); },
      [&] { return layout.viewer.Orbit(1, 0); }, [&] { return layout.viewer.Orbit(-1, -1); },
      [&] { return layout.viewer.Pan(-1, 1); },  [&] { return layout.viewer.Orbit(1, 0); }};
  auto onScreen = [](const QOBVizPlacement& p) {
    return p.look == QOBVizLookNormal && p.rect.x >= 0 && p.rect.y >= 0 &&
           p.rect.x + p.rect.width <= 1920 && p.rect.y + p.rect.height <= 1080;
  };
  auto sharesColumn = [](const QOBVidRect& a, const QOBVidRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width;
  };
  std::vector<QOBVizPlacement> before = layout.Placements();
  int compared = 0, far = 0;
  for (std::size_t step = 0; step < std::size(steps); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(steps[step](), S_OK);
    const std::vector<QOBVizPlacement> after = layout.Placements();
    double most = 0.0;
    for (int i = 0; i < n; ++i) {
      most = std::max<double>(most,
                              std::hypot(after[i].anchorOnScreen.x - before[i].anchorOnScreen.x,
                                         after[i].anchorOnScreen.y - before[i].anchorOnScreen.y));
    }
    for (int i = 0; i < n; ++i) {
      if (!onScreen(before[i]) || !onScreen(after[i])) continue;
      ++compared;
      const double moved =
          std::hypot(after[i].rect.x - before[i].rect.x, after[i].rect.y - before[i].rect.y);
      if (moved > 1.5 * most + 3.0) {
        ++far;
        if (n < 1000) ADD_FAILURE() << "widget " << i << " moved " << moved << " for " << most;
      }
      for (int j = 0; j < i; ++j) {
        if (!onScreen(before[j]) || !onScreen(after[j]) ||
            !sharesColumn(before[i].rect, before[j].rect) ||
            !sharesColumn(after[i].rect, after[j].rect))
          continue;
        EXPECT_EQ(before[i].rect.y < before[j].rect.y, after[i].rect.y < after[j].rect.y)
            << "widgets " << j << " and " << i;
      }
    }
    before = after;
  }
  EXPECT_GT(compared, static_cast<int>(std::size(steps)) * n * 3 / 4);  // mostly on screen
  EXPECT_LE(far, n < 1000 ? 0 : compared / 500) << far << " of " << compared << " moved far";
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeclutterRandom, ::testing::Values(10, 100, 400, 1000));

TEST(Declutter, OffKeepsTodaysRectanglesAndOnMovesOnlyWhatOverlaps) {
  QOBVizViewer viewer;
  QOBVidModelWidget a(nullptr, "A"), b(nullptr, "B"), c(nullptr, "C");
  for (QOBVidModelWidget* w : {&a, &b, &c}) w->SetDimension(QOBMathPoint2Df(40, 20));
  // A and B want the same place at the centre; C is far from both.
  QOBVidAddWidgetSyncWithViewpoint(&a, Anchored(0, 0, 0), &viewer);
  QOBVidAddWidgetSyncWithViewpoint(&b, Anchored(0, 0, 0), &viewer);
  QOBVidAddWidgetSyncWithViewpoint(&c, Anchored(-200, 100, 0), &viewer);
  const QOBVizPlacement before = viewer.GetPlacement(&c);
  EXPECT_EQ(viewer.GetPlacement(&b).rect.y, 300.0f);
  EXPECT_EQ(viewer.SetDeclutter(true), S_OK);
  EXPECT_EQ(viewer.SetDeclutter(true), S_FALSE);
  const QOBVizPlacement pa = viewer.GetPlacement(&a), pb = viewer.GetPlacement(&b),
                        pc = viewer.GetPlacement(&c);
  EXPECT_EQ(pa.rect.x, 400.0f);
  EXPECT_EQ(pa.rect.y, 300.0f);
  EXPECT_EQ(pb.rect.x, 400.0f);
  EXPECT_EQ(pb.rect.y, 320.0f);  // below A, which was synchronised first
  EXPECT_EQ(pb.leaderBorder.x, 400.0f);
  EXPECT_EQ(pb.leaderBorder.y, 320.0f);  // the top-left corner, nearest the anchor
  EXPECT_EQ(pc.rect.x, before.rect.x);
  EXPECT_EQ(pc.rect.y, before.rect.y);
  EXPECT_EQ(pb.status, QOBVizPlaced);

  // Removing A leaves B where it is: nothing forces it to move. A new widget is laid out at the
  // next read, and takes the room A left.
  QOBVidRemoveWidgetSyncWithViewpoint(&a, {}, &viewer);
  EXPECT_EQ(viewer.GetPlacement(&b).rect.y, 320.0f);
  QOBVidAddWidgetSyncWithViewpoint(&a, Anchored(0, 0, 0), &viewer);
  EXPECT_EQ(viewer.GetPlacement(&a).rect.y, 300.0f);
  EXPECT_EQ(viewer.GetPlacement(&b).rect.y, 320.0f);
  // Switched off and on again, the layout starts afresh: B, synchronised first now, on top.
  EXPECT_EQ(viewer.SetDeclutter(false), S_OK);
  EXPECT_EQ(viewer.GetPlacement(&a).rect.y, 300.0f);
  EXPECT_EQ(viewer.GetPlacement(&b).rect.y, 300.0f);
  viewer.SetDeclutter(true);
  EXPECT_EQ(viewer.GetPlacement(&b).rect.y, 300.0f);
  EXPECT_EQ(viewer.GetPlacement(&a).rect.y, 320.0f);
  viewer.SetDeclutter(false);

  // Switched off right after an addition, before any read: nothing is laid out.
  viewer.SetDeclutter(true);
  QOBVidRemoveWidgetSyncWithViewpoint(&a, {}, &viewer);
  QOBVidAddWidgetSyncWithViewpoint(&a, Anchored(0, 0, 0), &viewer);
  viewer.SetDeclutter(false);
  EXPECT_EQ(viewer.GetPlacement(&b).rect.y, 300.0f);
  EXPECT_EQ(viewer.GetPlacement(&a).rect.y, 300.0f);
}

TEST(Declutter, AWidgetNearTheEdgeIsShiftedInside) {
  QOBVizViewer viewer;
  viewer.SetPlacementBand(0);  // inside the viewport itself
  QOBVidModelWidget w(nullptr, "W");
  w.SetDimension(QOBMathPoint2Df(100, 50));
  // Its anchor projects at the bottom right: the wanted rectangle would stick out.
  QOBMathPoint2Df at;
  ASSERT_TRUE(viewer.Project(QOBMathPoint(450, -350, 0), at));
  QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(450, -350, 0), &viewer);
  ASSERT_GT(viewer.GetPlacement(&w).rect.x + 100, 800.0f);
  ASSERT_GT(viewer.GetPlacement(&w).rect.y + 50, 600.0f);
  ASSERT_LT(at.y - 550.0f, 800.0f - at.x);  // the anchor ends nearer the top edge
  viewer.SetDeclutter(true);
  const QOBVizPlacement p = viewer.GetPlacement(&w);
  EXPECT_EQ(p.rect.x, 700.0f);
  EXPECT_EQ(p.rect.y, 550.0f);
  EXPECT_EQ(p.leaderBorder.x, at.x);  // the anchor lies inside, nearest the top edge
  EXPECT_EQ(p.leaderBorder.y, 550.0f);
  // With a band, the wanted rectangle fits within it and stays where its anchor puts it.
  ASSERT_EQ(viewer.SetPlacementBand(100), S_OK);
  EXPECT_EQ(viewer.GetPlacement(&w).rect.x, at.x);
  EXPECT_EQ(viewer.GetPlacement(&w).rect.y, at.y);
}

// --- leaders -------------------------------------------------------------------------------

TEST(Leader, EndsAtTheAnchorAndTheNearestBorderPoint) {
  struct Case {
    const char* name;
    float cx, cy;  // connection point: the rectangle's corner from the anchor
    float bx, by;  // expected border point, relative to the anchor's projection
  };
  // A 40 x 20 widget.
  const Case cases[] = {
      {"no offset: the corner is on the anchor", 0, 0, 0, 0},
      {"right of the anchor", 10, -10, 10, 0},
      {"below and right", 10, 10, 10, 10},
      {"above", -20, -40, 0, -20},
      {"left", -60, -10, -20, 0},
      {"anchor inside, nearest the left edge", -5, -10, -5, 0},
      {"anchor inside, nearest the bottom edge", -20, -18, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QOBVizViewer viewer;
    QOBVidModelWidget w(nullptr, "W");
    w.SetDimension(QOBMathPoint2Df(40, 20));
    QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(0, 0, 0, c.cx, c.cy, true), &viewer);
    const QOBVizPlacement p = viewer.GetPlacement(&w);
    ASSERT_TRUE(p.hasLeader);
    EXPECT_EQ(p.leaderAnchor.x, 400.0f);
    EXPECT_EQ(p.leaderAnchor.y, 300.0f);
    EXPECT_FLOAT_EQ(p.leaderBorder.x, 400.0f + c.bx);
    EXPECT_FLOAT_EQ(p.leaderBorder.y, 300.0f + c.by);
  }
}

// --- edge indicators -----------------------------------------------------------------------

TEST(Indicators, ClampToTheEdgeInTheAnchorsDirection) {
  struct Case {
    const char* name;
    QOBMathPoint anchor;
    float x, y;        // expected rectangle corner (40 x 20 widget, 800 x 600, inset 16)
    float tipX, tipY;  // expected arrow tip
    QOBVizPlacementStatus status;
  };
  const Case cases[] = {
      {"right edge", QOBMathPoint(5000, 0, 0), 744, 290, 800, 300, QOBVizOffViewport},
      {"left edge", QOBMathPoint(-5000, 0, 0), 16, 290, 0, 300, QOBVizOffViewport},
      {"top edge", QOBMathPoint(0, 5000, 0), 380, 16, 400, 0, QOBVizOffViewport},
      {"bottom edge", QOBMathPoint(0, -5000, 0), 380, 564, 400, 600, QOBVizOffViewport},
      // Along the viewport's diagonal: the tip is the corner; the rectangle stops at the side
      // edge first (the box of its centres is 728 x 548, wider than the diagonal's 4:3).
      {"bottom-right corner", QOBMathPoint(4000, -3000, 0), 744, 563, 800, 600, QOBVizOffViewport},
      {"top-left corner", QOBMathPoint(-4000, 3000, 0), 16, 17, 0, 0, QOBVizOffViewport},
      // Behind the eye, up and to the right: shown up and to the right (the camera's plane).
      {"behind the camera, right", QOBMathPoint(300, 0, 2000), 744, 290, 800, 300,
       QOBVizBehindCamera},
      {"behind the camera, above", QOBMathPoint(0, 300, 2000), 380, 16, 400, 0, QOBVizBehindCamera},
      {"exactly behind the eye: down", QOBMathPoint(0, 0, 2000), 380, 564, 400, 600,
       QOBVizBehindCamera},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QOBVizViewer viewer;
    QOBVidModelWidget w(nullptr, "W");
    w.SetDimension(QOBMathPoint2Df(40, 20));
    QOBVidAddWidgetSyncWithViewpoint(
        &w,
        Anchored(static_cast<float>(c.anchor.x), static_cast<float>(c.anchor.y),
                 static_cast<float>(c.anchor.z)),
        &viewer);
    EXPECT_EQ(viewer.GetPlacement(&w).look, QOBVizLookHidden);  // off: not drawn, as before
    EXPECT_FALSE(viewer.GetPlacement(&w).hittable);
    ASSERT_EQ(viewer.SetIndicatorMode(QOBVizIndicatorsInert), S_OK);
    QOBVizPlacement p = viewer.GetPlacement(&w);
    EXPECT_EQ(p.status, c.status);  // still where the anchor really is
    EXPECT_EQ(p.look, QOBVizLookIndicator);
    EXPECT_FALSE(p.hittable);
    EXPECT_FALSE(p.hasLeader);
    EXPECT_NEAR(p.rect.x, c.x, 1e-3);
    EXPECT_NEAR(p.rect.y, c.y, 1e-3);
    EXPECT_EQ(p.rect.width, 40.0f);
    EXPECT_NEAR(p.arrowTip.x, c.tipX, 1e-3);
    EXPECT_NEAR(p.arrowTip.y, c.tipY, 1e-3);
    EXPECT_NEAR(std::hypot(p.arrowDirection.x, p.arrowDirection.y), 1.0, 1e-6);
    ASSERT_EQ(viewer.SetIndicatorMode(QOBVizIndicatorsHittable), S_OK);
    EXPECT_TRUE(viewer.GetPlacement(&w).hittable);
  }
}

TEST(Indicators, RefuseUnknownModesAndLeavePlacedWidgetsAlone) {
  QOBVizViewer viewer;
  QOBVidModelWidget w(nullptr, "W"), gone(nullptr, "Gone");
  w.SetDimension(QOBMathPoint2Df(40, 20));
  QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(0, 0, 0), &viewer);
  QOBVidAddWidgetSyncWithViewpoint(&gone, Anchored(std::nanf(""), 0, 0), &viewer);
  EXPECT_EQ(viewer.SetIndicatorMode(static_cast<QOBVizIndicatorMode>(3)), E_FAIL);
  EXPECT_EQ(viewer.SetIndicatorMode(static_cast<QOBVizIndicatorMode>(-1)), E_FAIL);
  EXPECT_EQ(viewer.GetIndicatorMode(), QOBVizIndicatorsOff);
  EXPECT_EQ(viewer.SetIndicatorMode(QOBVizIndicatorsHittable), S_OK);
  EXPECT_EQ(viewer.SetIndicatorMode(QOBVizIndicatorsHittable), S_FALSE);
  EXPECT_EQ(viewer.GetPlacement(&w).look, QOBVizLookNormal);
  EXPECT_EQ(viewer.GetPlacement(&w).rect.x, 400.0f);
  EXPECT_EQ(viewer.GetPlacement(&gone).status, QOBVizNotFinite);
  EXPECT_EQ(viewer.GetPlacement(&gone).look, QOBVizLookHidden);  // no direction to point in
}

// Anchors off the left edge at nearly one height, off the top-left corner, and a widget placed
// by the left edge where their indicators want to be.
TEST(Indicators, DeclutteringMovesThemApartWithTheirArrowsBeside) {
  QOBVizViewer viewer;
  viewer.SetPlacementBand(0);  // every rectangle inside the viewport
  std::vector<std::unique_ptr<QOBVidModelWidget>> widgets;
  auto add = [&](float x, float y) {
    widgets.push_back(std::make_unique<QOBVidModelWidget>(nullptr, "W"));
    widgets.back()->SetDimension(QOBMathPoint2Df(40, 20));
    QOBVidAddWidgetSyncWithViewpoint(widgets.back().get(), Anchored(x, y, 0), &viewer);
  };
  for (int i = 0; i < 5; ++i) add(-5000, static_cast<float>(8 * i));
  for (int i = 0; i < 3; ++i) add(-4000, 3000.0f + static_cast<float>(40 * i));
  QOBMathPoint2Df at;
  ASSERT_TRUE(viewer.Project(QOBMathPoint(-525, 0, 0), at));
  ASSERT_LT(at.x, 40.0f);  // the placed widget covers the left-edge indicators' place
  add(-525, 0);
  viewer.SetIndicatorMode(QOBVizIndicatorsInert);

  const auto off = [&] {
    std::vector<QOBVizPlacement> out;
    for (const auto& w : widgets) out.push_back(viewer.GetPlacement(w.get()));
    return out;
  }();
  ASSERT_TRUE(Overlap(off[0].rect, off[1].rect));  // not decluttered: they overlap
  ASSERT_TRUE(Overlap(off[0].rect, off[8].rect));
  ASSERT_TRUE(Overlap(off[5].rect, off[6].rect));

  viewer.SetDeclutter(true);
  std::vector<QOBVizPlacement> p;
  for (const auto& w : widgets) p.push_back(viewer.GetPlacement(w.get()));
  for (std::size_t i = 0; i < p.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p[i].look, i < 8 ? QOBVizLookIndicator : QOBVizLookNormal);
    EXPECT_EQ(p[i].status, i < 8 ? QOBVizOffViewport : QOBVizPlaced);
    EXPECT_GE(p[i].rect.x, 0.0f);
    EXPECT_GE(p[i].rect.y, 0.0f);
    EXPECT_LE(p[i].rect.x + p[i].rect.width, 800.0f);
    EXPECT_LE(p[i].rect.y + p[i].rect.height, 600.0f);
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(Overlap(p[i].rect, p[j].rect)) << "with " << j;
    }
    if (i >= 8) continue;
    // The direction stays the anchor's; the tip is on the border, beside the rectangle.
    EXPECT_EQ(p[i].arrowDirection.x, off[i].arrowDirection.x);
    EXPECT_EQ(p[i].arrowDirection.y, off[i].arrowDirection.y);
    const QOBMathPoint2Df& tip = p[i].arrowTip;
    EXPECT_TRUE(tip.x == 0.0f || tip.y == 0.0f) << tip.x << ", " << tip.y;
    if (i < 5) {
      EXPECT_EQ(tip.x, 0.0f);
      EXPECT_GE(tip.y, p[i].rect.y);
      EXPECT_LE(tip.y, p[i].rect.y + p[i].rect.height);
    }
  }
  // Switched off again, each indicator is back on its line from the centre.
  viewer.SetDeclutter(false);
  for (std::size_t i = 0; i < 8; ++i) {
    const QOBVizPlacement back = viewer.GetPlacement(widgets[i].get());
    EXPECT_EQ(back.rect.x, off[i].rect.x);
    EXPECT_EQ(back.rect.y, off[i].rect.y);
    EXPECT_EQ(back.arrowTip.x, off[i].arrowTip.x);
    EXPECT_EQ(back.arrowTip.y, off[i].arrowTip.y);
  }
}

TEST(Indicators, AWidgetLargerThanTheViewportIsCentredAcross) {
  QOBVizViewer viewer(200, 100);
  QOBVidModelWidget w(nullptr, "W");
  w.SetDimension(QOBMathPoint2Df(300, 20));
  QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(0, -5000, 0), &viewer);
  viewer.SetIndicatorMode(QOBVizIndicatorsInert);
  const QOBVizPlacement p = viewer.GetPlacement(&w);
  EXPECT_FLOAT_EQ(p.rect.x, -50.0f);
  EXPECT_FLOAT_EQ(p.rect.y, 100.0f - 16.0f - 20.0f);
}

}  // namespace
