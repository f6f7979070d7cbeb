#pragma once
// Vectors of reals, the dimension n first. Outputs may be the same array as an
// input. Points are row vectors; matrices are 4x4, row by row (see Mat.h).

#include <cstdint>

void VectCopy(int32_t n, const double* from, double* to);
void VectClear(int32_t n, double* v);
void VectFill(int32_t n, double value, double* out);
void VectSet3(double* v, double x, double y, double z);
void VectISet3(double* v, int32_t x, int32_t y, int32_t z);
void VectAdd(int32_t n, const double* a, const double* b, double* out);
void VectSub(int32_t n, const double* a, const double* b, double* out);  // a - b
void VectMul(int32_t n, const double* a, const double* b, double* out);  // by components
void VectScale(int32_t n, const double* v, double factor, double* out);
void VectNeg(int32_t n, const double* v, double* out);
void VectAbs(int32_t n, const double* v, double* out);
void VectIntrp(int32_t n, const double* a, const double* b, double t, double* out);  // a + t(b - a)
void VectOrder(int32_t n, double* low, double* high);  // low gets the minima, high the maxima
double VectDot(int32_t n, const double* a, const double* b);
double VectMag(int32_t n, const double* v);
double VectDist(int32_t n, const double* a, const double* b);
void VectCross(const double* a, const double* b, double* out);  // 3D
double VectAngle(const double* a, const double* b);  // 3D, 0..pi; 0 when either is zero
// v scaled to the given length; answers the original length. A vector of length 0
// (within the tolerance) is copied unchanged.
double VectNormalize(int32_t n, const double* v, double length, double* out);

// Points through a 4x4 matrix. For n < 4 the point is (v, 0..., 1) and the first n
// results are kept; n = 4 is a homogeneous point times the whole matrix.
void VectXform(int32_t n, const double* point, const double* m, double* out);
// A direction: (v, 0), no translation.
void VectXformVect(int32_t n, const double* v, const double* m, double* out);
// (x, y, z, 1) times the matrix, divided by the resulting w (unchanged when w is 0).
void VectXformH(int32_t n, const double* point, const double* m, double* out);
