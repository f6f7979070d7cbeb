/*
 * Computes on arrays of doubles with plain loops; lengths come from the dot product and angles
 * from the cross and dot products. Nothing is kept between calls, and the caller supplies the room
 * for each result. The componentwise loops read index i before writing it, so an output may be the
 * very array of an input, but not one shifted by some elements. The matrix functions collect
 * RowTimes results in a local array and copy them out last.
 */
#include "platform/korvath/Vect.h"

#include <algorithm>
#include <cmath>

#include "platform/korvath/Numbers.h"

void VectCopy(int32_t n, const double* from, double* to) {
  // std::copy does not allow its destination to start inside the source range, so a copy onto
  // itself is skipped.
  if (from != to) std::copy(from, from + n, to);
}

void VectClear(int32_t n, double* v) { std::fill(v, v + n, 0.0); }

void VectFill(int32_t n, double value, double* out) { std::fill(out, out + n, value); }

void VectSet3(double* v, double x, double y, double z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void VectISet3(double* v, int32_t x, int32_t y, int32_t z) { VectSet3(v, x, y, z); }

void VectAdd(int32_t n, const double* a, const double* b, double* out) {
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void VectSub(int32_t n, const double* a, const double* b, double* out) {
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

void VectMul(int32_t n, const double* a, const double* b, double* out) {
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void VectScale(int32_t n, const double* v, double factor, double* out) {
  for (int32_t i = 0; i < n; ++i) out[i] = v[i] * factor;
}

void VectNeg(int32_t n, const double* v, double* out) {
  for (int32_t i = 0; i < n; ++i) out[i] = -v[i];
}

void VectAbs(int32_t n, const double* v, double* out) {
  for (int32_t i = 0; i < n; ++i) out[i] = std::fabs(v[i]);
}

// t is not clamped: between 10 and 20, 0.25 gives 12.5 and 1.5 gives 25.
void VectIntrp(int32_t n, const double* a, const double* b, double t, double* out) {
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] + t * (b[i] - a[i]);
}

void VectOrder(int32_t n, double* low, double* high) {
  for (int32_t i = 0; i < n; ++i)
    if (low[i] > high[i]) std::swap(low[i], high[i]);
}

double VectDot(int32_t n, const double* a, const double* b) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

double VectMag(int32_t n, const double* v) { return std::sqrt(VectDot(n, v, v)); }

double VectDist(int32_t n, const double* a, const double* b) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double d = a[i] - b[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}

void VectCross(const double* a, const double* b, double* out) {
  // All three components are computed before the first store, since out may be a or b.
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  VectSet3(out, x, y, z);
}

double VectAngle(const double* a, const double* b) {
  const double ma = VectMag(3, a), mb = VectMag(3, b);
  if (ma == 0.0 || mb == 0.0) return 0.0;
  // atan2 of |a x b| and a.b keeps precision near 0 and pi, where acos loses it.
  double c[3];
  VectCross(a, b, c);
  return std::atan2(VectMag(3, c), VectDot(3, a, b));
}

double VectNormalize(int32_t n, const double* v, double length, double* out) {
  const double mag = VectMag(n, v);
  if (FpSign(mag) == 0) {
    VectCopy(n, v, out);
    return mag;
  }
  // For (3, 4) and length 10, mag is 5 and the factor 2, giving (6, 8); a negative length reverses
  // the direction.
  VectScale(n, v, length / mag, out);
  return mag;
}

namespace {

// Row vector (v, fill...) of four times the matrix.
void RowTimes(int32_t n, const double* v, double w, const double* m, double* r) {
  // A v of two components becomes (x, y, 0, w); with n = 4 the loop replaces w by v[3].
  double p[4] = {0.0, 0.0, 0.0, w};
  for (int32_t i = 0; i < std::min(n, 4); ++i) p[i] = v[i];
  for (int c = 0; c < 4; ++c) r[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
}

}  // namespace

void VectXform(int32_t n, const double* point, const double* m, double* out) {
  double r[4];
  RowTimes(n, point, 1.0, m, r);
  std::copy(r, r + std::min(n, 4), out);
}

void VectXformVect(int32_t n, const double* v, const double* m, double* out) {
  double r[4];
  // The cap at 3 keeps w at 0 even for n = 4, so the matrix's last row adds nothing.
  RowTimes(std::min(n, 3), v, 0.0, m, r);
  std::copy(r, r + std::min(n, 4), out);
}

void VectXformH(int32_t n, const double* point, const double* m, double* out) {
  double r[4];
  RowTimes(std::min(n, 3), point, 1.0, m, r);
  // A result (2, 4, 6, 2) becomes (1, 2, 3).
  if (r[3] != 0.0 && r[3] != 1.0)
    for (int i = 0; i < 3; ++i) r[i] /= r[3];
  std::copy(r, r + std::min(n, 3), out);
}
