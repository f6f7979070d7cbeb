#pragma once
// Offsetting a planar curve by a constant distance in its own xy plane, and the
// parallel of a polyline. A curved segment is sampled on its exact offset and refitted
// piece by piece within a tolerance; straight segments are offset exactly; corners
// are trimmed or extended to the plane that bisects their tangents.
//
// The offset side: at a point with first derivative T the offset point is
// P + d * unit(Z x T), the left of the curve's direction; a negative d goes right.

#include <cstdint>

#include "curves/CurveData.h"

// Called after every fitted piece that ends inside an input segment: the segment's
// index and the fraction (0 < f < 1) of its remaining part the piece covered.
using OffsetHook = void (*)(int16_t* segment, double* fraction);
void SetOffsetHook(OffsetHook hook);

// New cubic data beside the curve held in *input (which loses its degenerate
// segments), or 0. flag 0: cusp mode, a segment whose offset fails is left out;
// non-zero: no cusp cuts, a failed join gives a zero-length segment and a failed fit
// ends the offset with what was made so far.
MemHandle OffsetBezierCurve(MemHandle* input, double distance, double tolerance, int32_t flag);

// 1 and the offset point of the segment `points` at t with the sign of (radius of
// curvature - d); 0 when no curvature is found near t.
int32_t OffsetPointAt(const CurveData& rec, const double* points, double t, double distance, double* out,
                      int32_t* sign);
// Trims (inside of the turn) or extends (outside) the offset segment q (4 points of
// 3 reals) at the start (end 0) or end (end 1) of input segment a to the plane that
// bisects the joint's tangents. 0 when a trim finds no crossing.
int32_t JoinOffsetCorner(const CurveData& rec, int32_t segment, double* q, int32_t end, double distance);
// 1 and a non-zero first derivative near the start / end of segment a (tangent kept
// when it is non-zero already), looking into the neighbour when needed; else 0.
int32_t FindStartTangent(const CurveData& rec, int32_t segment, double* tangent);
int32_t FindEndTangent(const CurveData& rec, int32_t segment, double* tangent);

// Runs a parallel of the polyline (count points of three reals) through the current
// point, with mitre joins, emitting one point per input point through the callback.
using ParallelPointCallback = void (*)(const double* point, void* user);
void ParallelPolyline(const double* points, int32_t count, double* current, ParallelPointCallback callback,
                      void* user);
