#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/korvath/Numbers.h"

namespace {

TEST(NumbersTest, TolerantComparisons) {
  InitFpoint();
  const double eps = FpGetEps();
  struct Case {
    double a, b;
    int abs, rel;
  } cases[] = {
      {1.0, 1.0, 0, 0},
      {1.0, 1.0 + eps / 2, 0, 0},
      {1.0, 1.0 + 3 * eps, -1, -1},
      {2.0, 1.0, 1, 1},
      // Large values: the relative test scales its tolerance, the absolute one does not.
      {1e6, 1e6 + 0.5, -1, 0},
      {-1e6, -1e6 - 0.5, 1, 0},
      {0.0, -eps / 2, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FpCmp(c.a, c.b), c.abs) << c.a << " vs " << c.b;
    EXPECT_EQ(FpRCmp(c.a, c.b), c.rel) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(FpSign(eps / 2), 0);
  EXPECT_EQ(FpSign(-3 * eps), -1);
  EXPECT_EQ(FpRSign(3 * eps), 1);
}

TEST(NumbersTest, ToleranceSetAndRestore) {
  InitFpoint();
  const double previous = FpSetEps(0.1);
  EXPECT_EQ(FpCmp(1.0, 1.05), 0);
  EXPECT_EQ(FpSetEps(-1.0), 0.1) << "a negative tolerance is refused";
  EXPECT_EQ(FpSetEps(std::numeric_limits<double>::quiet_NaN()), 0.1);
  EXPECT_EQ(FpGetEps(), 0.1);
  FpRestoreEps(previous);
  EXPECT_EQ(FpGetEps(), kFpDefaultEps);
}

TEST(NumbersTest, FixedPoint) {
  struct Case {
    double a, b, product, quotient;
  } cases[] = {
      {1.5, 2.0, 3.0, 0.75},
      {-1.5, 2.0, -3.0, -0.75},
      {0.5, -0.25, -0.125, -2.0},
      {100.0, 0.125, 12.5, 800.0},
  };
  for (const Case& c : cases) {
    const Fixed a = FixFromReal(c.a), b = FixFromReal(c.b);
    EXPECT_NEAR(FixToReal(Fmul(a, b)), c.product, 2.0 / kFixedOne) << c.a << " * " << c.b;
    EXPECT_NEAR(FixToReal(Fdiv(a, b)), c.quotient, std::fabs(c.quotient) * 1e-4 + 2.0 / kFixedOne) << c.a << " / " << c.b;
  }
  // Truncation toward zero, like the integer division it replaces.
  EXPECT_EQ(Fmul(-1, 1), 0);
  EXPECT_EQ(Fdiv(kFixedOne, 0), std::numeric_limits<Fixed>::max());
  EXPECT_EQ(Fdiv(-kFixedOne, 0), std::numeric_limits<Fixed>::min());
  EXPECT_EQ(FixFromReal(1e12), std::numeric_limits<Fixed>::max());
  EXPECT_EQ(FixFromReal(std::nan("")), 0);

  Fixed v[3] = {FixFromReal(3.0), FixFromReal(4.0), 0};
  Fnormalize(v);
  EXPECT_NEAR(FixToReal(v[0]), 0.6, 1e-4);
  EXPECT_NEAR(FixToReal(v[1]), 0.8, 1e-4);
  Fixed zero[3] = {0, 0, 0};
  Fnormalize(zero);
  EXPECT_EQ(zero[0] | zero[1] | zero[2], 0);

  double m[16] = {};
  m[0] = 1.0;
  m[5] = -0.5;
  m[12] = 2.25;
  Fixed f[16];
  MatReal2Fix(m, f);
  EXPECT_EQ(f[0], kFixedOne);
  EXPECT_EQ(f[5], -kFixedOne / 2);
  EXPECT_EQ(f[12], kFixedOne * 9 / 4);
  EXPECT_EQ(f[1], 0);
}

}  // namespace
