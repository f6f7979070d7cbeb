#pragma once
// Searches on cubic CurveData: where a curve crosses a plane, splitting at a global
// parameter, the point nearest a given point, and crossings of a curve with a line
// or with another curve. Every search ends within a fixed number of steps and never
// answers a non-finite value.

#include <cstdint>

#include "curves/CurveData.h"

// Error codes of class 13 posted here.
inline constexpr int32_t kToolErrRational = 5;     // a Newton search on rational data
inline constexpr int32_t kToolErrNotCubic = 7;     // the nearest point needs cubic data
inline constexpr int32_t kToolErrNotCubic3D = 17;  // plane crossings need cubic 3D data

// Ascending global parameters (no repeats) where the curve crosses the plane
// {nx, ny, nz, d} (unit normal); at most `capacity` are written.
int32_t CurvePlaneCrossings(MemHandle* curve, const double* plane, double* out, int32_t capacity);
// The same for the one segment starting at `points`, as local parameters.
int32_t SegmentPlaneCrossings(const CurveData& rec, const double* points, const double* plane, double* out,
                              int32_t capacity);
// The given data keeps [0, t]; the answer is new data holding [t, 1], or 0 when t is
// an end or memory runs out (13/3).
MemHandle SplitCurveData(MemHandle* curve, double t);

// -1, 0 or +1: the side of x relative to the segment's start (end 0) or end (end 1),
// along the curve's direction there.
int32_t SegmentEndSide(const CurveData& rec, const double* points, int32_t end, const double* x);
// Local parameters in (0, 1) where some coordinate of the cubic segment turns.
int32_t SegmentExtremaParams(const CurveData& rec, const double* points, double* out);
// 1 and a perpendicular foot by Newton iteration from *t (in/out); 0 when it fails.
int32_t SegmentNearestParam(const CurveData& rec, const double* points, const double* x, double* t,
                            double* point);
// 1 and the global parameter and point nearest x; 0 (13/7) for non-cubic data.
int32_t NearestPointOnCurve(const CurveData& rec, const double* x, double* t, double* point);
// 1 and the crossing with the line (point b, direction v) whose parameter is nearest
// *t (in/out); 0 when the line misses the curve.
int32_t IntersectCurveLine(const CurveData& rec, const double* v, const double* b, double* point, double* t);
// Newton iteration from *ta, *tb (both always updated); 1 when the curves meet there.
int32_t IntersectTwoCurves(const CurveData& a, const CurveData& b, double* ta, double* tb, double* point);
