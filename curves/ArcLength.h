#pragma once
// Lengths along CurveData: segment lengths by Romberg integration of the speed,
// cumulative lengths, the whole length, the local parameter at a length, and the
// joint table of normalised arc lengths.

#include <cstdint>

#include "curves/CurveData.h"

using IntegrandFunction = double (*)(double u, void* user);

// The integral of f over [a, b] to an absolute 1e-5, or 0 when 20 stages do not get
// there. Its state is local, so integrations may nest.
double RombergIntegrate(IntegrandFunction f, double a, double b, void* user);

// Length of the segment that starts at firstPoint.
double BezierSegmentLength(const CurveData& rec, const double* firstPoint);
// |H(u)| of a hodograph record (a const CurveData*).
double SegmentSpeed(double u, void* hodograph);
// out[0] = 0, out[i + 1] = out[i] + length of segment i, for `segments` segments.
void CumulativeSegmentLengths(const CurveData& rec, const double* firstPoint, int32_t segments, double* out);
double CurveDataLength(const CurveData& rec);

// The local u of the segment at which the length from its start reaches `target`.
// A target at or below 0 gives 0, at or beyond the segment's length 1.
double SegmentParamAtLength(const CurveData& rec, const double* firstPoint, double target);
// What SegmentParamAtLength searches a root of.
struct LengthSearch {
  const CurveData* rec;
  const double* firstPoint;
  double target;
  double whole;  // length of the whole segment
};
// target - length of [0, u] of the segment named by the LengthSearch.
double ParamAtLengthResidual(double u, void* search);

// Adds an arc-length joint table when none is stored; the handle may move.
void EnsureArcLengthJointParams(MemHandle* h);
