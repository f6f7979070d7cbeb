#pragma once
// Fitting one Bezier segment to a run of points by least squares, with optional end
// tangents and one pass of parameter correction, and chord-length parameters.

#include <cstdint>

#include "curves/CurveData.h"

inline constexpr int32_t kToolErrFitDegree = 13;  // the fitter takes degree 2 or 3 only
// Added to the tolerance as the answer of a fit whose system is singular.
inline constexpr double kFitSingular = 360.0;

// Fits `header`'s degree E (2 or 3) and dimension D to count points of D reals with
// the given parameters (improved in place); the E + 1 control points go to `out`.
// Answers the largest distance of a point from the segment, tolerance + 360 when
// the system is singular, 0 (13/13) for another degree.
double FitBezierSegment(const double* points, int32_t count, double tolerance, const CurveData& header,
                        double* out, const double* startTangent, const double* endTangent, double* params);
// 0, then the running sum of the fast distance estimate between neighbours (three
// reals each), divided by the total unless it is zero.
void ChordLengthParams(const double* points, int32_t count, double* params);
