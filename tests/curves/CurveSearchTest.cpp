#include <algorithm>
#include <cmath>
#include <vector>

#include "CurveTestSupport.h"
#include "curves/BezierEval.h"
#include "curves/CurveSearch.h"
#include "platform/korvath/Vect.h"

using CurveSearchTest = CurveTest;

namespace {

// Independent model: the cubic Bezier curve through Bernstein sums, segments equally
// spaced over [0, 1].
struct Cubic {
  std::vector<double> p;  // 3 reals per point
  int Segments() const { return static_cast<int>(p.size() / 3 - 1) / 3; }
  void At(double t, double* out) const {
    const int s = Segments();
    int i = std::min(static_cast<int>(t * s), s - 1);
    const double u = t * s - i;
    const double b[4] = {(1 - u) * (1 - u) * (1 - u), 3 * u * (1 - u) * (1 - u), 3 * u * u * (1 - u), u * u * u};
    for (int c = 0; c < 3; ++c) {
      out[c] = 0;
      for (int j = 0; j < 4; ++j) out[c] += b[j] * p[(3 * i + j) * 3 + c];
    }
  }
};

double Dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

constexpr int kSamples = 20000;

// The smallest distance from x to the curve over dense samples, refined by golden
// section around the best sample.
double SampledNearest(const Cubic& c, const double* x, double* bestT) {
  double best = 1e300, q[3];
  int at = 0;
  for (int i = 0; i <= kSamples; ++i) {
    c.At(static_cast<double>(i) / kSamples, q);
    if (Dist(q, x) < best) best = Dist(q, x), at = i;
  }
  double lo = std::max(0, at - 1) / static_cast<double>(kSamples);
  double hi = std::min(kSamples, at + 1) / static_cast<double>(kSamples);
  for (int i = 0; i < 100; ++i) {
    const double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
    double q1[3], q2[3];
    c.At(m1, q1);
    c.At(m2, q2);
    if (Dist(q1, x) < Dist(q2, x))
      hi = m2;
    else
      lo = m1;
  }
  *bestT = 0.5 * (lo + hi);
  c.At(*bestT, q);
  return Dist(q, x);
}

// A cusp at t = 0.5: the derivative vanishes there.
const Cubic kCusp{{0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}};
// y = 9u(1 - u), x = 3u: an arch of height 2.25.
const Cubic kArch{{0, 0, 0, 1, 3, 0, 2, 3, 0, 3, 0, 0}};
// Two segments, the second straight with handles on its joints.
const Cubic kBent{{0, 0, 0, 1, 2, 0, 2, 2, 0, 3, 1, 0, 3, 1, 0, 5, -1, 0, 5, -1, 0}};
// A wave crossing the x axis three times in one segment, then a second segment.
const Cubic kWave{{0, -1, 0, 1, 3, 0, 2, -3, 0, 3, 1, 0, 4, 5, 1, 5, -2, 0, 6, 2, 0}};

}  // namespace

TEST_F(CurveSearchTest, NearestPointMatchesDenseSampling) {
  struct Case {
    const Cubic* curve;
    double x[3];
  };
  const Case cases[] = {
      {&kArch, {1.5, 5, 0}},   {&kArch, {1.5, -1, 0}},     {&kArch, {0.2, 0.3, 0}}, {&kArch, {-2, -1, 0}},
      {&kArch, {4, 1, 2}},     {&kCusp, {0.5, 0.9, 0}},    {&kCusp, {0.5, 0.5, 0}}, {&kCusp, {0.2, 0.9, 0}},
      {&kCusp, {0.6, 1.2, 0}}, {&kBent, {3.5, 2, 0}},      {&kBent, {4, -2, 0}},    {&kBent, {1.5, 1.5, 0.3}},
      {&kWave, {1.5, 0, 0}},   {&kWave, {4.5, 1.5, 0.5}}, {&kWave, {3, 1, 0}},     {&kWave, {7, 2, 0}},
  };
  for (const Case& c : cases) {
    const MemHandle h = Make(3, 3, c.curve->p);
    double t = -1, p[3] = {};
    ASSERT_EQ(NearestPointOnCurve(Rec(h), c.x, &t, p), 1);
    double sampledT;
    const double expected = SampledNearest(*c.curve, c.x, &sampledT);
    ASSERT_TRUE(std::isfinite(t) && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
    EXPECT_NEAR(Dist(p, c.x), expected, 1e-6) << c.x[0] << " " << c.x[1] << " " << c.x[2];
    double onCurve[3];
    c.curve->At(t, onCurve);
    EXPECT_LT(Dist(onCurve, p), 1e-6) << "the parameter and the point belong together";
  }
}

TEST_F(CurveSearchTest, NearestPointBehindTheStartIsTheFirstPoint) {
  const MemHandle h = Make(3, 3, kArch.p);
  const double x[3] = {-1, -0.5, 0};
  double t = -1, p[3];
  ASSERT_EQ(NearestPointOnCurve(Rec(h), x, &t, p), 1);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(Dist(p, kArch.p.data()), 0.0);
}

TEST_F(CurveSearchTest, NearestPointNeedsCubicData) {
  const MemHandle h = Make(2, 3, {0, 0, 0, 1, 1, 0, 2, 0, 0});
  const double x[3] = {1, 0, 0};
  double t = 0.25;
  EXPECT_EQ(NearestPointOnCurve(Rec(h), x, &t, nullptr), 0);
  EXPECT_EQ(t, 0.25);
  EXPECT_EQ(ToolError(), kToolErrNotCubic);
}

TEST_F(CurveSearchTest, ExtremaSplitAnArchAtItsTop) {
  const MemHandle h = Make(3, 3, {0, 0, 0, 3, 1, 0, 3, 2, 0, 0, 3, 0});
  double out[12];
  ASSERT_EQ(SegmentExtremaParams(Rec(h), Rec(h).Points(), out), 1);
  EXPECT_NEAR(out[0], 0.5, 1e-12);
}

TEST_F(CurveSearchTest, PlaneCrossingsMatchSignChangesOfSamples) {
  struct Case {
    const Cubic* curve;
    double plane[4];
  };
  const Case cases[] = {
      {&kWave, {0, 1, 0, 0}},
      {&kWave, {0, 1, 0, -1.5}},
      {&kArch, {0, 1, 0, -1}},
      {&kBent, {1, 0, 0, -2.5}},
  };
  for (const Case& c : cases) {
    MemHandle h = Make(3, 3, c.curve->p);
    double got[10];
    const int32_t n = CurvePlaneCrossings(&h, c.plane, got, 10);
    std::vector<double> expected;
    double q[3], previous = 0;
    for (int i = 0; i <= kSamples; ++i) {
      const double t = static_cast<double>(i) / kSamples;
      c.curve->At(t, q);
      const double h1 = c.plane[0] * q[0] + c.plane[1] * q[1] + c.plane[2] * q[2] + c.plane[3];
      if (i > 0 && (h1 > 0) != (previous > 0)) expected.push_back(t);
      previous = h1;
    }
    ASSERT_EQ(n, static_cast<int32_t>(expected.size())) << c.plane[3];
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(got[i], expected[i], 1.0 / kSamples);
  }
}

TEST_F(CurveSearchTest, PlaneCrossingsAtEndsInPlaneAndFullArrays) {
  const double ground[4] = {0, 0, 1, 0};
  // In the plane: no crossing. Starting on it: 0. Touching it at the joint: 0.5 once.
  MemHandle flat = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  MemHandle leaving = Make(3, 3, {0, 0, 0, 1, 0, 1, 2, 0, 1, 3, 0, 2});
  MemHandle touching = Make(3, 3, {0, 0, 2, 1, 0, 1, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 1, 6, 0, 2});
  double out[10];
  EXPECT_EQ(CurvePlaneCrossings(&flat, ground, out, 10), 0);
  ASSERT_EQ(CurvePlaneCrossings(&leaving, ground, out, 10), 1);
  EXPECT_EQ(out[0], 0.0);
  ASSERT_EQ(CurvePlaneCrossings(&touching, ground, out, 10), 1);
  EXPECT_NEAR(out[0], 0.5, 1e-9);
  // Three crossings, room for two: the first two in order.
  MemHandle wave = Make(3, 3, kWave.p);
  const double axis[4] = {0, 1, 0, 0};
  double two[3] = {-1, -1, -1};
  ASSERT_EQ(CurvePlaneCrossings(&wave, axis, two, 2), 2);
  EXPECT_LT(two[0], two[1]);
  EXPECT_EQ(two[2], -1);
  MemHandle quadratic = Make(2, 3, {0, 0, -1, 1, 0, 1, 2, 0, -1});
  EXPECT_EQ(CurvePlaneCrossings(&quadratic, ground, out, 10), 0);
  EXPECT_EQ(ToolError(), kToolErrNotCubic3D);
}

TEST_F(CurveSearchTest, SplitKeepsTheShapeOnBothSides) {
  struct Case {
    const Cubic* curve;
    double t;
    int32_t keptCount, newCount;
  };
  const Case cases[] = {
      {&kArch, 0.5, 4, 4},
      {&kBent, 0.5, 4, 4},
      {&kBent, 0.3, 4, 7},
      {&kWave, 0.8, 7, 4},
  };
  for (const Case& c : cases) {
    MemHandle h = Make(3, 3, c.curve->p);
    const MemHandle after = Own(SplitCurveData(&h, c.t));
    ASSERT_NE(after, 0u);
    Disown(h);
    Own(h);
    ASSERT_EQ(Rec(h).Count(), c.keptCount);
    ASSERT_EQ(Rec(after).Count(), c.newCount);
    // Segment j of a part at local w lies on the original segment holding the
    // split, mapped by hand: whole segments stay, the split one is cut at `cut`.
    const int s = c.curve->Segments();
    const int split = static_cast<int>(c.t * s);
    const double cut = c.t * s - split;
    for (int part = 0; part < 2; ++part) {
      const CurveData rec = Rec(part ? after : h);
      for (int j = 0; j < rec.Segments(); ++j)
        for (int i = 0; i <= 8; ++i) {
          const double w = i / 8.0;
          double original;
          if (part == 0)
            original = j < split ? j + w : split + w * cut;
          else
            original = j == 0 ? split + cut + w * (1 - cut) : split + j + w;
          double got[3], want[3];
          EvalCurvePoint(rec, (j + w) / rec.Segments(), got);
          c.curve->At(original / s, want);
          EXPECT_LT(Dist(got, want), 1e-9) << c.t << " part " << part << " segment " << j << " at " << w;
        }
    }
  }
}

TEST_F(CurveSearchTest, SplitAtAJointCopiesWholeSegmentsAndAtAnEndDoesNothing) {
  std::vector<double> three = kWave.p;
  for (double v : {7.0, 0.0, 0.0, 8.0, 1.0, 0.0, 9.0, 0.0, 0.0}) three.push_back(v);
  MemHandle h = Make(3, 3, three);
  const MemHandle after = Own(SplitCurveData(&h, 1.0 / 3));
  Disown(h);
  Own(h);
  ASSERT_NE(after, 0u);
  EXPECT_EQ(Rec(h).Count(), 4);
  ASSERT_EQ(Rec(after).Count(), 7);
  for (int i = 0; i < 7 * 3; ++i) EXPECT_EQ(Rec(after).Points()[i], three[9 + i]);
  MemHandle whole = Make(3, 3, kArch.p);
  EXPECT_EQ(SplitCurveData(&whole, 0.0), 0u);
  EXPECT_EQ(SplitCurveData(&whole, 1.0), 0u);
  EXPECT_EQ(Rec(whole).Count(), 4);
}

TEST_F(CurveSearchTest, LineCrossingNearestTheStartParameter) {
  const double low = (1 - std::sqrt(5.0) / 3) / 2, high = (1 + std::sqrt(5.0) / 3) / 2;
  struct Case {
    double direction[3], point[3], start;
    int32_t found;
    double t;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 0.1, 1, low},    // y = 1 from the start side
      {{1, 0, 0}, {0, 1, 0}, 0.9, 1, high},   // ... and from the end side
      {{-2, 0, 0}, {5, 1, 0}, 0.6, 1, high},  // direction and point do not matter
      {{0, 1, 0}, {1.5, 7, 0}, 0.0, 1, 0.5},  // the vertical through the top
      {{1, 0, 0}, {0, 3, 0}, 0.5, 0, 0},      // above the arch: no crossing
      {{0, 0, 1}, {1, 1, 0}, 0.2, 0, 0},      // across the arch's plane, off the curve
  };
  const MemHandle h = Make(3, 3, kArch.p);
  for (const Case& c : cases) {
    double t = c.start, p[3] = {-7, -7, -7};
    ASSERT_EQ(IntersectCurveLine(Rec(h), c.direction, c.point, p, &t), c.found) << c.start;
    if (!c.found) {
      EXPECT_EQ(t, c.start);
      continue;
    }
    EXPECT_NEAR(t, c.t, 1e-9);
    double want[3];
    kArch.At(c.t, want);
    EXPECT_LT(Dist(p, want), 1e-9);
  }
}

TEST_F(CurveSearchTest, LineTouchingTheCurveAndLineAlongItsTangent) {
  const MemHandle arch = Make(3, 3, kArch.p);
  // The tangent at the top: a double root at 0.5.
  const double along[3] = {1, 0, 0}, top[3] = {0, 2.25, 0};
  double t = 0.2, p[3];
  ASSERT_EQ(IntersectCurveLine(Rec(arch), along, top, p, &t), 1);
  EXPECT_NEAR(t, 0.5, 1e-3);
  EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
  // The line runs along the tangent at the start parameter itself.
  const MemHandle line = Make(3, 3, {0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0});
  const double diagonal[3] = {1, 1, 0}, origin[3] = {0, 0, 0};
  t = 0.5;
  ASSERT_EQ(IntersectCurveLine(Rec(line), diagonal, origin, p, &t), 1);
  EXPECT_NEAR(t, 0.5, 1e-12);
  EXPECT_NEAR(p[0], 1.5, 1e-12);
}

TEST_F(CurveSearchTest, TwoCurvesMeetWhereDenseSamplingSaysTheyDo) {
  // Crossings of the arch with a second cubic in the plane z = 0, from polylines of
  // dense samples of both curves: each answer must be one of them.
  const Cubic other{{0, 2, 0, 1, -1, 0, 2, 4, 0, 3, 0.5, 0}};
  constexpr int kGrid = 1000;
  std::vector<double> pa, pb;
  double q[3];
  for (int i = 0; i <= kGrid; ++i) {
    kArch.At(i / double(kGrid), q);
    pa.insert(pa.end(), {q[0], q[1]});
    other.At(i / double(kGrid), q);
    pb.insert(pb.end(), {q[0], q[1]});
  }
  std::vector<std::pair<double, double>> sampled;  // crossing parameters on the arch and the other
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j) {
      const double* a0 = &pa[2 * i];
      const double* b0 = &pb[2 * j];
      const double ax = a0[2] - a0[0], ay = a0[3] - a0[1], bx = b0[2] - b0[0], by = b0[3] - b0[1];
      const double den = ax * by - ay * bx;
      if (den == 0) continue;
      const double wx = b0[0] - a0[0], wy = b0[1] - a0[1];
      const double s = (wx * by - wy * bx) / den, r = (wx * ay - wy * ax) / den;
      if (s >= 0 && s < 1 && r >= 0 && r < 1) sampled.push_back({(i + s) / kGrid, (j + r) / kGrid});
    }
  ASSERT_GE(sampled.size(), 2u);
  const MemHandle a = Make(3, 3, kArch.p);
  const MemHandle b = Make(3, 3, other.p);
  for (const auto& [sa, sb] : sampled) {
    double ta = std::clamp(sa + 0.03, 0.0, 1.0), tb = std::clamp(sb - 0.03, 0.0, 1.0), p[3];
    ASSERT_EQ(IntersectTwoCurves(Rec(a), Rec(b), &ta, &tb, p), 1) << sa;
    EXPECT_NEAR(ta, sa, 1e-4);
    EXPECT_NEAR(tb, sb, 1e-4);
    double want[3], onOther[3];
    kArch.At(ta, want);
    other.At(tb, onOther);
    EXPECT_LT(Dist(p, want), 1e-9);
    EXPECT_LT(Dist(onOther, want), 1e-9) << "the answer lies on both curves";
  }
}

TEST_F(CurveSearchTest, TwoCurvesThatCrossStraightTouchOrMiss) {
  const MemHandle diagonal = Make(3, 3, {0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0});
  const MemHandle across = Make(3, 3, {0, 3, 0, 1, 2, 0, 2, 1, 0, 3, 0, 0});
  const MemHandle above = Make(3, 3, {0, 0, 1, 1, 1, 1, 2, 2, 1, 3, 3, 1});
  const MemHandle arch = Make(3, 3, kArch.p);
  const MemHandle roof = Make(3, 3, {0, 2.25, 0, 1, 2.25, 0, 2, 2.25, 0, 3, 2.25, 0});
  double ta = 0.2, tb = 0.9, p[3];
  ASSERT_EQ(IntersectTwoCurves(Rec(diagonal), Rec(across), &ta, &tb, p), 1);
  EXPECT_NEAR(ta, 0.5, 1e-9);
  EXPECT_NEAR(tb, 0.5, 1e-9);
  EXPECT_NEAR(p[0], 1.5, 1e-9);
  ta = 0.2, tb = 0.9;
  EXPECT_EQ(IntersectTwoCurves(Rec(diagonal), Rec(above), &ta, &tb, p), 0);
  EXPECT_TRUE(std::isfinite(ta) && std::isfinite(tb) && ta >= 0 && ta <= 1 && tb >= 0 && tb <= 1);
  // Touching at the arch's top: the step system turns singular there; the answer
  // stays finite and in range, and when it reports a meeting it is the top.
  ta = 0.3, tb = 0.7;
  const int32_t met = IntersectTwoCurves(Rec(arch), Rec(roof), &ta, &tb, p);
  ASSERT_TRUE(std::isfinite(ta) && std::isfinite(tb) && std::isfinite(p[0]) && std::isfinite(p[1]));
  if (met) {
    EXPECT_NEAR(p[0], 1.5, 1e-2);
  }
}
