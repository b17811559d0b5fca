// Math: points, distances, finiteness, and the tolerance with its faulty-threshold reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/math/QOBTolerance.h>
#include <platform/object/QOBCallJournal.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// A NaN compares unequal to everything, itself included, so EXPECT_EQ can't check one:
// expectations that may be NaN go through Same() or std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

// SetHandler takes a plain function pointer, so Handle can't carry state and records here instead;
// SetUp empties the list before each test.
std::vector<double> g_handled;
void Handle(double threshold) { g_handled.push_back(threshold); }
// Does nothing: its use is to have an address different from Handle's, so that a test can tell
// which handler SetHandler gives back.
void OtherHandler(double) {}

// The handler, the report count and the standard threshold are shared by the whole process, so
// each test starts from zero reports and puts the defaults back when it ends.
class ToleranceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QOBToleranceError::ResetCount();
    g_handled.clear();
  }
  // Runs even when an ASSERT has left the test early. It is also what stops the journal, which the
  // faulty-threshold test starts and never stops itself.
  void TearDown() override {
    QOBCallJournal::Stop();
    QOBToleranceError::SetHandler(nullptr);
    QOBTolerance::SetStandardDistanceThreshold(QOBStandardDistanceThreshold);
    QOBToleranceError::ResetCount();
  }
};

/// Same value, NaN included.
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST_F(ToleranceTest, StandardThresholdIsAMicrometreAndValid) {
  const QOBTolerance standard;
  EXPECT_EQ(QOBTolerance::GetStandardDistanceThreshold(), 1e-3);
  EXPECT_TRUE(standard.IsValid());
  EXPECT_EQ(standard.GetDistanceThreshold(), 1e-3);
  EXPECT_EQ(QOBToleranceError::GetReportCount(), 0u);
}

// A tolerance takes its threshold when it is built: `before` keeps 1e-3 although the standard has
// moved to 0.25 by the time it is read.
TEST_F(ToleranceTest, ConfiguredStandardReachesNewTolerancesOnly) {
  const QOBTolerance before;
  QOBTolerance::SetStandardDistanceThreshold(0.25);
  const QOBTolerance after;
  EXPECT_EQ(before.GetDistanceThreshold(), 1e-3);
  EXPECT_EQ(after.GetDistanceThreshold(), 0.25);
  EXPECT_EQ(QOBTolerance(7.5).GetDistanceThreshold(), 7.5);
}

// WithParamInterface adds only the parameter; TestWithParam would bring a second ::testing::Test
// base beside the one from ToleranceTest.
class FaultyThresholdTest : public ToleranceTest, public ::testing::WithParamInterface<double> {};

TEST_P(FaultyThresholdTest, IsReportedFirstAndStillReturned) {
  const double faulty = GetParam();
  QOBToleranceError::SetHandler(&Handle);
  for (bool throughStandard : {false, true}) {
    SCOPED_TRACE(throughStandard ? "standard" : "explicit");
    QOBToleranceError::ResetCount();
    g_handled.clear();
    if (throughStandard) QOBTolerance::SetStandardDistanceThreshold(faulty);
    const QOBTolerance tolerance = throughStandard ? QOBTolerance() : QOBTolerance(faulty);
    EXPECT_FALSE(tolerance.IsValid());
    // Started just before the read, so that the journal holds that read alone. The second pass
    // starts it again without a stop, so finding exactly two entries there also needs Start to
    // drop the earlier ones.
    QOBCallJournal::Start();
    EXPECT_TRUE(Same(tolerance.GetDistanceThreshold(), faulty));
    EXPECT_THAT(QOBCallJournal::Entries(), ElementsAre("QOBTolerance::GetDistanceThreshold",
                                                       StartsWith("QOBToleranceError::Report")));
    // Counted since the reset at the top of the loop: setting a faulty standard, building the
    // tolerance and asking IsValid add nothing, only the read does.
    EXPECT_EQ(QOBToleranceError::GetReportCount(), 1u);
    EXPECT_TRUE(Same(QOBToleranceError::GetLastReportedThreshold(), faulty));
    // ASSERT rather than EXPECT, since the next line indexes the first element and must not run on
    // an empty list.
    ASSERT_EQ(g_handled.size(), 1u);
    EXPECT_TRUE(Same(g_handled[0], faulty));
    // Each read reports again.
    tolerance.GetDistanceThreshold();
    EXPECT_EQ(QOBToleranceError::GetReportCount(), 2u);
  }
}

// A threshold must be finite and strictly above zero: -1e-300 fails however close to zero it is,
// and +infinity fails although it is positive.
INSTANTIATE_TEST_SUITE_P(Values, FaultyThresholdTest,
                         ::testing::Values(0.0, -0.0, -1.0, -1e-300, kNaN, kInf, -kInf));

TEST_F(ToleranceTest, ValidThresholdsAreNotReported) {
  QOBToleranceError::SetHandler(&Handle);
  // There is no smallest accepted value: 4.9e-324 is the smallest positive double. 1e-300 and
  // 1e300 would become 0 and infinity in a float, so they also show that the threshold stays a
  // double.
  for (double valid : {1e-3, 1e-300, 4.9e-324, 5.0, 1e300}) {
    SCOPED_TRACE(valid);
    const QOBTolerance tolerance(valid);
    EXPECT_TRUE(tolerance.IsValid());
    EXPECT_EQ(tolerance.GetDistanceThreshold(), valid);
  }
  EXPECT_EQ(QOBToleranceError::GetReportCount(), 0u);
  EXPECT_TRUE(g_handled.empty());
}

TEST_F(ToleranceTest, HandlerIsReplacedAndRemovedAndReportsAreCountedWithoutOne) {
  // SetHandler returns the handler it replaces, null when there was none.
  EXPECT_EQ(QOBToleranceError::SetHandler(&Handle), nullptr);
  EXPECT_EQ(QOBToleranceError::SetHandler(&OtherHandler), &Handle);
  EXPECT_EQ(QOBToleranceError::SetHandler(nullptr), &OtherHandler);
  QOBToleranceError::Report(-2.0);
  EXPECT_EQ(QOBToleranceError::GetReportCount(), 1u);
  EXPECT_EQ(QOBToleranceError::GetLastReportedThreshold(), -2.0);
  EXPECT_TRUE(g_handled.empty());
  QOBToleranceError::ResetCount();
  EXPECT_EQ(QOBToleranceError::GetReportCount(), 0u);
}

// --- points --------------------------------------------------------------------------------

struct DistanceCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  QOBMathPoint a, b;
  double distance;  // NaN: expected NaN
};

class DistanceTest : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(DistanceTest, DistanceIsEuclideanAndNaNWhenACoordinateIsNaN) {
  const DistanceCase& c = GetParam();
  EXPECT_TRUE(Same(c.a.DistanceTo(c.b), c.distance)) << c.a.DistanceTo(c.b);
  EXPECT_TRUE(Same(c.b.DistanceTo(c.a), c.distance));
  // The 2-D points follow the same rules on (x, y) when z plays no part.
  if (c.a.z == 0.0 && c.b.z == 0.0) {
    // Rows with a z other than zero don't get here; NaNZ is among them, as NaN == 0.0 is false.
    const QOBMathPoint2Df a(static_cast<float>(c.a.x), static_cast<float>(c.a.y));
    const QOBMathPoint2Df b(static_cast<float>(c.b.x), static_cast<float>(c.b.y));
    EXPECT_TRUE(Same(a.DistanceTo(b), static_cast<float>(c.distance))) << a.DistanceTo(b);
  }
}

// Same() compares exactly, so the finite rows have whole roots: Space differs by (2, 3, 6), and 4
// + 9 + 36 = 49 gives 7. Two equal infinities give NaN because their difference is infinity minus
// infinity.
INSTANTIATE_TEST_SUITE_P(
    Points, DistanceTest,
    ::testing::Values(DistanceCase{"Same", {1, 2, 3}, {1, 2, 3}, 0.0},
                      DistanceCase{"ThreeFourFive", {0, 0, 0}, {3, 4, 0}, 5.0},
                      DistanceCase{"Space", {1, 1, 1}, {3, 4, 7}, 7.0},
                      DistanceCase{"NaNX", {kNaN, 0, 0}, {0, 0, 0}, kNaN},
                      DistanceCase{"NaNYOnTheOther", {0, 0, 0}, {0, kNaN, 0}, kNaN},
                      DistanceCase{"NaNZ", {0, 0, kNaN}, {0, 0, 1}, kNaN},
                      DistanceCase{"InfiniteIsInfinitelyFar", {kInf, 0, 0}, {0, 0, 0}, kInf},
                      DistanceCase{"BothInfiniteIsNaN", {kInf, 0, 0}, {kInf, 0, 0}, kNaN}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MathPoint, FinitenessLooksAtEveryCoordinate) {
  struct Case {
    double x, y, z;
    bool finite, finiteAsFloat, finiteIn2D;  // 2-D: (x, y) as floats
  };
  // 1e308 is finite as a double but beyond the largest float, about 3.4e38, so only its first flag
  // is true; 1e30 fits both. With -infinity in z alone, the 2-D point stays finite because it has
  // no z.
  const Case cases[] = {
      {0, 0, 0, true, true, true},
      {1e308, -1e308, 5, true, false, false},
      {1e30, 0, -1e30, true, true, true},
      {kNaN, 0, 0, false, false, false},
      {0, kInf, 0, false, false, false},
      {0, 0, -kInf, false, false, true},
      {kNaN, kNaN, kNaN, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z));
    EXPECT_EQ(QOBMathPoint(c.x, c.y, c.z).IsFinite(), c.finite);
    EXPECT_EQ(QOBMathPointf(QOBMathPoint(c.x, c.y, c.z)).IsFinite(), c.finiteAsFloat);
    EXPECT_EQ(QOBMathPoint2Df(static_cast<float>(c.x), static_cast<float>(c.y)).IsFinite(),
              c.finiteIn2D);
  }
  // Two cases no row has: NaN in y alone and +infinity in z alone, given directly as floats.
  EXPECT_FALSE(QOBMathPoint2Df(0, kNaNf).IsFinite());
  EXPECT_FALSE(QOBMathPointf(0, 0, kInff).IsFinite());
}

TEST(MathPoint, ConversionToFloatRoundsAndOverflowsToInfinity) {
  // 0.1 has no exact binary form and rounds to the nearest float, -2.25 is exact in both types,
  // and 1e300 is too large for a float.
  const QOBMathPointf p(QOBMathPoint(0.1, -2.25, 1e300));
  EXPECT_EQ(p.x, 0.1f);
  EXPECT_EQ(p.y, -2.25f);
  EXPECT_EQ(p.z, kInff);
  const QOBMathPointf n(QOBMathPoint(-1e300, kNaN, 0));
  EXPECT_EQ(n.x, -kInff);
  EXPECT_TRUE(std::isnan(n.y));
  // Default-built points start at zero, not uninitialised.
  const QOBMathPoint origin;
  EXPECT_EQ(origin.x, 0.0);
  EXPECT_EQ(QOBMathPointf().z, 0.0f);
  EXPECT_EQ(QOBMathPoint2Df().y, 0.0f);
}

}  // namespace
