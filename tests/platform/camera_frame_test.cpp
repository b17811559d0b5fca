// Camera frame: the axes and focal length the viewer hands to hosts that project points
// themselves give the same pixels as Project, follow every camera and viewport change, and stay
// as they were when a camera is refused.
#include <gtest/gtest.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

double Dot(const QOBMathPoint& a, const QOBMathPoint& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

QOBMathPoint Minus(const QOBMathPoint& a, const QOBMathPoint& b) {
  return QOBMathPoint(a.x - b.x, a.y - b.y, a.z - b.z);
}

QOBMathPoint Cross(const QOBMathPoint& a, const QOBMathPoint& b) {
  return QOBMathPoint(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Where the frame puts `p`, by the formula its documentation gives; false behind the eye.
bool ProjectByFrame(const QOBVizViewer& viewer, const QOBMathPoint& p, double& x, double& y) {
  const QOBVizCameraFrame f = viewer.GetCameraFrame();
  const QOBMathPoint d = Minus(p, viewer.GetEye());
  const double depth = Dot(d, f.forward);
  if (!(depth > 0.0)) return false;
  x = viewer.GetViewportWidth() / 2.0 + f.focal * Dot(d, f.right) / depth;
  y = viewer.GetViewportHeight() / 2.0 - f.focal * Dot(d, f.up) / depth;
  return true;
}

// The frame's axes are unit, square to each other and right-handed (right x up = -forward, as
// x right, y up and depth away from the eye make), forward points at the target, up leans the
// way the camera's up does; and every sample point in front of the eye lands where Project puts
// it.
void ExpectFrameMatchesProjection(const QOBVizViewer& viewer, const std::string& label) {
  SCOPED_TRACE(label);
  const QOBVizCameraFrame f = viewer.GetCameraFrame();
  constexpr double kTight = 1e-12;
  EXPECT_NEAR(Dot(f.right, f.right), 1.0, kTight);
  EXPECT_NEAR(Dot(f.up, f.up), 1.0, kTight);
  EXPECT_NEAR(Dot(f.forward, f.forward), 1.0, kTight);
  EXPECT_NEAR(Dot(f.right, f.up), 0.0, kTight);
  EXPECT_NEAR(Dot(f.right, f.forward), 0.0, kTight);
  EXPECT_NEAR(Dot(f.up, f.forward), 0.0, kTight);
  const QOBMathPoint handed = Cross(f.right, f.up);
  EXPECT_NEAR(Dot(handed, f.forward), -1.0, kTight);
  const QOBMathPoint view = Minus(viewer.GetTarget(), viewer.GetEye());
  EXPECT_NEAR(Dot(view, f.forward), std::sqrt(Dot(view, view)), 1e-9 * std::sqrt(Dot(view, view)));
  EXPECT_GT(Dot(viewer.GetUp(), f.up), 0.0);
  const double expectedFocal = (viewer.GetViewportHeight() / 2.0) /
                               std::tan(viewer.GetFieldOfView() * std::acos(-1.0) / 360.0);
  EXPECT_NEAR(f.focal, expectedFocal, 1e-9 * expectedFocal);

  const QOBMathPoint& t = viewer.GetTarget();
  const std::vector<QOBMathPoint> samples = {
      t,
      QOBMathPoint(t.x + 40, t.y - 25, t.z + 10),
      QOBMathPoint(t.x - 300, t.y + 120, t.z - 80),
      QOBMathPoint(0, 0, 0),
      QOBMathPoint(55.5, -12.25, 200),
  };
  int compared = 0;
  for (const QOBMathPoint& p : samples) {
    QOBMathPoint2Df projected;
    double x = 0, y = 0;
    const bool byViewer = viewer.Project(p, projected);
    const bool byFrame = ProjectByFrame(viewer, p, x, y);
    if (!byViewer || !byFrame) continue;  // behind the eye for this camera
    ++compared;
    // Project answers in floats: within their rounding of the pixel.
    EXPECT_NEAR(projected.x, x, 1e-4 + 1e-6 * std::fabs(x)) << p.x << " " << p.y << " " << p.z;
    EXPECT_NEAR(projected.y, y, 1e-4 + 1e-6 * std::fabs(y)) << p.x << " " << p.y << " " << p.z;
  }
  EXPECT_GT(compared, 0) << "no sample point in front of the eye";
}

struct CameraCase {
  const char* name;
  QOBMathPoint eye, target, up;
  double fov;
  int width, height;
};

TEST(CameraFrame, MatchesProjectForEveryKindOfCamera) {
  const CameraCase cases[] = {
      {"the viewer's start camera", QOBMathPoint(0, 0, 1000), QOBMathPoint(0, 0, 0),
       QOBMathPoint(0, 1, 0), 45, 800, 600},
      {"the bracket's camera", QOBMathPoint(110, 95, 230), QOBMathPoint(0, 0, 0),
       QOBMathPoint(0, 1, 0), 45, 800, 600},
      {"up not square to the view, not unit", QOBMathPoint(-50, 400, 300), QOBMathPoint(10, -20, 5),
       QOBMathPoint(0.3, 7, -2), 60, 1024, 768},
      {"looking down, nearly along up", QOBMathPoint(0.001, 500, 0), QOBMathPoint(0, 0, 0),
       QOBMathPoint(0, 0, -1), 30, 640, 480},
      {"narrow field, tall viewport", QOBMathPoint(2000, -1500, 900), QOBMathPoint(5, 5, 5),
       QOBMathPoint(0, 0, 1), 5, 300, 1200},
      {"wide field, one pixel high", QOBMathPoint(3, 4, 5), QOBMathPoint(-1, 0, 2),
       QOBMathPoint(1, 1, 0), 170, 1920, 1},
  };
  for (const CameraCase& c : cases) {
    QOBVizViewer viewer(c.width, c.height);
    ASSERT_EQ(viewer.SetCamera(c.eye, c.target, c.up, c.fov), S_OK) << c.name;
    ExpectFrameMatchesProjection(viewer, c.name);
  }
}

TEST(CameraFrame, FollowsEveryCameraAndViewportChange) {
  struct Move {
    const char* name;
    std::function<HRESULT(QOBVizViewer&)> apply;
    bool keepsFrame;  // moves the eye only along or across the view: same axes, same focal
  };
  const Move moves[] = {
      {"orbit", [](QOBVizViewer& v) { return v.Orbit(35, -20); }, false},
      {"orbit towards the pole", [](QOBVizViewer& v) { return v.Orbit(-10, 95); }, false},
      {"pan", [](QOBVizViewer& v) { return v.Pan(120, -45); }, true},
      {"zoom", [](QOBVizViewer& v) { return v.Zoom(3.5); }, true},
      {"viewport", [](QOBVizViewer& v) { return v.SetViewportSize(333, 1111); }, false},
      {"camera",
       [](QOBVizViewer& v) {
         return v.SetCamera(QOBMathPoint(7, 8, 9), QOBMathPoint(1, 2, 3), QOBMathPoint(1, 0, 0),
                            80);
       },
       false},
  };
  QOBVizViewer viewer(800, 600);
  ASSERT_EQ(viewer.SetCamera(QOBMathPoint(110, 95, 230), QOBMathPoint(0, 0, 0),
                             QOBMathPoint(0, 1, 0), 45),
            S_OK);
  for (const Move& move : moves) {
    const QOBVizCameraFrame before = viewer.GetCameraFrame();
    ASSERT_EQ(move.apply(viewer), S_OK) << move.name;
    const QOBVizCameraFrame after = viewer.GetCameraFrame();
    // A pan or a zoom keeps the axes (up to rounding) and the focal length; every other move
    // turns the axes or scales the focal length.
    const double turn = 1.0 - Dot(after.right, before.right) + 1.0 - Dot(after.up, before.up);
    if (move.keepsFrame) {
      EXPECT_NEAR(turn, 0.0, 1e-12) << move.name;
      EXPECT_EQ(after.focal, before.focal) << move.name;
    } else {
      EXPECT_TRUE(turn > 1e-6 || std::fabs(after.focal / before.focal - 1.0) > 1e-6) << move.name;
    }
    ExpectFrameMatchesProjection(viewer, move.name);
  }
}

TEST(CameraFrame, StaysAsItWasWhenACameraIsRefused) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const CameraCase refused[] = {
      {"eye not finite", QOBMathPoint(kNaN, 0, 10), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0),
       45, 0, 0},
      {"eye on the target", QOBMathPoint(1, 2, 3), QOBMathPoint(1, 2, 3), QOBMathPoint(0, 1, 0), 45,
       0, 0},
      {"up along the view", QOBMathPoint(0, 10, 0), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 3, 0),
       45, 0, 0},
      {"field of view 180", QOBMathPoint(0, 0, 10), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0),
       180, 0, 0},
  };
  QOBVizViewer viewer(640, 480);
  ASSERT_EQ(
      viewer.SetCamera(QOBMathPoint(-30, 60, 90), QOBMathPoint(1, 1, 1), QOBMathPoint(0, 1, 0), 50),
      S_OK);
  const QOBVizCameraFrame kept = viewer.GetCameraFrame();
  for (const CameraCase& c : refused) {
    EXPECT_EQ(viewer.SetCamera(c.eye, c.target, c.up, c.fov), E_FAIL) << c.name;
    const QOBVizCameraFrame now = viewer.GetCameraFrame();
    EXPECT_EQ(now.focal, kept.focal) << c.name;
    for (const auto& [a, b] : {std::pair{now.right, kept.right}, std::pair{now.up, kept.up},
                               std::pair{now.forward, kept.forward}}) {
      EXPECT_EQ(a.x, b.x) << c.name;
      EXPECT_EQ(a.y, b.y) << c.name;
      EXPECT_EQ(a.z, b.z) << c.name;
    }
  }
  EXPECT_EQ(viewer.SetViewportSize(0, 480), E_FAIL);
  EXPECT_EQ(viewer.GetCameraFrame().focal, kept.focal);
}

}  // namespace
