#pragma once
// Flattening CurveData into points within a tolerance, the flatness tests (in reals
// and in 16.16 fixed point, shared with the patch subdivision), fixed-point halving,
// and arcs of the unit circle as quadratic data.

#include <cstdint>

#include "curves/CurveData.h"
#include "platform/korvath/Numbers.h"

// Called for every point: k reals (homogeneous for rational data) and its global
// parameter.
using FlattenPointCallback = void (*)(const double* point, const double* param, void* user);

// Halvings of one segment stop at this depth whatever the tolerance (a tolerance
// that is zero, negative or not a number would never be met, nor would a fine one
// on huge coordinates). At this depth a span is within about 2.5e-7 of the
// segment's size, so a segment gives at most 1024 points. Cubic segments of 2 or 3
// reals are cut into at most as many pieces, and their polyline stays within the
// tolerance of the curve itself (not only of its control points).
inline constexpr int32_t kMaxFlattenDepth = 10;

void FlattenCurve(const CurveData& rec, double tolerance, FlattenPointCallback callback, void* user);
void FlattenSegment(const CurveData& rec, const double* points, double t0, double t1, double tolerance,
                    FlattenPointCallback callback, void* user);
// side 0: the first half, 1: the second half.
bool BezierSegmentFlat(const CurveData& rec, const double* whole, const double* half, int32_t side,
                       double tolerance);

// Fixed-point data: the CurveData header with 16.16 coordinates (4 bytes each).
bool BezierSegmentFlatFixed(const CurveData& rec, const Fixed* whole, const Fixed* half, int32_t side,
                            Fixed tolerance);
void HalveBezierFixed(const CurveData& rec, const Fixed* points, Fixed* first, Fixed* second);
// `patch`: a patch grid header (rational flag at 4, u step at 10, v step at 12,
// values per point at 18); `points`: its (m + 1)(n + 1) points in 16.16.
bool FixedPatchWithinTolerance(const void* patch, const Fixed* points, Fixed tolerance);

// Fills the record (room for 19 points of 3 reals) with the arc of the unit circle
// from `start` over `sweep` radians (either sign), one quadratic per octant.
void ArcToBezierData(double start, double sweep, const CurveData& rec);
// The three control points (3 reals each) of octant w (0..7); other w write nothing.
void OctantArcSegment(int32_t octant, double* out);
