/*
 * Checks the Bezier evaluation functions against values worked out by hand or reached by a second
 * route. Tests that need a curve pass degree, dimension and a flat coordinate list to Make, which
 * returns a memory handle, and read the record through Rec. Segment functions take that record, a
 * pointer to the segment's first control point and a local parameter from 0 to 1, while curve
 * functions take one parameter for the whole curve and find the segment themselves. Results go to
 * flat arrays owned by the test, and derivatives are stored as one block of coordinates per order,
 * starting with the point.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "CurveTestSupport.h"
#include "curves/BezierEval.h"
#include "curves/CurveEdit.h"
#include "platform/korvath/Vect.h"

using BezierEvalTest = CurveTest;

namespace {
// One cubic in the plane z = 0 that bends the same way throughout, so it has curvature but no
// inflection.
const std::vector<double> kArch = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
}

// A curve has (count - 1) / degree segments, and t times that number splits into segment and local
// part. With 5 points of degree 2 there are two segments, so t = 0.7 gives 1.4: segment 1, local
// 0.4.
TEST_F(BezierEvalTest, GlobalParameterMapsToSegmentAndLocal) {
  struct Case {
    double t;
    int32_t count, degree;
    int32_t segment;
    double local;
  };
  // An inner joint belongs to the segment that starts there, but t = 1 has no next segment and
  // stays in the last one with local parameter 1.
  const Case cases[] = {
      {0, 7, 3, 0, 0},       {0.25, 7, 3, 0, 0.5},   {0.5, 7, 3, 1, 0},       {1, 7, 3, 1, 1},
      {1.0 / 3, 10, 3, 1, 0}, {2.0 / 3, 10, 3, 2, 0}, {0.9, 3, 1, 1, 0.8},     {0.7, 5, 2, 1, 0.4},
  };
  for (const Case& c : cases) {
    double u = c.t;
    int32_t segment = -1;
    CurveParamToSegment(&u, c.count, c.degree, &segment);
    EXPECT_EQ(segment, c.segment) << c.t;
    EXPECT_NEAR(u, c.local, 1e-12) << c.t;
  }
}

// Seven cubic points make segments 0 and 1, so segment 1 at 0.5 maps to (1 + 0.5) / 2 = 0.75. A
// segment index off either end is clamped, and the local 0.5 is then dropped in favour of the
// curve's end, 0 or 1.
TEST_F(BezierEvalTest, LocalParameterMapsBackClamped) {
  struct Case {
    int32_t segment;
    double u;
    double t;
    int32_t clampedSegment;
  };
  const Case cases[] = {{1, 0.5, 0.75, 1}, {2, 0.5, 1.0, 1}, {-1, 0.5, 0.0, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    // Both arguments are read and overwritten: p enters as the local parameter and leaves as the
    // global one.
    double p = c.u;
    int32_t segment = c.segment;
    SegmentToCurveParam(&p, 7, 3, &segment);
    EXPECT_DOUBLE_EQ(p, c.t);
    EXPECT_EQ(segment, c.clampedSegment);
  }
}

TEST_F(BezierEvalTest, DeCasteljauSplitGivesBothHalves) {
  const MemHandle h = Make(3, 2, {0, 0, 1, 2, 3, 2, 4, 0});
  const CurveData rec = Rec(h);
  double left[8], right[8];
  EvalBezier(rec, rec.Points(), 0.5, left, right);
  // The first round of midpoints is (0.5, 1), (2, 2), (3.5, 1), the second (1.25, 1.5), (2.75,
  // 1.5), the last (2, 1.5). Halving these numbers is exact in binary, so plain equality holds.
  EXPECT_EQ(std::vector<double>(left, left + 8), (std::vector<double>{0, 0, 0.5, 1, 1.25, 1.5, 2, 1.5}));
  EXPECT_EQ(std::vector<double>(right, right + 8), (std::vector<double>{2, 1.5, 2.75, 1.5, 3.5, 1, 4, 0}));
  // In place: the input becomes the first half.
  EvalBezier(rec, rec.Points(), 0.5, rec.Points(), nullptr);
  EXPECT_EQ(std::vector<double>(rec.Points(), rec.Points() + 8), std::vector<double>(left, left + 8));
}

TEST_F(BezierEvalTest, CurvePointAtEndsAndOutsideTheRange) {
  // Two cubic segments share the joint (3, 0, 0), which t = 0.5 must hit exactly.
  const MemHandle h = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 1, 0, 5, 1, 0, 6, 1, 0});
  double p[3];
  EvalCurvePoint(Rec(h), 1.0, p);
  EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{6, 1, 0}));
  EvalCurvePoint(Rec(h), 0.5, p);
  EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{3, 0, 0}));
  EXPECT_FALSE(ErrAnyPending());
  // A parameter barely past 1 is refused, not clamped: it raises an error and zeroes the point
  // instead of leaving the previous result in place.
  EvalCurvePoint(Rec(h), 1.00001, p);
  EXPECT_EQ(ToolError(), 9);
  EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{0, 0, 0}));
}

TEST_F(BezierEvalTest, RationalPointsAreDividedByTheWeight) {
  // A quarter circle as a rational quadratic: weights 1, cos 45, 1.
  const double w = std::sqrt(0.5);
  // Coordinates are stored already multiplied by their weight, so the middle control point (1, 1,
  // 0) appears as (w, w, 0, w). At t = 0.5 the sums are x = y = 0.6036 and weight 0.8536, and only
  // the quotient 0.7071 lies on the unit circle.
  const MemHandle h = Make(2, 4, {1, 0, 0, 1, w, w, 0, w, 0, 1, 0, 1}, true);
  double p[3];
  for (double t : {0.2, 0.5, 0.9}) {
    EvalCurvePoint(Rec(h), t, p);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12) << t;
  }
}

TEST_F(BezierEvalTest, DerivativesAtTheEndMatchTheLimitFromBelow) {
  const MemHandle h = Make(3, 3, {0, 0, 0, 1, 2, 0, 3, 2, 1, 4, 0, 2});
  const CurveData rec = Rec(h);
  double atEnd[12], below[12];
  SegmentDerivatives(rec, rec.Points(), 1.0, 3, atEnd);
  SegmentDerivatives(rec, rec.Points(), 1.0 - 1e-7, 3, below);
  for (int32_t i = 0; i < 12; ++i) EXPECT_NEAR(atEnd[i], below[i], 1e-4) << i;
  // d/du at the end is 3 (P3 - P2); the second derivative 6 (P3 - 2 P2 + P1).
  EXPECT_NEAR(atEnd[3], 3.0, 1e-12);
  EXPECT_NEAR(atEnd[4], -6.0, 1e-12);
  // Index 7 is order 2, coordinate y, since each order takes three entries.
  EXPECT_NEAR(atEnd[7], 6.0 * (0 - 4 + 2), 1e-12);
  double p[3], d1[3], d2[3];
  EvalSegmentDerivs(rec, rec.Points(), 1.0, p, d1, d2);
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_NEAR(p[c], atEnd[c], 1e-12);
    EXPECT_NEAR(d1[c], atEnd[3 + c], 1e-12);
    EXPECT_NEAR(d2[c], atEnd[6 + c], 1e-12);
  }
  EvalSegmentDerivs(rec, rec.Points(), 0.3, p, d1, d2);
  SegmentDerivatives(rec, rec.Points(), 0.3, 2, below);
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_NEAR(d1[c], below[3 + c], 1e-12);
    EXPECT_NEAR(d2[c], below[6 + c], 1e-12);
  }
}

TEST_F(BezierEvalTest, OrdersAboveTheDegreeAreZero) {
  const MemHandle h = Make(2, 3, {0, 0, 0, 1, 1, 0, 2, 0, 0});
  double out[12];
  // The filler value shows that the third-order block is really written with zeros and not just
  // skipped.
  std::fill(out, out + 12, 7.0);
  SegmentDerivatives(Rec(h), Rec(h).Points(), 0.4, 3, out);
  EXPECT_NEAR(out[7], -4.0, 1e-12);  // second derivative 2 (P0 - 2 P1 + P2) in y
  for (int32_t i = 9; i < 12; ++i) EXPECT_EQ(out[i], 0.0);
}

TEST_F(BezierEvalTest, CurveDerivativesUseTheSegmentOfT) {
  const MemHandle h = Make(1, 3, {0, 0, 0, 1, 0, 0, 1, 2, 0});
  double out[6];
  CurveDerivatives(Rec(h), 0.75, 1, out);
  // Here t = 0.75 is segment 1 at local 0.5. The derivative is (0, 2, 0), taken by the local
  // parameter; by t it would be twice that.
  EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{1, 1, 0, 0, 2, 0}));
}

TEST_F(BezierEvalTest, CurveDerivativesOfASinglePointStayInItsBlock) {
  // A straight curve through one point has one point and no segment.
  const double at[3] = {4, -2, 7};
  const MemHandle one = Own(StraightBezierThroughPoints(at, 1));
  ASSERT_NE(one, 0u);
  ASSERT_EQ(Rec(one).Count(), 1);
  // A record without points must give zeros for the position as well.
  const MemHandle none = Make(3, 3, std::vector<double>{});
  for (double t : {0.0, 0.5, 1.0}) {
    double out[12];
    std::fill(out, out + 12, 9.0);
    CurveDerivatives(Rec(one), t, 3, out);
    EXPECT_EQ(std::vector<double>(out, out + 12), (std::vector<double>{4, -2, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << t;
    std::fill(out, out + 12, 9.0);
    CurveDerivatives(Rec(none), t, 1, out);
    EXPECT_EQ(std::vector<double>(out, out + 6), std::vector<double>(6, 0.0)) << t;
  }
  EXPECT_EQ(MemHeapVerify(), 0);
}

TEST_F(BezierEvalTest, BasisRowsAreTheBernsteinPolynomials) {
  // Row i holds the coefficients of the i-th polynomial by rising powers of u, with degree + 1
  // entries per row. For degree 2 the first row is 1, -2, 1, from (1 - u) squared.
  double m[16];
  ASSERT_EQ(GetBezierBasis(3, m), m);
  for (double u : {0.0, 0.3, 1.0}) {
    const double powers[4] = {1, u, u * u, u * u * u};
    for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(VectDot(4, m + i * 4, powers), BernsteinValue(3, i, u), 1e-12);
  }
  ASSERT_EQ(GetBezierBasis(2, m), m);
  EXPECT_EQ(std::vector<double>(m, m + 9), (std::vector<double>{1, -2, 1, 0, 2, -2, 0, 0, 1}));
  // A nonzero entry is planted so that the unsupported degree 1 can be seen to clear the matrix as
  // well as return null.
  m[0] = 5;
  EXPECT_EQ(GetBezierBasis(1, m), nullptr);
  EXPECT_EQ(m[0], 0.0);
  // The end values must be exact, which requires a zero base raised to the power 0 to count as 1.
  EXPECT_EQ(BernsteinValue(3, 1, 1.0), 0.0);
  EXPECT_EQ(BernsteinValue(3, 3, 1.0), 1.0);
  EXPECT_EQ(BernsteinValue(3, 0, 0.0), 1.0);
}

TEST_F(BezierEvalTest, StraightAndDegenerateSegments) {
  struct Case {
    const char* what;
    std::vector<double> points;
    int32_t dimension;
    bool straight, degenerate;
  };
  // A single point counts as both straight and degenerate. The closed loop has no chord between
  // its ends, yet must not pass as straight, because its handles leave that point in different
  // directions.
  const std::vector<Case> cases = {
      {"handles on the ends", {0, 0, 0, 0, 0, 0, 3, 3, 0, 3, 3, 0}, 3, true, false},
      {"closed loop", {0, 0, 0, 1, 1, 0, 2, -1, 0, 0, 0, 0}, 3, false, false},
      {"one point", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, true, true},
      {"plane arch", {0, 0, 1, 1, 2, 1, 3, 0}, 2, false, false},
      {"plane line", {0, 0, 1, 1, 2, 2, 3, 3}, 2, true, false},
  };
  for (const Case& c : cases) {
    const MemHandle h = Make(3, c.dimension, c.points);
    EXPECT_EQ(IsSegmentStraight(Rec(h), Rec(h).Points()), c.straight) << c.what;
    EXPECT_EQ(IsSegmentDegenerate(Rec(h), Rec(h).Points()), c.degenerate) << c.what;
  }
}

TEST_F(BezierEvalTest, InflectionOfAnSCurve) {
  // x and y bend back at different parameters: only the cross product finds it.
  const MemHandle h = Make(3, 3, {0, 0, 0, 1, 1, 0, 3, -1, 0, 3, 1, 0});
  const CurveData rec = Rec(h);
  double u = -1;
  // The second derivative vanishes at u = 1/3 in x but at 3/7 in y, so neither root is the
  // inflection.
  ASSERT_TRUE(FindSegmentInflection(rec, rec.Points(), &u));
  double d1[3], d2[3];
  EvalSegmentDerivs(rec, rec.Points(), u, nullptr, d1, d2);
  EXPECT_NEAR(d1[0] * d2[1] - d1[1] * d2[0], 0.0, 1e-9);
  EXPECT_TRUE(IsInflectionAt(rec, rec.Points(), u));

  const MemHandle arch = Make(3, 3, kArch);
  EXPECT_FALSE(FindSegmentInflection(Rec(arch), Rec(arch).Points(), &u));
  EXPECT_FALSE(IsInflectionAt(Rec(arch), Rec(arch).Points(), 0.5));
}

TEST_F(BezierEvalTest, InflectionWhereTheCoordinatesAgree) {
  // The x values are evenly spaced, so the second derivative in x is zero everywhere and only y
  // decides: it runs from -18 to 18 and crosses zero at 0.5.
  const MemHandle h = Make(3, 3, {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0});
  double u = -1;
  ASSERT_TRUE(FindSegmentInflection(Rec(h), Rec(h).Points(), &u));
  EXPECT_NEAR(u, 0.5, 1e-12);
}

TEST_F(BezierEvalTest, UnitTangentStepsOffACollapsedHandle) {
  // The first two points coincide, so the derivative at 0 is zero and the direction comes from the
  // third point, (1, 1, 0). The loose tolerance allows for a tangent taken slightly inside the
  // segment.
  const MemHandle h = Make(3, 3, {0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 0, 0});
  double t[3];
  ASSERT_TRUE(SegmentUnitTangent(Rec(h), Rec(h).Points(), 0.0, t));
  EXPECT_NEAR(t[0], std::sqrt(0.5), 2e-3);
  EXPECT_NEAR(t[1], std::sqrt(0.5), 2e-3);
  const MemHandle point = Make(3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_FALSE(SegmentUnitTangent(Rec(point), Rec(point).Points(), 0.5, t));
}

TEST_F(BezierEvalTest, FrenetFrameIsOrthonormal) {
  const MemHandle h = Make(3, 3, kArch);
  double f[16];
  ASSERT_TRUE(SegmentFrenetFrame(Rec(h), Rec(h).Points(), 0.3, f));
  // The frame is a 4 by 4 matrix with its axes in the first three rows, hence the stride of 4.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(VectMag(3, f + 4 * i), 1.0, 1e-12);
    for (int32_t j = i + 1; j < 3; ++j) EXPECT_NEAR(VectDot(3, f + 4 * i, f + 4 * j), 0.0, 1e-12);
  }
  EXPECT_EQ(f[15], 1.0);
  EXPECT_LT(f[5], 0.0);  // an arch bends down: the principal normal points into it
  // A straight line has no curvature at any parameter, so looking nearby cannot help either.
  const MemHandle line = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  EXPECT_FALSE(SegmentFrenetFrameNear(Rec(line), Rec(line).Points(), 0.5, f));
}

TEST_F(BezierEvalTest, FrenetFrameNearStepsOffAFlatSpot) {
  // Curvature vanishes at u = 0.5 only.
  const MemHandle h = Make(3, 3, {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0});
  double f[16];
  EXPECT_FALSE(SegmentFrenetFrame(Rec(h), Rec(h).Points(), 0.5, f));
  EXPECT_TRUE(SegmentFrenetFrameNear(Rec(h), Rec(h).Points(), 0.5, f));
}

TEST_F(BezierEvalTest, CommonRootsKeepSharedEntries) {
  const double a[] = {0.1, 0.5, 0.9};
  const double b[] = {0.5 + 1e-9, 0.9};
  double out[3];
  // Entries match within a tolerance, and the value kept is the one from the first list: 0.5, not
  // 0.5 + 1e-9.
  ASSERT_EQ(CommonRoots(a, 3, b, 2, out), 2);
  EXPECT_EQ(out[0], 0.5);
  // An empty list sets no condition, so the other list comes back whole; it does not make the
  // result empty.
  EXPECT_EQ(CommonRoots(a, 0, b, 2, out), 2);
  EXPECT_EQ(out[0], b[0]);
  EXPECT_EQ(CommonRoots(a, 3, b, 0, out), 3);
}
