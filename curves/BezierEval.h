#pragma once
// Evaluation of CurveData: global and local parameters, de Casteljau subdivision,
// points and derivatives, the Bernstein basis, Frenet frames, unit tangents and the
// shape tests of one segment. Plain functions on a locked record; none allocates.
//
// A segment is named by its record (degree, dimension, rational flag) and the
// address of its first control point; its d + 1 points follow k reals apart.

#include <cstdint>

#include "curves/CurveData.h"

// Global t (in) to local u (out) and segment index, over n points of degree d.
void CurveParamToSegment(double* param, int32_t count, int32_t degree, int32_t* segment);
// Local u (in) of the segment to global t (out), clamped to 0..1.
void SegmentToCurveParam(double* param, int32_t count, int32_t degree, int32_t* segment);

// De Casteljau at u: left gets the d + 1 points of [0, u], right those of [u, 1];
// either may be null or the input itself.
void EvalBezier(const CurveData& rec, const double* points, double u, double* left, double* right);

// The curve point at global t (k reals; k - 1 for rational data). Posts 13/9 and
// answers zeros for t outside 0..1.
void EvalCurvePoint(const CurveData& rec, double t, double* out);
// Point and derivatives 1..order at global t / local u: order + 1 vectors of k reals.
void CurveDerivatives(const CurveData& rec, double t, int32_t order, double* out);
void SegmentDerivatives(const CurveData& rec, const double* points, double u, int32_t order, double* out);
// Point, first and second derivative at u; each output may be null.
void EvalSegmentDerivs(const CurveData& rec, const double* points, double u, double* point, double* d1,
                       double* d2);

// The Bernstein basis of degree 2 (3x3) or 3 (4x4): row i holds B(i,d) in powers of
// u. Other degrees 0 and 1 get a cleared matrix; every other degree answers null.
double* GetBezierBasis(int32_t degree, double* out);
double BernsteinValue(int32_t n, int32_t i, double u);

// Frenet frame (4x4: unit tangent, principal normal, unit D2 x D1, identity last row).
bool SegmentFrenetFrame(const CurveData& rec, const double* points, double u, double* frame);
bool SegmentFrenetFrameNear(const CurveData& rec, const double* points, double u, double* frame);
bool SegmentUnitTangent(const CurveData& rec, const double* points, double u, double* tangent);

bool IsSegmentStraight(const CurveData& rec, const double* points);
bool IsSegmentDegenerate(const CurveData& rec, const double* points);
bool FindSegmentInflection(const CurveData& rec, const double* points, double* u);
bool IsInflectionAt(const CurveData& rec, const double* points, double u);

// The entries of a that equal some entry of b (or the other list when one is empty).
int32_t CommonRoots(const double* a, int32_t countA, const double* b, int32_t countB, double* out);
