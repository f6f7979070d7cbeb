/*
 * Compares reals within one shared tolerance and does arithmetic in two 32-bit fixed-point
 * formats. The comparisons read a file-wide tolerance that the setter replaces only with a
 * positive finite value, so a change affects every later comparison. Fixed-point products and
 * quotients pass through 64-bit helpers that clamp the result, while normalization goes through
 * doubles and converts back.
 */
#include "platform/korvath/Numbers.h"

#include <cmath>
#include <limits>

namespace {

double gEps = kFpDefaultEps;

int8_t Sign(double d) { return d < 0.0 ? -1 : 1; }

Fixed Saturate(int64_t v) {
  if (v > std::numeric_limits<Fixed>::max()) return std::numeric_limits<Fixed>::max();
  if (v < std::numeric_limits<Fixed>::min()) return std::numeric_limits<Fixed>::min();
  return static_cast<Fixed>(v);
}

// Both fixed formats share the arithmetic; only the count of fraction bits differs.
int32_t Multiply(int32_t a, int32_t b, int fraction) {
  // Shifting the magnitude matters for negatives: raw -1 times raw 1 gives 0 here, where an
  // arithmetic right shift of -1 would give -1.
  const int64_t p = static_cast<int64_t>(a) * b;
  // Truncate toward zero, as a division would.
  return Saturate(p >= 0 ? p >> fraction : -((-p) >> fraction));
}

int32_t Divide(int32_t a, int32_t b, int fraction) {
  if (b == 0) return a < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  // Scaling the dividend first keeps the fraction bits: in 16.16, 1.0 / 2.0 is (65536 * 65536) /
  // 131072 = 32768, or 0.5.
  return Saturate((static_cast<int64_t>(a) * (int64_t{1} << fraction)) / b);
}

}  // namespace

int8_t FpCmp(double a, double b) {
  const double d = a - b;
  return std::fabs(d) <= gEps ? 0 : Sign(d);
}

int8_t FpRCmp(double a, double b) {
  const double d = a - b;
  // With the default tolerance, 2000000 and 2000001 compare equal, since the allowance grows to
  // about 2; FpCmp answers -1.
  const double scale = std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
  return std::fabs(d) <= gEps * scale ? 0 : Sign(d);
}

int8_t FpSign(double a) { return std::fabs(a) <= gEps ? 0 : Sign(a); }

// Against zero the relative scale is max(1, |a|), so for tolerances below 1 the absolute test
// gives the same answer.
int8_t FpRSign(double a) { return FpSign(a); }

double FpGetEps() { return gEps; }

double FpSetEps(double eps) {
  const double previous = gEps;
  if (std::isfinite(eps) && eps > 0.0) gEps = eps;
  return previous;
}

void FpRestoreEps(double previous) { FpSetEps(previous); }

void InitFpoint() { gEps = kFpDefaultEps; }

Fixed FixFromReal(double value) {
  if (std::isnan(value)) return 0;
  const double scaled = std::nearbyint(value * kFixedOne);
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined.
  if (scaled >= 2147483647.0) return std::numeric_limits<Fixed>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<Fixed>::min();
  return static_cast<Fixed>(scaled);
}

double FixToReal(Fixed value) { return static_cast<double>(value) / kFixedOne; }

Fixed Fmul(Fixed a, Fixed b) { return Multiply(a, b, 16); }

Fixed Fdiv(Fixed a, Fixed b) { return Divide(a, b, 16); }

void Fnormalize(Fixed v[3]) {
  const double x = FixToReal(v[0]), y = FixToReal(v[1]), z = FixToReal(v[2]);
  const double len = std::sqrt(x * x + y * y + z * z);
  if (len == 0.0) return;
  v[0] = FixFromReal(x / len);
  v[1] = FixFromReal(y / len);
  v[2] = FixFromReal(z / len);
}

Fixed10 Fix10FromReal(double value) {
  if (std::isnan(value)) return Fixed10{};
  const double scaled = std::trunc(value * kFixed10One.bits);
  if (scaled >= 2147483647.0) return Fixed10{std::numeric_limits<int32_t>::max()};
  if (scaled <= -2147483648.0) return Fixed10{std::numeric_limits<int32_t>::min()};
  return Fixed10{static_cast<int32_t>(scaled)};
}

double Fix10ToReal(Fixed10 value) { return static_cast<double>(value.bits) / kFixed10One.bits; }

Fixed10 Fmul(Fixed10 a, Fixed10 b) { return Fixed10{Multiply(a.bits, b.bits, 10)}; }

Fixed10 Fdiv(Fixed10 a, Fixed10 b) { return Fixed10{Divide(a.bits, b.bits, 10)}; }

void Fnormalize(Fixed10 v[3]) {
  // Raw bits suffice because the factor 1024 cancels in the ratio: (3072, 4096, 0) has length 5120
  // and becomes (614, 819, 0).
  const double x = v[0].bits, y = v[1].bits, z = v[2].bits;
  const double len = std::sqrt(x * x + y * y + z * z);
  if (len == 0.0) return;
  for (int i = 0; i < 3; ++i) v[i] = Fix10FromReal(v[i].bits / len);
}

void MatReal2Fix(const double m[16], Fixed out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = FixFromReal(m[i]);
}
