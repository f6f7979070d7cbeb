// NURBS curves handed over by importers: chord-length knots and the conversion into
// Bezier spans, checked against the B-spline's own basis functions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curves/CNurbs.h"
#include "curves/CurveData.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"

namespace {

// Cox-de Boor from its definition, the right end of the last span included.
double Basis(const std::vector<double>& u, int i, int p, double x) {
  if (p == 0) {
    // The half-open test gives x = u.back() to no span, so the last span of non-zero length claims
    // it. For the knots 0.6, 1, 1, 1, 1 at the end, that is the span from 0.6 to 1. Without this
    // case the curve's end point would sum to zero.
    const bool last = x == u.back() && u[i] < u[i + 1] && u[i + 1] == u.back();
    return (u[i] <= x && x < u[i + 1]) || last ? 1.0 : 0.0;
  }
  double v = 0.0;
  // Repeated knots make a denominator zero; the guards here and below count such a term as 0
  // instead of dividing.
  if (u[i + p] > u[i]) v += (x - u[i]) / (u[i + p] - u[i]) * Basis(u, i, p - 1, x);
  if (u[i + p + 1] > u[i + 1]) v += (u[i + p + 1] - x) / (u[i + p + 1] - u[i + 1]) * Basis(u, i + 1, p - 1, x);
  return v;
}

// A NURBS record of n points in the plane with the given knots.
MemHandle Record(int d, const std::vector<std::vector<double>>& pts, const std::vector<double>& knots) {
  const int n = static_cast<int>(pts.size());
  // Past the 48 bytes, each point accounts for four doubles (three coordinates and one knot) and
  // the degree adds d more. A cubic with four points takes 48 + 19 * 8 = 200 bytes, the size the
  // CNurbs test also expects.
  const MemHandle h = MemNewHandle(48 + (d + n * 4) * 8);
  CurveDataLock lock(h);
  lock->SetDegree(d);
  lock->SetCount(n);
  lock->SetDimension(3);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) lock->Point(i)[c] = pts[i][c];
  for (size_t m = 0; m < knots.size(); ++m) lock->JointTable()[m] = knots[m];
  return h;
}

double Bezier(const double* p, int d, double t, int c) {
  double v = 0.0;
  // tgamma(k + 1) is k!, so the quotient is the binomial coefficient of the Bernstein polynomial.
  // The points are packed in threes, and pow(0, 0) is 1, so t = 0 and t = 1 give the end points.
  for (int j = 0; j <= d; ++j) v += std::tgamma(d + 1) / (std::tgamma(j + 1) * std::tgamma(d - j + 1)) *
                                    std::pow(t, j) * std::pow(1 - t, d - j) * p[j * 3 + c];
  return v;
}

TEST(NurbsTest, SingleSpansConvertToThemselves) {
  for (int d : {2, 3}) {
    std::vector<std::vector<double>> pts = {{0, 0, 0}, {1, 2, 0}, {3, 1, 0}, {4, 4, 1}};
    // The quadratic round keeps only the first three points.
    pts.resize(d + 1);
    std::vector<double> knots(d + 1, 0.0);
    // With d + 1 zeros and d + 1 ones there is a single span, where the B-spline basis equals the
    // Bernstein basis, so the points must come back unchanged.
    knots.insert(knots.end(), d + 1, 1.0);
    const MemHandle h = Record(d, pts, knots);
    MemHandle out;
    {
      CurveDataLock lock(h);
      out = NurbsToBezierData(*lock, false);
    }
    ASSERT_NE(out, 0u);
    {
      CurveDataLock lock(out);
      ASSERT_EQ(lock->Count(), d + 1);
      for (int i = 0; i <= d; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(lock->Point(i)[c], pts[i][c], 1e-12) << d << " " << i;
    }
    // The converted data goes back through ReleaseCurveData, while the record allocated by
    // MemNewHandle goes back through MemHandleRelease.
    ReleaseCurveData(out);
    MemHandleRelease(h);
  }
}

TEST(NurbsTest, TheNurbsObjectHoldsItsKnotsAfterItsPoints) {
  auto* curve = CObject::New<CNurbs>();
  ASSERT_NE(curve, nullptr);
  curve->InitNurbsData(nullptr, 3, 3, 4, 0);
  ASSERT_NE(curve->curveData, 0u);
  EXPECT_EQ(MemHandleSize(curve->curveData), 48 + (3 + 4 * 4) * 8);
  const double pts[12] = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0};
  {
    CurveDataLock lock(curve->curveData);
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) lock->Point(i)[c] = pts[3 * i + c];
  }
  // Four points of degree 3 need 4 + 3 + 1 = 8 knots; four zeros and four ones again make one span
  // that is already a Bezier curve.
  for (int m = 0; m < 8; ++m) curve->Knots()[m] = m < 4 ? 0.0 : 1.0;
  double out[12] = {};
  ASSERT_TRUE(curve->ConvertToBezier(out));
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(out[i], pts[i], 1e-12) << i;
  EXPECT_EQ(curve->GetTag(), kTagNurbs);
  curve->Delete();
}

TEST(NurbsTest, ChordLengthKnotsFollowTheSpacingOfThePoints) {
  // Cubic, five points spaced 1, 1, 2, 2 apart: total 6; interior knot 4 is L2 / 6.
  const double pts[15] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 4, 0, 0, 6, 0, 0};
  double knots[9];
  ChordLengthKnots(pts, 3, 3, 3, 5, 0, knots);
  const double want[9] = {0, 0, 0, 0, 2.0 / 6, 1, 1, 1, 1};
  for (int m = 0; m < 9; ++m) EXPECT_NEAR(knots[m], want[m], 1e-12) << m;
  // Quadratic: chord midpoints 0.5, 1.5, 3, 5 over the last one.
  double q[8];
  ChordLengthKnots(pts, 3, 2, 3, 5, 0, q);
  // Three end knots on each side leave two interior ones, taken from the second and third
  // midpoints; the last midpoint, 5, is the divisor.
  const double wantQ[8] = {0, 0, 0, 1.5 / 5, 3.0 / 5, 1, 1, 1};
  for (int m = 0; m < 8; ++m) EXPECT_NEAR(q[m], wantQ[m], 1e-12) << m;
}

// Every span's Bezier points trace the B-spline exactly; a span of no length
// collapses onto one point.
TEST(NurbsTest, SpansTraceTheBSpline) {
  const std::vector<std::vector<double>> pts = {{0, 0, 0}, {1, 3, 0}, {4, 3, 1}, {6, 0, 0}, {8, 2, 2}, {9, -1, 0}};
  // The second knot vector repeats 0.5, so span 4 runs from 0.5 to 0.5 and has no length.
  for (const std::vector<double>& knots : {std::vector<double>{0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1},
                                           std::vector<double>{0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}}) {
    const MemHandle h = Record(3, pts, knots);
    MemHandle out;
    {
      CurveDataLock lock(h);
      out = NurbsToBezierData(*lock, false);
    }
    ASSERT_NE(out, 0u);
    {
      CurveDataLock lock(out);
      // Neighbouring spans share an end point, so three cubic spans need 3 * 3 + 1 = 10 points,
      // the empty span included.
      ASSERT_EQ(lock->Count(), (6 - 3) * 3 + 1);
      for (int span = 3; span <= 5; ++span) {
        const double a = knots[span], b = knots[span + 1];
        // Span 4 starts at point 3, which is also the last point of span 3.
        const double* p = lock->Point((span - 3) * 3);
        // Steps of 0.25 are exact in binary, so the loop does reach t = 1.
        for (double t = 0.0; t <= 1.0; t += 0.25) {
          const double x = a + (b - a) * t;
          for (int c = 0; c < 3; ++c) {
            double want = 0.0;
            for (int i = 0; i < 6; ++i) want += Basis(knots, i, 3, x) * pts[i][c];
            EXPECT_NEAR(Bezier(p, 3, t, c), want, 1e-9) << span << " " << t;
          }
        }
      }
    }
    ReleaseCurveData(out);
    MemHandleRelease(h);
  }
}

TEST(NurbsTest, OnlyQuadraticAndCubicCurvesConvert) {
  std::vector<double> knots(10, 0.0);
  const MemHandle h = Record(4, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, knots);
  {
    CurveDataLock lock(h);
    EXPECT_EQ(NurbsToBezierData(*lock, true), 0u);
  }
  EXPECT_NE(ErrGet(kErrTools), 0);
  // The refusal leaves an error recorded; it is cleared here so that it does not carry over into
  // later tests.
  ResetErrorHandler(kErrTools);
  MemHandleRelease(h);
}

}  // namespace
