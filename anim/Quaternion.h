#pragma once
// Unit quaternions (w, x, y, z) for rotations: interpolation on the sphere, the
// Bezier splines of orientation tracks (Shoemake's construction) and their lengths
// on the unit sphere. QuatToMat and MatToQuat live with the matrices.

#include <cstdint>

#include "platform/korvath/Rotation.h"

double QuatDot(const double* p, const double* q);
void QuatFromAxisAngle(double angle, const double* axis, double* q);
// The angle; the axis is zero when the vector part is.
double QuatToAxisAngle(const double* q, double* axis);
double QuatAngleBetween(const double* p, const double* q);
void QuatSlerp(const double* p, const double* q, double t, double* r);
void QuatSlerpShortest(const double* p, const double* q, double t, double* r);
// b, or -b when -b lies nearer a.
void QuatNearest(const double* a, const double* b, double* out);
// The reflection of p through q.
void QuatDouble(const double* p, const double* q, double* out);
void QuatBisect(const double* p, const double* q, double* out);
void QuatPerpendicular(const double* q, double* out);
// De Casteljau on the sphere over four controls (16 reals).
void QuatBezierEval(const double* controls, double t, double* out);
// A segment of degree 1 to 3 that starts at `segment`; the halves (degree + 1
// quaternions each) are written when given. Answers 0 for another degree.
int32_t QuatSplineEval(const double* segment, int32_t degree, double t, double* out, double* left = nullptr,
                       double* right = nullptr);

// Rotation length of a segment of degree 1 to 3.
double QuatSegmentLength(const double* segment, int32_t degree);
// out[0] = 0, out[i + 1] = out[i] + length of segment i (first point of segment i at
// points + i * degree * 4).
void CumulativeQuatSegmentLengths(const double* points, int32_t degree, int32_t segments, double* out);
// The local parameter at which the rotation length from the segment's start reaches
// the target; 0 at or below 0, 1 at or beyond the whole length.
double QuatSegmentParamAtLength(const double* segment, int32_t degree, double target);
struct QuatLengthSearch {
  const double* segment;
  int32_t degree;
  double target;
};
// target - rotation length of [0, u] of the searched segment.
double QuatLengthResidual(double u, void* search);

// Controls of a quaternion Bezier spline of `keys` joints at points 3k (4 reals a
// point): C1 of joint k at 3k + 1, C2 before joint k at 3k - 1.
// Recomputes C1 of the joint and C2 before it (those that exist) by the mode
// (straight: thirds of the arcs to the neighbours; smooth: Shoemake's rule).
void QuatSplineSmoothJoint(double* points, int32_t keys, int32_t joint, bool straight);
