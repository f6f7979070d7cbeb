#pragma once
// Rotations: axis and angle, Euler angles and quaternions, in the conventions of
// Mat.h (row vectors; radians). A quaternion is four reals (w, x, y, z).

#include <cstdint>

// Rotation about an axis through the origin (any length but 0) by an angle. A zero
// axis gives the identity.
void AxisRotatetoMat(const double* axis, double angle, double* out);

// The angle of a matrix row about an axis, used to split a matrix into Euler angles.
double AngleFromRow(const double* v, int32_t skip, int32_t ref);
// Splits a rotation into angles about the axes a, b, c (0 x, 1 y, 2 z), the inverse
// of MatFromEuler with that order. Answers 1, or 0 with zero angles when (a, b, c) is
// not a permutation of (0, 1, 2).
int32_t MatToEulerAngles(const double* m, int32_t a, int32_t b, int32_t c, double* out);
// Identity, then a rotation for each axis number of order in turn, then the scale
// (when given; three reals), then the translation (when given).
void MatFromEuler(double* out, const uint8_t order[3], const double* angles, const double* translation,
                  const double* scale);
// Scale (length of the first row over four elements, in all three components),
// translation (fourth row) and angles; answers MatToEulerAngles' answer.
int32_t MatDecompose(const double* m, const uint8_t order[3], double* angles, double* translation,
                     double* scale);

void QuatToMat(const double* q, double* out);
void MatToQuat(const double* m, double* q);
