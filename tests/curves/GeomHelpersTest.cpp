/*
 * Checks the cubic solver against polynomials with known roots, down to degree zero, and reads a
 * posted error back by its class.
 */
#include <vector>

#include "CurveTestSupport.h"
#include "curves/GeomHelpers.h"

using GeomHelpersTest = CurveTest;

TEST_F(GeomHelpersTest, PolynomialRoots) {
  struct Case {
    const char* what;
    // Constant term first: -6, 11, -6, 1 is x^3 - 6x^2 + 11x - 6 = (x-1)(x-2)(x-3).
    double c0, c1, c2, c3;
    // Ascending, since roots are compared by index; a repeated root is listed once, so
    // (x-1)(x-2)^2 gives {1, 2}.
    std::vector<double> roots;
  };
  const std::vector<Case> cases = {
      {"three roots", -6, 11, -6, 1, {1, 2, 3}},
      {"small three roots", 0, -0.01, 0, 1, {-0.1, 0, 0.1}},
      {"one real root", -1, 0, 0, 1, {1}},
      {"double and single", -4, 8, -5, 1, {1, 2}},
      {"triple", -1, 3, -3, 1, {1}},
      {"quadratic when cubic term vanishes", -2, -1, 1, 0, {-1, 2}},
      {"small quadratic", -1e-8, 0, 1, 0, {-1e-4, 1e-4}},
      {"no real roots", 1, 0, 1, 0, {}},
      {"double quadratic root", 1, -2, 1, 0, {1}},
      {"linear", 3, -2, 0, 0, {1.5}},
      {"constant", 5, 0, 0, 0, {}},
      {"zero", 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    double roots[3];
    const int32_t n = SolveCubic(c.c0, c.c1, c.c2, c.c3, roots);
    // A wrong count must stop here, or the loop could index past c.roots.
    ASSERT_EQ(n, static_cast<int32_t>(c.roots.size())) << c.what;
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-7) << c.what << " root " << i;
  }
}

TEST_F(GeomHelpersTest, PostErrorPostsClassAndCode) {
  PostError(13, 108);
  ErrRecord r;
  ASSERT_EQ(ErrGet(13, &r), 2);
  EXPECT_EQ(r.code, 108);
  // The single code passed in is expected in both fields.
  EXPECT_EQ(r.subcode, 108);
}
