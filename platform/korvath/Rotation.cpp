/*
 * Converts between row-vector rotation matrices and their axis-angle, Euler and quaternion forms.
 * A matrix is 16 doubles, row after row, with the rotation in the upper 3x3 and the translation in
 * elements 12 to 14. Splitting into Euler angles measures one angle with AngleFromRow, turns a
 * working copy back by it and measures the next, so those steps depend on their order.
 */
#include "platform/korvath/Rotation.h"

#include <algorithm>
#include <cmath>

#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

void AxisRotatetoMat(const double* axis, double angle, double* out) {
  MatIdent(4, out);
  const double len = VectMag(3, axis);
  // The identity is already in out, so a zero axis leaves it standing, and the lines below need to
  // set only the upper 3x3.
  if (len == 0.0) return;
  const double x = axis[0] / len, y = axis[1] / len, z = axis[2] / len;
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  // Row-vector form: the transpose of the usual column-vector matrix, so that the
  // axis (0, 0, 1) gives the same matrix as MatRotateZ.
  out[0] = t * x * x + c;
  out[1] = t * x * y + s * z;
  out[2] = t * x * z - s * y;
  out[4] = t * x * y - s * z;
  out[5] = t * y * y + c;
  out[6] = t * y * z + s * x;
  out[8] = t * x * z + s * y;
  out[9] = t * y * z - s * x;
  out[10] = t * z * z + c;
}

double AngleFromRow(const double* v, int32_t skip, int32_t ref) {
  double q = 0.0;
  for (int32_t i = 0; i < 3; ++i)
    if (i != skip) q += v[i] * v[i];
  if (q == 0.0) return 0.0;
  // Rounding can push the quotient just past 1, where acos would give NaN.
  const double c = std::clamp(v[ref] / std::sqrt(q), -1.0, 1.0);
  const double a = std::acos(c);
  double e[3] = {0.0, 0.0, 0.0};
  e[ref] = 1.0;
  double w[3];
  VectCross(v, e, w);
  // acos gives only the size of the angle; the cross product along the skipped axis gives the
  // sign. The row (0, -0.5, 0.866) with skip 0 and ref 2 has w[0] = -0.5, so the answer is +30
  // degrees, in radians.
  return w[skip] > 0.0 ? -a : a;
}

namespace {

void PostRotate(int32_t axis, double angle, double* m) {
  if (axis == 0) MatPostRotateX(angle, m);
  else if (axis == 1) MatPostRotateY(angle, m);
  else MatPostRotateZ(angle, m);
}

}  // namespace

int32_t MatToEulerAngles(const double* m, int32_t a, int32_t b, int32_t c, double* out) {
  const bool valid = a >= 0 && a < 3 && b >= 0 && b < 3 && c >= 0 && c < 3 && a != b && b != c && a != c;
  if (!valid) {
    VectClear(3, out);
    return 0;
  }
  double C[16];
  MatCopy(4, m, C);
  out[0] = AngleFromRow(C + 4 * c, a, c);
  // Turning the copy back by the first angle brings row c into the plane of a and c, so that the
  // next angle is measured about b alone.
  PostRotate(a, -out[0], C);
  out[1] = AngleFromRow(C + 4 * c, b, c);
  PostRotate(b, -out[1], C);
  out[2] = AngleFromRow(C + 4 * a, c, a);
  return 1;
}

void MatFromEuler(double* out, const uint8_t order[3], const double* angles, const double* translation,
                  const double* scale) {
  MatIdent(4, out);
  for (int i = 0; i < 3; ++i) {
    switch (order[i]) {
      case 0: MatRotateX(angles[0], out); break;
      case 1: MatRotateY(angles[1], out); break;
      case 2: MatRotateZ(angles[2], out); break;
      default: break;
    }
  }
  if (scale) MatScale(4, out, scale, out);
  if (translation) MatTranslate(4, out, translation, out);
}

int32_t MatDecompose(const double* m, const uint8_t order[3], double* angles, double* translation,
                     double* scale) {
  if (scale) {
    const double s = VectMag(4, m);
    VectSet3(scale, s, s, s);
  }
  if (translation) VectCopy(3, m + 12, translation);
  // The scale need not be divided out first: AngleFromRow divides by the row's projected length,
  // so a uniform scale cancels.
  return MatToEulerAngles(m, order[0], order[1], order[2], angles);
}

void QuatToMat(const double* q, double* out) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double qq = w * w + x * x + y * y + z * z;
  if (FpRSign(qq) == 0) {
    MatClear(4, out);
    return;
  }
  // Dividing by the squared length admits quaternions that are not of unit length: (1, 0, 0, 1)
  // gives qq = 2, s = 1 and a quarter turn about z.
  const double s = 2.0 / qq;
  out[0] = 1 - s * (y * y + z * z);
  out[1] = s * (x * y + w * z);
  out[2] = s * (x * z - w * y);
  out[3] = 0;
  out[4] = s * (x * y - w * z);
  out[5] = 1 - s * (x * x + z * z);
  out[6] = s * (y * z + w * x);
  out[7] = 0;
  out[8] = s * (x * z + w * y);
  out[9] = s * (y * z - w * x);
  out[10] = 1 - s * (x * x + y * y);
  out[11] = 0;
  out[12] = out[13] = out[14] = 0;
  out[15] = 1;
}

void MatToQuat(const double* m, double* q) {
  auto at = [m](int r, int c) { return m[r * 4 + c]; };
  const double t = at(0, 0) + at(1, 1) + at(2, 2);
  if (t > 0.0) {
    const double r = std::sqrt(t + 1.0);
    const double h = 0.5 / r;
    q[0] = r / 2;
    q[1] = h * (at(1, 2) - at(2, 1));
    q[2] = h * (at(2, 0) - at(0, 2));
    q[3] = h * (at(0, 1) - at(1, 0));
    return;
  }
  // Starting from the largest diagonal element keeps r away from 0 before the division. A half
  // turn about x has the diagonal (1, -1, -1), so i = 0, r = 2 and q = (0, 1, 0, 0).
  int i = 0;
  if (at(1, 1) > at(0, 0)) i = 1;
  if (at(2, 2) > at(i, i)) i = 2;
  const int j = (i + 1) % 3, k = (i + 2) % 3;
  const double r = std::sqrt(std::max(0.0, at(i, i) - (at(j, j) + at(k, k)) + 1.0));
  double v[3];
  if (r == 0.0) {
    // Only a degenerate (non-rotation) matrix gets here.
    q[0] = 1.0;
    q[1] = q[2] = q[3] = 0.0;
    return;
  }
  const double h = 0.5 / r;
  v[i] = r / 2;
  q[0] = h * (at(j, k) - at(k, j));
  v[j] = h * (at(i, j) + at(j, i));
  v[k] = h * (at(i, k) + at(k, i));
  q[1] = v[0];
  q[2] = v[1];
  q[3] = v[2];
}
