// Offsets of curve data: straight segments exactly, corners mitred or trimmed at the
// bisecting planes, curved segments refitted within the tolerance against the true
// offset, cusps cut where the radius of curvature equals the distance, and the
// parallel of a polyline.
#include <cmath>
#include <limits>
#include <vector>

#include "curves/BezierEval.h"
#include "curves/CurveEdit.h"
#include "curves/CurveOffset.h"
#include "curves/CurveSearch.h"
#include "tests/curves/CurveTestSupport.h"

namespace {

constexpr double kKappa = 0.5522847498307936;  // circle handles

class CurveOffsetTest : public CurveTest {
 protected:
  void TearDown() override {
    SetOffsetHook(nullptr);
    CurveTest::TearDown();
  }

  // A circle of radius r about the origin, counter-clockwise from (r, 0), four
  // cubic segments.
  MemHandle Circle(double r) {
    const double k = kKappa * r;
    return Make(3, 3, {r, 0, 0, r, k, 0, k, r, 0, 0, r, 0, -k, r, 0, -r, k, 0, -r, 0, 0,
                       -r, -k, 0, -k, -r, 0, 0, -r, 0, k, -r, 0, r, -k, 0, r, 0, 0});
  }
  // Straight cubic segments through the corners, a corner at every inner joint.
  MemHandle Square(double side) {
    const double c[5][3] = {{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}, {0, 0, 0}};
    std::vector<double> pts;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) pts.push_back(c[i][k] + j * (c[i + 1][k] - c[i][k]) / 3.0);
    pts.insert(pts.end(), {0, 0, 0});
    const MemHandle h = Make(3, 3, pts);
    double table[5] = {0, 0.25, 0.5, 0.75, 1};
    ComputeJointParams(Rec(h), Rec(h).Points(), 4, table);
    for (int j = 1; j < 4; ++j) AddCornerParam(Rec(h), table[j]);
    return h;
  }

  static std::vector<double> Point(MemHandle h, int32_t i) {
    const double* p = Rec(h).Point(i);
    return {p[0], p[1], p[2]};
  }
  // The largest gap between |d| and the distance of the offset from the input,
  // sampled along the offset.
  static double WorstOffsetError(MemHandle input, MemHandle offset, double d) {
    double worst = 0.0;
    for (int i = 0; i <= 400; ++i) {
      double p[3], q[3], t = 0.0;
      EvalCurvePoint(Rec(offset), i / 400.0, p);
      if (NearestPointOnCurve(Rec(input), p, &t, q) != 1) return 1e9;
      const double gap = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]));
      worst = std::max(worst, std::fabs(gap - std::fabs(d)));
    }
    return worst;
  }
};

TEST_F(CurveOffsetTest, AStraightSegmentIsOffsetExactlyToItsLeft) {
  MemHandle h = Make(3, 3, {0, 0, 2, 1, 0, 2, 2, 0, 2, 3, 0, 2});
  const MemHandle left = Own(OffsetBezierCurve(&h, 1.0, 0.01, 0));
  const MemHandle right = Own(OffsetBezierCurve(&h, -2.0, 0.01, 0));
  ASSERT_NE(left, 0u);
  ASSERT_NE(right, 0u);
  ASSERT_EQ(Rec(left).Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Point(left, i), (std::vector<double>{double(i), 1, 2}));
    EXPECT_EQ(Point(right, i), (std::vector<double>{double(i), -2, 2}));
  }
}

// The square runs counter-clockwise, so its inside is on the left (d > 0).
TEST_F(CurveOffsetTest, ASquareIsMitredOutwardAndTrimmedInward) {
  struct Case {
    double d;
    double lo, hi;  // the offset square's corners
  };
  for (const Case& c : {Case{-1.0, -1.0, 5.0}, Case{1.0, 1.0, 3.0}}) {
    MemHandle h = Square(4.0);
    const MemHandle out = Own(OffsetBezierCurve(&h, c.d, 0.004, 0));
    ASSERT_NE(out, 0u) << c.d;
    const CurveData rec = Rec(out);
    ASSERT_EQ(rec.Count(), 13) << c.d;
    const double want[5][2] = {{c.lo, c.lo}, {c.hi, c.lo}, {c.hi, c.hi}, {c.lo, c.hi}, {c.lo, c.lo}};
    for (int j = 0; j < 5; ++j) {
      EXPECT_NEAR(rec.Point(3 * j)[0], want[j][0], 1e-9) << c.d << " joint " << j;
      EXPECT_NEAR(rec.Point(3 * j)[1], want[j][1], 1e-9) << c.d << " joint " << j;
    }
    EXPECT_EQ(Point(out, 0), Point(out, 12)) << "closed";
    EXPECT_EQ(rec.CornerCount(), 3) << c.d;
  }
}

// The trim needs cubic data: on straight segments of degree 1 it finds no crossing.
TEST_F(CurveOffsetTest, AnInwardTrimOfLinearDataFindsNoCrossing) {
  MemHandle h = Make(1, 3, {0, 0, 0, 4, 0, 0, 4, 4, 0});
  double q[12] = {0, 1, 0, 1, 1, 0, 2, 1, 0, 5, 1, 0};
  EXPECT_EQ(JoinOffsetCorner(Rec(h), 0, q, 1, 1.0), 0);
  EXPECT_EQ(ToolError(), kToolErrNotCubic3D);
}

TEST_F(CurveOffsetTest, ACircleIsOffsetWithinTheToleranceOnEitherSide) {
  for (const double d : {-2.0, 2.0, 0.0}) {
    MemHandle h = Circle(10.0);
    const double tol = 0.02;
    const MemHandle out = Own(OffsetBezierCurve(&h, d, tol, 0));
    ASSERT_NE(out, 0u) << d;
    const CurveData rec = Rec(out);
    EXPECT_EQ(rec.Degree(), 3);
    EXPECT_EQ((rec.Count() - 1) % 3, 0);
    EXPECT_LE(rec.Count(), 1 + 3 * 16) << "few pieces for a gentle curve";
    EXPECT_LT(WorstOffsetError(h, out, d), 2 * tol) << d;
    EXPECT_EQ(Point(out, 0), Point(out, rec.Count() - 1)) << "closed";
    EXPECT_EQ(rec.CornerCount(), 0) << "no cusp";
    // Outside (right of a counter-clockwise circle) the radius grows.
    double p[3];
    EvalCurvePoint(rec, 0.3, p);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 10.0 - d, 0.05) << d;
  }
}

// The hook hears of every piece that ends inside its segment, with the fraction of
// the remaining part it covered.
TEST_F(CurveOffsetTest, TheHookHearsOfPiecesInsideASegment) {
  static std::vector<std::pair<int, double>> calls;
  calls.clear();
  SetOffsetHook([](int16_t* segment, double* fraction) { calls.emplace_back(*segment, *fraction); });
  MemHandle h = Make(3, 3, {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0});
  const MemHandle out = Own(OffsetBezierCurve(&h, -1.0, 1e-4, 0));
  ASSERT_NE(out, 0u);
  const int32_t pieces = Rec(out).Segments();
  ASSERT_GT(pieces, 1);
  ASSERT_EQ(static_cast<int32_t>(calls.size()), pieces - 1);
  for (const auto& [segment, fraction] : calls) {
    EXPECT_EQ(segment, 0);
    EXPECT_GT(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
  }
}

// The radius of curvature of the segment at u, computed here from the derivatives.
double Radius(const CurveData& rec, double u) {
  double p[3], d1[3], d2[3];
  EvalSegmentDerivs(rec, rec.Points(), u, p, d1, d2);
  const double c = d1[0] * d2[1] - d1[1] * d2[0];
  return std::pow(std::hypot(d1[0], d1[1]), 3) / std::fabs(c);
}

// A curve bending left ever tighter, offset to the inside by more than its final
// radius: the offset is cut where the radius equals the distance, with a corner there.
TEST_F(CurveOffsetTest, ACuspIsCutWhereTheRadiusEqualsTheDistance) {
  MemHandle h = Make(3, 3, {0, 0, 0, 30, 0, 0, 40, 2, 0, 40, 8, 0});
  const double d = 10.0;
  ASSERT_GT(Radius(Rec(h), 0.0), d);
  ASSERT_LT(Radius(Rec(h), 1.0), d);
  // Where the radius passes d, by bisection.
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 80; ++i) ((Radius(Rec(h), 0.5 * (lo + hi)) > d) ? lo : hi) = 0.5 * (lo + hi);
  double p[3], d1[3];
  EvalSegmentDerivs(Rec(h), Rec(h).Points(), lo, p, d1, nullptr);
  const double len = std::hypot(d1[0], d1[1]);
  const double cusp[2] = {p[0] - d * d1[1] / len, p[1] + d * d1[0] / len};

  const MemHandle out = Own(OffsetBezierCurve(&h, d, 0.04, 0));
  ASSERT_NE(out, 0u);
  const CurveData rec = Rec(out);
  ASSERT_GE(rec.CornerCount(), 1);
  bool found = false;
  for (int32_t j = 1; j < rec.Segments(); ++j) {
    const double* q = rec.Point(3 * j);
    if (std::hypot(q[0] - cusp[0], q[1] - cusp[1]) < 1e-3) found = true;
  }
  EXPECT_TRUE(found) << "a joint at the cusp";

  // Bent to the right and offset towards the inside: the sign stays positive, no cut.
  MemHandle mirrored = Make(3, 3, {0, 0, 0, 30, 0, 0, 40, -2, 0, 40, -8, 0});
  const MemHandle inside = Own(OffsetBezierCurve(&mirrored, -d, 0.04, 0));
  ASSERT_NE(inside, 0u);
  EXPECT_EQ(Rec(inside).CornerCount(), 0);
}

TEST_F(CurveOffsetTest, OffsetPointsStepAwayFromAnInflection) {
  // An S curve whose inflection sits at u = 0.5.
  MemHandle h = Make(3, 3, {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0});
  double out[3];
  int32_t sign = 7;
  ASSERT_EQ(OffsetPointAt(Rec(h), Rec(h).Points(), 0.5, 1.0, out, &sign), 1);
  // The point is the curve's own point at 0.5 moved by 1 along the left normal found
  // a step away.
  double p[3];
  EvalSegmentDerivs(Rec(h), Rec(h).Points(), 0.5, p, nullptr, nullptr);
  EXPECT_NEAR(std::hypot(out[0] - p[0], out[1] - p[1]), 1.0, 1e-12);
  EXPECT_EQ(sign, 1);
  // A straight segment has no curvature anywhere.
  MemHandle line = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  EXPECT_EQ(OffsetPointAt(Rec(line), Rec(line).Points(), 0.5, 1.0, out, &sign), 0);
}

TEST_F(CurveOffsetTest, BadInputGivesNoOffset) {
  MemHandle h = Make(3, 3, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
  EXPECT_EQ(OffsetBezierCurve(&h, std::nan(""), 0.01, 0), 0u);
  EXPECT_EQ(OffsetBezierCurve(&h, 1.0, std::numeric_limits<double>::infinity(), 0), 0u);
  MemHandle rational = Make(3, 4, {0, 0, 0, 1, 1, 1, 0, 1, 2, 1, 0, 1, 3, 0, 0, 1}, true);
  EXPECT_EQ(OffsetBezierCurve(&rational, 1.0, 0.01, 0), 0u);
  MemHandle none = 0;
  EXPECT_EQ(OffsetBezierCurve(&none, 1.0, 0.01, 0), 0u);
}

TEST_F(CurveOffsetTest, TangentsAreFoundInsideOrBesideADegenerateEnd) {
  // Segment 0 starts with a collapsed handle; segment 1 is a point.
  MemHandle h = Make(3, 3, {0, 0, 0, 0, 0, 0, 2, 1, 0, 3, 1, 0, 3, 1, 0, 3, 1, 0, 3, 1, 0});
  double t[3] = {0, 0, 0};
  ASSERT_EQ(FindStartTangent(Rec(h), 0, t), 1);
  EXPECT_GT(t[0], 0.0);
  double e[3] = {0, 0, 0};
  ASSERT_EQ(FindStartTangent(Rec(h), 1, e), 1) << "from the end of segment 0";
  EXPECT_GT(e[0], 0.0);
  double none[3] = {0, 0, 0};
  EXPECT_EQ(FindEndTangent(Rec(h), 1, none), 0);
}

struct Emitted {
  std::vector<std::vector<double>> points;
  static void Add(const double* p, void* user) {
    static_cast<Emitted*>(user)->points.push_back({p[0], p[1], p[2]});
  }
};

TEST_F(CurveOffsetTest, AParallelPolylineKeepsItsOffsetWithMitres) {
  struct Case {
    const char* what;
    std::vector<double> pts;
    std::vector<std::vector<double>> want;
  };
  const std::vector<Case> cases = {
      {"an L", {0, 0, 0, 4, 0, 0, 4, 4, 0}, {{0, 1, 0}, {3, 1, 0}, {3, 4, 0}}},
      {"repeated points",
       {0, 0, 0, 0, 0, 0, 4, 0, 0, 4, 0, 0, 4, 4, 0},
       {{0, 1, 0}, {0, 1, 0}, {3, 1, 0}, {3, 1, 0}, {3, 4, 0}}},
      {"one point", {2, 2, 0}, {{0, 1, 0}}},
  };
  for (const Case& c : cases) {
    Emitted e;
    double current[3] = {0, 1, 0};
    ParallelPolyline(c.pts.data(), static_cast<int32_t>(c.pts.size() / 3), current, &Emitted::Add, &e);
    ASSERT_EQ(e.points.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < e.points.size(); ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(e.points[i][k], c.want[i][k], 1e-12) << c.what << " " << i;
  }
  // Turning straight back: no point goes astray.
  Emitted back;
  const double pts[] = {0, 0, 0, 4, 0, 0, 0, 0, 0};
  double current[3] = {0, 1, 0};
  ParallelPolyline(pts, 3, current, &Emitted::Add, &back);
  ASSERT_EQ(back.points.size(), 3u);
  for (const auto& p : back.points)
    for (double v : p) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
