#include "curves/GeomHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/korvath/Errors.h"

void PostError(int32_t errClass, int32_t code) {
  ErrRecord record;
  record.severity = kSevError;
  record.code = code;
  record.subcode = code;
  ErrSet(errClass, &record);
}

namespace {

// Relative size below which a leading coefficient or a discriminant counts as zero:
// the polynomial's own scale decides, so small and large curves solve alike.
constexpr double kNegligible = 1e-12;

bool Negligible(double lead, double scale) { return std::fabs(lead) <= kNegligible * scale; }

// Linear c0 + c1 t.
int32_t SolveLinear(double c0, double c1, double* roots) {
  if (c1 == 0.0 || Negligible(c1, std::fabs(c0))) return 0;
  roots[0] = -c0 / c1;
  return 1;
}

}  // namespace

int32_t SolveQuadratic(double c0, double c1, double c2, double* roots) {
  if (c2 == 0.0 || Negligible(c2, std::max(std::fabs(c0), std::fabs(c1)))) return SolveLinear(c0, c1, roots);
  const double p = c1 / (2.0 * c2);
  const double q = c0 / c2;
  const double disc = p * p - q;
  if (Negligible(disc, std::max(p * p, std::fabs(q)))) {
    roots[0] = -p;
    return 1;
  }
  if (disc < 0.0) return 0;
  // The root of larger magnitude first, the other through the product: no
  // cancellation.
  const double sq = std::sqrt(disc);
  const double big = p > 0.0 ? -p - sq : -p + sq;
  const double other = big != 0.0 ? q / big : 0.0;
  roots[0] = std::min(big, other);
  roots[1] = std::max(big, other);
  return 2;
}

int32_t SolveCubic(double c0, double c1, double c2, double c3, double* roots) {
  const double scale = std::max({std::fabs(c0), std::fabs(c1), std::fabs(c2)});
  if (c3 == 0.0 || Negligible(c3, scale)) return SolveQuadratic(c0, c1, c2, roots);
  // t^3 + a t^2 + b t + c, then t = x - a/3 gives x^3 + p x + q.
  const double a = c2 / c3, b = c1 / c3, c = c0 / c3;
  const double shift = a / 3.0;
  const double p = b - a * a / 3.0;
  const double q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
  const double disc = q * q / 4.0 + p * p * p / 27.0;
  const double discScale = q * q / 4.0 + std::fabs(p * p * p / 27.0);
  int32_t count = 0;
  if (discScale == 0.0 || Negligible(disc, discScale)) {
    // A double root (or a triple one when p and q vanish).
    const double u = std::cbrt(-q / 2.0);
    roots[count++] = 2.0 * u - shift;
    if (u != 0.0) roots[count++] = -u - shift;
  } else if (disc > 0.0) {
    const double sq = std::sqrt(disc);
    roots[count++] = std::cbrt(-q / 2.0 + sq) + std::cbrt(-q / 2.0 - sq) - shift;
  } else {
    const double r = std::sqrt(-p / 3.0);
    const double cosArg = std::clamp(-q / (2.0 * r * r * r), -1.0, 1.0);
    const double phi = std::acos(cosArg) / 3.0;
    for (int32_t i = 0; i < 3; ++i)
      roots[count++] = 2.0 * r * std::cos(phi - 2.0 * std::numbers::pi * i / 3.0) - shift;
  }
  std::sort(roots, roots + count);
  return count;
}
