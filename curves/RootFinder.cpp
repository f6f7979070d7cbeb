/*
 * Closes in on a sign change, with the best estimate in b, the previous one in a, and c on the
 * other side of the root. Each step interpolates when that promises enough progress and otherwise
 * halves the bracket.
 */
#include "curves/RootFinder.h"

#include <algorithm>
#include <cmath>

#include "platform/korvath/Numbers.h"

namespace {
constexpr int32_t kMaxSteps = 100;
constexpr double kMachineTolerance = 6e-8;
}  // namespace

int32_t FindRootBrent(RootFunction f, double a, double b, double* root, void* user) {
  double fa = f(a, user), fb = f(b, user);
  if (FpRSign(fa * fb) > 0) return 0;
  if (FpRSign(fa) == 0) {
    *root = a;
    return 1;
  }
  if (FpRSign(fb) == 0) {
    *root = b;
    return 1;
  }
  double c = b, fc = fb;
  double d = b - a, e = d;
  for (int32_t step = 0; step < kMaxSteps; ++step) {
    // Once b and c share a sign, a becomes the other end again; the first pass starts this way, as
    // c equals b.
    if (fb * fc > 0.0) {
      c = a;
      fc = fa;
      d = e = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol1 = kMachineTolerance * std::fabs(b) + 0.5 * RootTolerance;
    const double xm = (c - b) / 2.0;
    if (std::fabs(xm) <= tol1 || fb == 0.0) {
      *root = b;
      return 1;
    }
    if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
      const double s = fb / fa;
      double p, q;
      // Two distinct points allow a secant step, three an inverse quadratic one.
      if (a == c) {
        p = 2.0 * xm * s;
        q = 1.0 - s;
      } else {
        q = fa / fc;
        const double r = fb / fc;
        p = s * (2.0 * xm * q * (q - r) - (b - a) * (r - 1.0));
        q = (q - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (p > 0.0) q = -q;
      p = std::fabs(p);
      // Interpolation must stay within three quarters of the bracket and under half the step
      // before last.
      if (2.0 * p < std::min(3.0 * xm * q - std::fabs(tol1 * q), std::fabs(e * q))) {
        e = d;
        d = p / q;
      } else {
        d = xm;
        e = d;
      }
    } else {
      d = xm;
      e = d;
    }
    a = b;
    fa = fb;
    b += std::fabs(d) > tol1 ? d : std::copysign(tol1, xm);
    fb = f(b, user);
  }
  return 0;
}
