/*
 * Checks the tolerant comparison of doubles, the tolerance behind it, and fixed-point arithmetic
 * in two formats. The tolerance outlives a single call, so the tests that depend on it start with
 * InitFpoint. The fixed-point tests turn reals into a format, calculate there and turn the result
 * back, then try the edges: overflow, NaN, division by zero and the zero vector. Static assertions
 * settle at compile time that the two formats cannot be mixed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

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
    // The result is the sign of a - b, or 0 within the tolerance. A gap of 0.5 at 1e6 is only 5e-7
    // of the value: too wide for the absolute test, close enough for the relative one.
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
  // FpSetEps returns the tolerance that was in force, also when it refuses the new one, so 0.1
  // coming back on the next call shows that -1.0 was not taken.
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
    // The slack grows with the quotient: 800 is allowed an error of about 0.08, 0.75 only about
    // 0.0001.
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
  // Index 12 would land at 3 if the conversion transposed the matrix.
  m[12] = 2.25;
  Fixed f[16];
  MatReal2Fix(m, f);
  EXPECT_EQ(f[0], kFixedOne);
  EXPECT_EQ(f[5], -kFixedOne / 2);
  EXPECT_EQ(f[12], kFixedOne * 9 / 4);
  EXPECT_EQ(f[1], 0);
}

// Which fixed format a call uses follows from its operands; mixing them does not compile.
template <typename A, typename B>
constexpr bool kMultiplies = requires(A a, B b) { Fmul(a, b); };
// A missing overload makes the requires expression false instead of stopping the build, so the ban
// can be asserted.
template <typename A, typename B>
constexpr bool kDivides = requires(A a, B b) { Fdiv(a, b); };
static_assert(kMultiplies<Fixed, Fixed> && kMultiplies<Fixed10, Fixed10>);
static_assert(!kMultiplies<Fixed10, Fixed> && !kMultiplies<Fixed, Fixed10>);
static_assert(kDivides<Fixed, Fixed> && kDivides<Fixed10, Fixed10>);
static_assert(!kDivides<Fixed10, Fixed> && !kDivides<Fixed, Fixed10>);
// An implicit conversion would let a 16.16 value pass as 22.10 with its scale off by 64 (65536 /
// 1024).
static_assert(!std::is_convertible_v<Fixed, Fixed10> && !std::is_convertible_v<Fixed10, Fixed>);

TEST(NumbersTest, TheTwoFixedFormats) {
  // The same reals in 16.16 and in 22.10: each format keeps its own scale.
  struct Case {
    double a, b, product, quotient;
  } cases[] = {
      {1.5, 2.0, 3.0, 0.75},
      {-1.5, 2.0, -3.0, -0.75},
      {0.5, -0.25, -0.125, -2.0},
      {100.0, 0.125, 12.5, 800.0},
      {40000.0, 0.5, 20000.0, 80000.0},  // beyond 16.16, inside 22.10
  };
  for (const Case& c : cases) {
    const Fixed10 a = Fix10FromReal(c.a), b = Fix10FromReal(c.b);
    // Equality is exact because these operands and results are whole multiples of 1/1024: 100.0 *
    // 0.125 is 102400 * 128 / 1024 = 12800 bits, which is 12.5.
    EXPECT_EQ(Fix10ToReal(Fmul(a, b)), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(Fix10ToReal(Fdiv(a, b)), c.quotient) << c.a << " / " << c.b;
  }
  EXPECT_EQ(kFixed10One.bits, 1024);
  EXPECT_EQ(Fmul(kFixed10One, kFixed10One), kFixed10One);
  EXPECT_EQ(Fmul(kFixedOne, kFixedOne), kFixedOne);
  // Reals come in truncated toward zero (not rounded, as 16.16 does).
  EXPECT_EQ(Fix10FromReal(1.9999 / 1024).bits, 1);
  EXPECT_EQ(Fix10FromReal(-1.9999 / 1024).bits, -1);
  EXPECT_EQ(Fix10FromReal(1e12).bits, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Fix10FromReal(std::nan("")).bits, 0);
  EXPECT_EQ(Fmul(Fixed10{-1}, Fixed10{1}).bits, 0);
  EXPECT_EQ(Fdiv(Fixed10{-5}, Fixed10{0}).bits, std::numeric_limits<int32_t>::min());
  // The perspective weight of the faceting: w = (z + d) / d.
  const Fixed10 z = Fix10FromReal(50.0), d = Fix10FromReal(100.0);
  EXPECT_EQ(Fdiv(z + d, d), Fix10FromReal(1.5));
  EXPECT_EQ((d - z).bits, 50 * 1024);

  Fixed10 v[3] = {Fix10FromReal(3.0), Fix10FromReal(4.0), Fixed10{}};
  Fnormalize(v);
  // 0.6 * 1024 is 614.4, which no whole number of bits can hit, hence one unit of slack.
  EXPECT_NEAR(v[0].bits, 0.6 * 1024, 1);
  EXPECT_NEAR(v[1].bits, 0.8 * 1024, 1);
  EXPECT_EQ(v[2].bits, 0);
  Fixed10 zero[3] = {};
  Fnormalize(zero);
  EXPECT_EQ(zero[0].bits | zero[1].bits | zero[2].bits, 0);
}

}  // namespace
