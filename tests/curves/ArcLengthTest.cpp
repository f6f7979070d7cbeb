/*
 * Checks the numeric integration and root finding behind curve lengths, then the lengths
 * themselves and the parameter found for a given length. Straight segments are compared with exact
 * lengths, bent ones with a dense sum of chords or by measuring the piece cut off at the answer.
 * Integrands and root functions pass through a wrapper that counts calls, so some tests also fix
 * how early an algorithm stops. The joint table tests cover a stored table, a curve of no length
 * and an allocation that fails.
 */
#include <cmath>
#include <vector>

#include "CurveTestSupport.h"
#include "curves/ArcLength.h"
#include "curves/BezierEval.h"
#include "curves/CurveEdit.h"
#include "curves/RootFinder.h"
#include "platform/korvath/Vect.h"

using ArcLengthTest = CurveTest;

namespace {

struct Counted {
  double (*f)(double);
  int32_t calls = 0;
};

double CallCounted(double x, void* user) {
  auto& c = *static_cast<Counted*>(user);
  // The count goes up before the function runs, so user must point to a Counted that outlives the
  // whole integration or search.
  ++c.calls;
  return c.f(x);
}

// Length of a segment by summing many chords, for comparison.
double ChordSum(const CurveData& rec, const double* points) {
  // Twelve doubles hold the four 3-D control points of a cubic piece. Only the first three are
  // used here: the piece from the parameter onward begins at the curve point itself.
  double prev[12], len = 0;
  EvalBezier(rec, points, 0.0, nullptr, prev);
  for (int32_t i = 1; i <= 20000; ++i) {
    double r[12];
    EvalBezier(rec, points, i / 20000.0, nullptr, r);
    len += VectDist(3, prev, r);
    VectCopy(3, r, prev);
  }
  return len;
}

}  // namespace

TEST_F(ArcLengthTest, RombergStopsAtTheFirstStageForAConstant) {
  Counted c{[](double) { return 2.5; }};
  EXPECT_DOUBLE_EQ(RombergIntegrate(CallCounted, 0.0, 2.0, &c), 5.0);
  // The two ends and the midpoint: one interval gives 2.5 * 2 = 5, halving it gives 5 again, and
  // the agreement ends the work.
  EXPECT_EQ(c.calls, 3);
}

TEST_F(ArcLengthTest, RombergAnswersZeroWhenItCannotSettle) {
  // A spike at the lower end that no trapezoid sum settles on.
  Counted c{[](double x) { return x == 0.0 ? 1e10 : 1.0 / std::sqrt(x); }};
  // Each halving only halves the spike's share of the sum (5e9, 2.5e9, ...), so successive sums
  // stay far apart. The answer is then exactly 0, not the last estimate.
  EXPECT_EQ(RombergIntegrate(CallCounted, 0.0, 1.0, &c), 0.0);
  Counted smooth{[](double x) { return std::exp(x); }};
  EXPECT_NEAR(RombergIntegrate(CallCounted, 0.0, 1.0, &smooth), std::exp(1.0) - 1.0, 1e-5);
}

TEST_F(ArcLengthTest, SegmentLengths) {
  struct Case {
    const char* what;
    std::vector<double> points;
    double length;  // < 0: compare with a dense chord sum
  };
  const std::vector<Case> cases = {
      {"straight, handles at thirds", {0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0}, std::sqrt(18.0)},
      {"straight, handles on the ends", {0, 0, 0, 0, 0, 0, 3, 4, 0, 3, 4, 0}, 5.0},
      {"arch", {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0}, -1},
      {"cusp", {0, 0, 0, 2, 2, 0, -1, 2, 0, 1, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    const MemHandle h = Make(3, 3, c.points);
    const CurveData rec = Rec(h);
    const double expect = c.length >= 0 ? c.length : ChordSum(rec, rec.Points());
    EXPECT_NEAR(BezierSegmentLength(rec, rec.Points()), expect, 1e-4) << c.what;
  }
}

TEST_F(ArcLengthTest, HugeSegmentsAreMeasuredAtTheirScale) {
  const std::vector<double> arch = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
  const std::vector<double> cusp = {0, 0, 0, 2, 2, 0, -1, 2, 0, 1, 0, 0};
  for (const auto* shape : {&arch, &cusp}) {
    const MemHandle unit = Make(3, 3, *shape);
    const double length = ChordSum(Rec(unit), Rec(unit).Points());
    for (double scale : {1e5, 1e12, 1e300}) {
      std::vector<double> reals = *shape;
      // At 1e300 the square of a coordinate difference would overflow a double, so lengths must be
      // worked out at the segment's own scale. Results are divided by the scale before they are
      // compared.
      for (double& v : reals) v *= scale;
      // Far from the origin as well: only the differences matter.
      for (size_t i = 0; i < reals.size(); i += 3) reals[i] += 3 * scale;
      const MemHandle h = Make(3, 3, reals);
      const CurveData rec = Rec(h);
      EXPECT_NEAR(BezierSegmentLength(rec, rec.Points()) / scale, length, 1e-4 * length) << scale;
      EXPECT_NEAR(CurveDataLength(rec) / scale, length, 1e-4 * length) << scale;
      EXPECT_NEAR(SegmentParamAtLength(rec, rec.Points(), length * scale / 2),
                  SegmentParamAtLength(Rec(unit), Rec(unit).Points(), length / 2), 1e-5) << scale;
    }
  }
}

TEST_F(ArcLengthTest, CumulativeLengthsAroundASquare) {
  const double square[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 0};
  const MemHandle h = Own(StraightBezierThroughPoints(square, 5));
  double out[5];
  // The output needs one entry more than there are segments: it starts at 0 and ends with the
  // total, here 0, 2, 4, 6, 8.
  CumulativeSegmentLengths(Rec(h), Rec(h).Points(), 4, out);
  for (int32_t i = 0; i < 5; ++i) EXPECT_NEAR(out[i], 2.0 * i, 1e-9) << i;
  EXPECT_NEAR(CurveDataLength(Rec(h)), 8.0, 1e-9);
}

TEST_F(ArcLengthTest, ArcLengthJointTable) {
  const double pts[] = {0, 0, 0, 1, 0, 0, 4, 0, 0};
  MemHandle h = Own(StraightBezierThroughPoints(pts, 3));
  EnsureArcLengthJointParams(&h);
  const CurveData rec = Rec(h);
  ASSERT_EQ(rec.JointFlag(), 1);
  EXPECT_EQ(MemHandleSize(h), CurveDataSizeWithTable(7, 3, 2));
  EXPECT_NEAR(rec.JointTable()[0], 0.0, 1e-12);
  // The segments are 1 and 3 long, so the joint lies at 1 / (1 + 3) = 0.25.
  EXPECT_NEAR(rec.JointTable()[1], 0.25, 1e-9);
  EXPECT_EQ(rec.JointTable()[2], 1.0);
  // A stored table stays as it is.
  rec.JointTable()[1] = 0.4;
  EnsureArcLengthJointParams(&h);
  EXPECT_EQ(Rec(h).JointTable()[1], 0.4);
}

TEST_F(ArcLengthTest, ZeroLengthCurveGetsZerosButTheLastEntry) {
  MemHandle h = Make(1, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1});
  // The total length is 0 and cannot serve as a divisor, yet the table must still end at 1.
  EnsureArcLengthJointParams(&h);
  const CurveData rec = Rec(h);
  EXPECT_EQ(std::vector<double>(rec.JointTable(), rec.JointTable() + 3), (std::vector<double>{0, 0, 1}));
}

TEST_F(ArcLengthTest, ArcLengthTableWithoutMemoryPosts) {
  MemHandle h = Make(1, 3, {0, 0, 0, 1, 0, 0, 3, 0, 0});
  // Failure is switched on after the curve exists and off before the checks, so only the table's
  // allocation is hit.
  MemSetTest(1);
  MemSetFailure(0, 0.0);
  EnsureArcLengthJointParams(&h);
  MemSetTest(0);
  EXPECT_EQ(ToolError(), 3);
  EXPECT_EQ(Rec(h).JointFlag(), 0);
}

TEST_F(ArcLengthTest, ParamAtLength) {
  const MemHandle straight = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  for (double target : {0.3, 1.5, 2.9})
    EXPECT_NEAR(SegmentParamAtLength(Rec(straight), Rec(straight).Points(), target), target / 3.0, 1e-5);
  EXPECT_EQ(SegmentParamAtLength(Rec(straight), Rec(straight).Points(), -1.0), 0.0);
  EXPECT_EQ(SegmentParamAtLength(Rec(straight), Rec(straight).Points(), 4.0), 1.0);

  const MemHandle arch = Make(3, 3, {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0});
  const CurveData rec = Rec(arch);
  const double whole = BezierSegmentLength(rec, rec.Points());
  for (double part : {0.1, 0.5, 0.8}) {
    const double u = SegmentParamAtLength(rec, rec.Points(), part * whole);
    double left[12];
    // The left piece ends at u, so its measured length must be the length asked for.
    EvalBezier(rec, rec.Points(), u, left, nullptr);
    EXPECT_NEAR(BezierSegmentLength(rec, left), part * whole, 1e-4) << part;
  }
}

TEST_F(ArcLengthTest, BrentCases) {
  struct Case {
    const char* what;
    double (*f)(double);
    double a, b;
    int32_t found;
    double root;
  };
  const Case cases[] = {
      {"zero at a", [](double x) { return x; }, 0.0, 1.0, 1, 0.0},
      {"zero at b", [](double x) { return x - 1.0; }, 0.0, 1.0, 1, 1.0},
      {"line", [](double x) { return x - 0.3; }, 0.0, 1.0, 1, 0.3},
      {"cos x = x", [](double x) { return std::cos(x) - x; }, 0.0, 1.0, 1, 0.7390851332151607},
      {"no bracket", [](double x) { return x * x + 1.0; }, -1.0, 1.0, 0, 42.0},
  };
  for (const Case& c : cases) {
    Counted counted{c.f};
    // 42 shows whether root was written: x * x + 1 is 2 at both ends, there is no change of sign,
    // and root must keep its value.
    double root = 42.0;
    EXPECT_EQ(FindRootBrent(CallCounted, c.a, c.b, &root, &counted), c.found) << c.what;
    EXPECT_NEAR(root, c.root, 6e-8 * std::fabs(c.root) + 5e-6) << c.what;
  }
  Counted atA{[](double x) { return x; }};
  double root = -1;
  FindRootBrent(CallCounted, 0.0, 1.0, &root, &atA);
  // Both ends are evaluated before the zero at a is accepted, and nothing after that.
  EXPECT_EQ(atA.calls, 2);
}
