/*
 * Computes products, inverses, rotations and solutions of linear systems on row-by-row arrays of
 * doubles. Results are built in local storage and copied out at the end wherever an output may
 * share an array with an input, which lets the rotations and other 4x4 helpers update a matrix in
 * place through MatMul4. The inverses and solvers test their pivots or determinant against a limit
 * scaled by the matrix's own entries and answer non-zero before writing the output. MatSolve
 * chains ludcmp and lubksb, which share the packed factors and the row index.
 */
#include "platform/korvath/Mat.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/korvath/Numbers.h"

namespace {

// Small matrices live on the stack; larger ones (rare) on the heap.
struct Scratch {
  // 64 doubles hold an 8x8 matrix. The local array starts uninitialized, so users must write each
  // element before reading it.
  explicit Scratch(size_t count) : heap(count > 64 ? count : 0) {}
  double* data() { return heap.empty() ? local : heap.data(); }
  double local[64];
  std::vector<double> heap;
};

void Rotation(int axis, double angle, double* r) {
  MatIdent(4, r);
  const double c = std::cos(angle), s = std::sin(angle);
  // Row-vector rotations: a positive angle turns y toward z about x, z toward x
  // about y and x toward y about z.
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  // For axis 2, i is 0 and j is 1, so the first row becomes (c, s, 0, 0): at 90 degrees the row
  // vector (1, 0, 0) turns into (0, 1, 0). Swapping the signs of s would reverse every rotation.
  r[i * 4 + i] = c;
  r[i * 4 + j] = s;
  r[j * 4 + i] = -s;
  r[j * 4 + j] = c;
}

void PreRotate(int axis, double angle, double* m) {
  double r[16];
  Rotation(axis, angle, r);
  MatMul4(r, m, m);
}

void PostRotate(int axis, double angle, double* m) {
  double r[16];
  Rotation(axis, angle, r);
  MatMul4(m, r, m);
}

}  // namespace

void MatIdent(int32_t n, double* m) {
  MatClear(n, m);
  for (int32_t i = 0; i < n; ++i) m[i * n + i] = 1.0;
}

void MatClear(int32_t n, double* m) { std::fill(m, m + n * n, 0.0); }

void MatCopy(int32_t n, const double* from, double* to) {
  if (from != to) std::copy(from, from + n * n, to);
}

void MatTranspose(int32_t n, const double* m, double* out) {
  Scratch t(static_cast<size_t>(n * n));
  double* r = t.data();
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) r[j * n + i] = m[i * n + j];
  std::copy(r, r + n * n, out);
}

void MatMul(int32_t n, const double* a, const double* b, double* out) {
  Scratch t(static_cast<size_t>(n * n));
  double* r = t.data();
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int32_t k = 0; k < n; ++k) sum += a[i * n + k] * b[k * n + j];
      r[i * n + j] = sum;
    }
  std::copy(r, r + n * n, out);
}

void MatMul4(const double* a, const double* b, double* out) {
  double r[16];
  for (int i = 0; i < 4; ++i) {
    const double a0 = a[i * 4], a1 = a[i * 4 + 1], a2 = a[i * 4 + 2], a3 = a[i * 4 + 3];
    for (int j = 0; j < 4; ++j) r[i * 4 + j] = a0 * b[j] + a1 * b[4 + j] + a2 * b[8 + j] + a3 * b[12 + j];
  }
  std::copy(r, r + 16, out);
}

int32_t MatInvert(int32_t n, const double* m, double* out) {
  if (n <= 0) return 1;
  Scratch ta(static_cast<size_t>(n * n)), tb(static_cast<size_t>(n * n));
  double* a = ta.data();
  double* inv = tb.data();
  std::copy(m, m + n * n, a);
  MatIdent(n, inv);
  // The singularity test is relative to the matrix's size, so that a matrix in
  // points (72 per unit) and one in units are judged alike.
  double scale = 0.0;
  for (int32_t i = 0; i < n * n; ++i) scale = std::max(scale, std::fabs(m[i]));
  if (scale == 0.0) return 1;
  // Pivots and limit grow together: a matrix multiplied by 72 has pivots and a limit 72 times as
  // large, so the verdict stays the same.
  const double tiny = FpGetEps() * 1e-6 * scale;
  for (int32_t col = 0; col < n; ++col) {
    int32_t pivot = col;
    for (int32_t row = col + 1; row < n; ++row)
      if (std::fabs(a[row * n + col]) > std::fabs(a[pivot * n + col])) pivot = row;
    if (std::fabs(a[pivot * n + col]) <= tiny) return 1;
    if (pivot != col)
      for (int32_t k = 0; k < n; ++k) {
        std::swap(a[pivot * n + k], a[col * n + k]);
        std::swap(inv[pivot * n + k], inv[col * n + k]);
      }
    // The pivot is copied because the loop divides a[col][col] as well; read from the array, it
    // would be 1 for the rest of the row. The factor f below is copied for the same reason.
    const double p = a[col * n + col];
    for (int32_t k = 0; k < n; ++k) {
      a[col * n + k] /= p;
      inv[col * n + k] /= p;
    }
    // Rows above the pivot are cleared as well as those below, so `a` ends as the identity and no
    // back substitution is needed. Each step is applied to `inv` too, which turns the identity
    // into the inverse.
    for (int32_t row = 0; row < n; ++row) {
      if (row == col) continue;
      const double f = a[row * n + col];
      if (f == 0.0) continue;
      for (int32_t k = 0; k < n; ++k) {
        a[row * n + k] -= f * a[col * n + k];
        inv[row * n + k] -= f * inv[col * n + k];
      }
    }
  }
  std::copy(inv, inv + n * n, out);
  return 0;
}

int32_t MSMatInvert(const double* m, double* out) {
  // The comparison is exact: a last column off by mere rounding takes the general elimination.
  if (m[3] != 0.0 || m[7] != 0.0 || m[11] != 0.0 || m[15] != 1.0) return MatInvert(4, m, out);
  // Affine: invert the 3x3 part by its adjugate, then the translation.
  const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], k = m[10];
  // These three cofactors serve twice: with the first column of the 3x3 part they give the
  // determinant, and divided by it they are the first row of the inverse.
  const double c00 = e * k - f * h, c01 = c * h - b * k, c02 = b * f - c * e;
  const double det = a * c00 + d * c01 + g * c02;
  double scale = 0.0;
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) scale = std::max(scale, std::fabs(m[i]));
  // The determinant is a sum of products of three entries, so its limit uses the cube of the
  // scale: entries 72 times larger make it 373248 times larger.
  if (scale == 0.0 || std::fabs(det) <= FpGetEps() * 1e-6 * scale * scale * scale) return 1;
  double r[16];
  const double s = 1.0 / det;
  r[0] = c00 * s;
  r[1] = c01 * s;
  r[2] = c02 * s;
  r[4] = (f * g - d * k) * s;
  r[5] = (a * k - c * g) * s;
  r[6] = (c * d - a * f) * s;
  r[8] = (d * h - e * g) * s;
  r[9] = (b * g - a * h) * s;
  r[10] = (a * e - b * d) * s;
  r[3] = r[7] = r[11] = 0.0;
  const double tx = m[12], ty = m[13], tz = m[14];
  // From q = p x A + t follows p = q x inverse(A) - t x inverse(A), so the new translation needs
  // the finished 3x3 part. With a scale of 2 and tx = 10, r[0] is 0.5 and r[12] is -5; x = 3 goes
  // to 16 and back to 8 - 5 = 3.
  r[12] = -(tx * r[0] + ty * r[4] + tz * r[8]);
  r[13] = -(tx * r[1] + ty * r[5] + tz * r[9]);
  r[14] = -(tx * r[2] + ty * r[6] + tz * r[10]);
  r[15] = 1.0;
  std::copy(r, r + 16, out);
  return 0;
}

namespace {

void Translation(const double* v, double* t) {
  MatIdent(4, t);
  t[12] = v[0];
  t[13] = v[1];
  t[14] = v[2];
}

void Scaling(const double* v, double* s) {
  MatIdent(4, s);
  s[0] = v[0];
  s[5] = v[1];
  s[10] = v[2];
}

}  // namespace

// The size argument is ignored here and in the three functions below; the arrays must be 4x4.
// Order matters: with m a scale of 2 and v = (10, 0, 0), this gives a translation of 10, while
// MatPreTranslate gives 20 because m scales v too.
void MatTranslate(int32_t, const double* m, const double* v, double* out) {
  double t[16];
  Translation(v, t);
  MatMul4(m, t, out);
}

void MatPreTranslate(int32_t, const double* m, const double* v, double* out) {
  double t[16];
  Translation(v, t);
  MatMul4(t, m, out);
}

void MatScale(int32_t, const double* m, const double* v, double* out) {
  double s[16];
  Scaling(v, s);
  MatMul4(m, s, out);
}

void MatPreScale(int32_t, const double* m, const double* v, double* out) {
  double s[16];
  Scaling(v, s);
  MatMul4(s, m, out);
}

void MatRotateX(double angle, double* m) { PreRotate(0, angle, m); }
void MatRotateY(double angle, double* m) { PreRotate(1, angle, m); }
void MatRotateZ(double angle, double* m) { PreRotate(2, angle, m); }
void MatPostRotateX(double angle, double* m) { PostRotate(0, angle, m); }
void MatPostRotateY(double angle, double* m) { PostRotate(1, angle, m); }
void MatPostRotateZ(double angle, double* m) { PostRotate(2, angle, m); }

// Works in place, so a non-zero answer can leave `a` partly reduced; MatSolve passes a copy. The
// factors share one array: U on and above the diagonal, the multipliers of L below it, and the
// ones on L's diagonal are not stored.
int32_t ludcmp(int32_t n, double* a, int32_t* index, double* d) {
  if (n <= 0) return 1;
  Scratch tv(static_cast<size_t>(n));
  double* vv = tv.data();
  *d = 1.0;
  for (int32_t i = 0; i < n; ++i) {
    double big = 0.0;
    for (int32_t j = 0; j < n; ++j) big = std::max(big, std::fabs(a[i * n + j]));
    if (big == 0.0) return 1;
    vv[i] = 1.0 / big;
  }
  for (int32_t k = 0; k < n; ++k) {
    double big = 0.0;
    int32_t imax = k;
    for (int32_t i = k; i < n; ++i) {
      // Candidates are weighed against the largest entry of their row, so a row multiplied by a
      // big constant gains no advantage. Of the rows (1, 1000) and (1, 1), the second wins with 1
      // against 0.001.
      const double t = vv[i] * std::fabs(a[i * n + k]);
      if (t > big) {
        big = t;
        imax = i;
      }
    }
    if (imax != k) {
      // Whole rows are swapped, including the multipliers already stored on the left, which keeps
      // L in step with the row order.
      for (int32_t j = 0; j < n; ++j) std::swap(a[imax * n + j], a[k * n + j]);
      *d = -*d;
      vv[imax] = vv[k];
    }
    // Records the swap made at step k, not a finished permutation; lubksb must replay the entries
    // in the same order.
    index[k] = imax;
    if (std::fabs(a[k * n + k]) <= FpGetEps() * 1e-6 / vv[k]) return 1;
    for (int32_t i = k + 1; i < n; ++i) {
      // The multiplier takes the place of the element it eliminates. The rows (2, 1) and (4, 3)
      // become (2, 1) and (2, 1): multiplier 2, then 3 - 2 x 1 = 1.
      const double t = a[i * n + k] /= a[k * n + k];
      for (int32_t j = k + 1; j < n; ++j) a[i * n + j] -= t * a[k * n + j];
    }
  }
  return 0;
}

void lubksb(int32_t n, const double* a, const int32_t* index, double* b) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ip = index[i];
    // Replays swap i on b while solving with L; b[ip] is saved first because b[i] overwrites it.
    // With the factors (2, 1), (2, 1) and b = (3, 7), this pass gives (3, 1) and the backward pass
    // gives (1, 1).
    double sum = b[ip];
    b[ip] = b[i];
    for (int32_t j = 0; j < i; ++j) sum -= a[i * n + j] * b[j];
    b[i] = sum;
  }
  for (int32_t i = n - 1; i >= 0; --i) {
    double sum = b[i];
    for (int32_t j = i + 1; j < n; ++j) sum -= a[i * n + j] * b[j];
    b[i] = sum / a[i * n + i];
  }
}

int32_t MatSolve(int32_t n, const double* a, const double* b, double* x) {
  if (n <= 0) return 1;
  Scratch ta(static_cast<size_t>(n * n));
  std::vector<int32_t> index(static_cast<size_t>(n));
  double* lu = ta.data();
  std::copy(a, a + n * n, lu);
  double d;
  if (ludcmp(n, lu, index.data(), &d) != 0) return 1;
  // Copied only after the factors succeeded, so x is untouched when the matrix is singular.
  if (x != b) std::copy(b, b + n, x);
  lubksb(n, lu, index.data(), x);
  return 0;
}

int32_t MatSolveTriDiag(int32_t n, const double* lower, const double* diagonal, const double* upper,
                        const double* right, double* out) {
  if (n <= 0) return 1;
  // Thomas algorithm; the forward sweep keeps its factors apart from the inputs.
  std::vector<double> gamma(static_cast<size_t>(n));
  // A copy of the right side, so `out` may be any of the input arrays and is written only on
  // success.
  std::vector<double> rhs(right, right + n);
  double size = 0.0;
  for (int32_t i = 0; i < n; ++i) size = std::max(size, std::fabs(diagonal[i]));
  const double tiny = 1e-12 * size;
  double beta = diagonal[0];
  if (std::fabs(beta) <= tiny) return 1;
  rhs[0] /= beta;
  // No rows are exchanged, so a vanishing pivot ends the solution even where a swap could have
  // gone on. lower[0] and upper[n - 1] are not read. With both diagonals 2, both neighbours 1 and
  // right (3, 3), beta goes from 2 to 1.5 and rhs becomes (1.5, 1); the backward pass then gives
  // (1, 1).
  for (int32_t i = 1; i < n; ++i) {
    gamma[static_cast<size_t>(i)] = upper[i - 1] / beta;
    beta = diagonal[i] - lower[i] * gamma[static_cast<size_t>(i)];
    if (std::fabs(beta) <= tiny) return 1;
    rhs[static_cast<size_t>(i)] = (rhs[static_cast<size_t>(i)] - lower[i] * rhs[static_cast<size_t>(i - 1)]) / beta;
  }
  for (int32_t i = n - 2; i >= 0; --i)
    rhs[static_cast<size_t>(i)] -= gamma[static_cast<size_t>(i + 1)] * rhs[static_cast<size_t>(i + 1)];
  std::copy(rhs.begin(), rhs.end(), out);
  return 0;
}
