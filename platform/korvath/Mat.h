#pragma once
// Matrices of reals, n x n, stored row by row. Geometry uses 4x4 matrices with points
// as row vectors: a point is transformed as p x M and the translation sits in the
// fourth row, so A x B applies A first.
//
// Element access: m[row * n + column]. Outputs may be the same array as an input.

#include <cstdint>

using Matrix4 = double[16];

void MatIdent(int32_t n, double* m);
void MatClear(int32_t n, double* m);
void MatCopy(int32_t n, const double* from, double* to);
void MatTranspose(int32_t n, const double* m, double* out);
void MatMul(int32_t n, const double* a, const double* b, double* out);  // a x b
void MatMul4(const double* a, const double* b, double* out);           // 4x4 a x b

// Inverse by Gauss-Jordan elimination with partial pivoting. Answers 0, or non-zero
// for a singular matrix (pivot within the tolerance of zero), leaving out unchanged.
int32_t MatInvert(int32_t n, const double* m, double* out);
// Inverse of an affine 4x4 matrix (last column 0, 0, 0, 1) through its 3x3 part;
// falls back to MatInvert for other matrices. Same answer as MatInvert.
int32_t MSMatInvert(const double* m, double* out);

// 4x4 building blocks; v holds three reals.
void MatTranslate(int32_t n, const double* m, const double* v, double* out);     // m, then T(v)
void MatPreTranslate(int32_t n, const double* m, const double* v, double* out);  // T(v), then m
void MatScale(int32_t n, const double* m, const double* v, double* out);         // m, then S(v)
void MatPreScale(int32_t n, const double* m, const double* v, double* out);      // S(v), then m

// Rotations by an angle in radians about a coordinate axis, in place. MatRotate*
// puts the rotation first (R x m), MatPostRotate* after (m x R). Building from the
// identity with MatRotateX, then Y, then Z gives Rz x Ry x Rx.
void MatRotateX(double angle, double* m);
void MatRotateY(double angle, double* m);
void MatRotateZ(double angle, double* m);
void MatPostRotateX(double angle, double* m);
void MatPostRotateY(double angle, double* m);
void MatPostRotateZ(double angle, double* m);

// Linear systems. MatSolve solves A x = b for n unknowns (A n x n, row by row);
// answers non-zero when A is singular. ludcmp/lubksb are the two halves: ludcmp
// replaces a by its LU decomposition with the row permutation in index and the sign
// of the permutation in d (non-zero answer when singular); lubksb solves in place.
int32_t MatSolve(int32_t n, const double* a, const double* b, double* x);
int32_t ludcmp(int32_t n, double* a, int32_t* index, double* d);
void lubksb(int32_t n, const double* a, const int32_t* index, double* b);
// Tridiagonal system: lower[i] multiplies x[i-1], diagonal[i] x[i], upper[i] x[i+1].
// Answers non-zero when a pivot vanishes.
int32_t MatSolveTriDiag(int32_t n, const double* lower, const double* diagonal, const double* upper,
                        const double* right, double* out);
