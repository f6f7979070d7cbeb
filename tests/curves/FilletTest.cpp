// Fillets between two lines: the centre of the touching circle, the iteration on the
// curves and the trims back to the tangent points.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "curves/CLine.h"
#include "curves/Fillet.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr double kTol = 1e-9;

void ExpectAt(const double* p, double x, double y, double z) {
  EXPECT_NEAR(p[0], x, kTol);
  EXPECT_NEAR(p[1], y, kTol);
  EXPECT_NEAR(p[2], z, kTol);
}

using FilletTest = CurveDocumentTest;

TEST_F(FilletTest, TheCentreTouchesBothLinesOnTheSideOfTheCorner) {
  const double a[3] = {5, 0, 0}, da[3] = {1, 0, 0}, b[3] = {0, 5, 0}, db[3] = {0, 1, 0};
  double c[3];
  ASSERT_TRUE(FilletCentre(a, da, b, db, 1.0, c));
  ExpectAt(c, 1, 1, 0);
  // Sixty degrees: the tangent points lie r / tan(30 degrees) from the corner, and the
  // centre r from each line.
  const double s = std::sqrt(3.0) / 2, b60[3] = {2.5, 5 * s, 0}, d60[3] = {0.5, s, 0};
  ASSERT_TRUE(FilletCentre(a, da, b60, d60, 2.0, c));
  EXPECT_NEAR(c[0], 2.0 * std::sqrt(3.0), kTol);
  EXPECT_NEAR(c[1], 2.0, kTol);
  EXPECT_NEAR(std::fabs(c[0] * d60[1] - c[1] * d60[0]), 2.0, kTol);
  // Off the plane of the lines: at the mean height of the two points.
  const double a3[3] = {5, 0, 2}, b3[3] = {0, 5, 2};
  ASSERT_TRUE(FilletCentre(a3, da, b3, db, 1.0, c));
  ExpectAt(c, 1, 1, 2);
  EXPECT_FALSE(FilletCentre(a, da, b, da, 1.0, c)) << "parallel lines";
}

TEST_F(FilletTest, TwoLinesAreFilletedAndCutBackToTheTangentPoints) {
  NewDocument();
  const double o[3] = {0, 0, 0}, x5[3] = {5, 0, 0}, y5[3] = {0, 5, 0};
  CLine* first = MakeLineObject(x5, o, 0);
  CLine* second = MakeLineObject(o, y5, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  double ta = 0.0, tb = 0.0, c[3];
  ASSERT_TRUE(FilletOnCurves(first, 0.2, second, 0.8, 1.0, 1e-9, &ta, &tb, c));
  ExpectAt(c, 1, 1, 0);
  double pa[3], pb[3];
  first->PointAt(ta, pa);
  second->PointAt(tb, pb);
  ExpectAt(pa, 1, 0, 0);
  ExpectAt(pb, 0, 1, 0);
  double ac[3], bc[3], n[3];
  for (int k = 0; k < 3; ++k) {
    ac[k] = pa[k] - c[k];
    bc[k] = pb[k] - c[k];
  }
  n[0] = ac[1] * bc[2] - ac[2] * bc[1];
  n[1] = ac[2] * bc[0] - ac[0] * bc[2];
  n[2] = ac[0] * bc[1] - ac[1] * bc[0];
  TrimToFillet(first, pa, ta, second, pb, tb, c, n);
  double p[3];
  first->PointAt(0.0, p);
  ExpectAt(p, 5, 0, 0);
  first->PointAt(1.0, p);
  ExpectAt(p, 1, 0, 0);
  second->PointAt(0.0, p);
  ExpectAt(p, 0, 1, 0);
  second->PointAt(1.0, p);
  ExpectAt(p, 0, 5, 0);
}

}  // namespace
