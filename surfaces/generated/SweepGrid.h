#pragma once
// The control grid of a profile swept along a curved path: the profile is laid into
// a moving frame at a fixed number of samples per path segment, scaled linearly
// from a start to an end scale, cut by the mitre plane at the path's corners, and
// one cubic runs through the positions of each profile point, so that the grid
// passes exactly through every placed section. The frames are free of twist: each
// up vector is the offset from the path to a polyline run parallel to it, mitred at
// its corners, so the frame turns with the path whichever way the path turns.

#include <cstdint>

#include "curves/CurveData.h"
#include "platform/korvath/Memory.h"

// Error (class 13) of a path without a usable tangent.
inline constexpr int32_t kSweepErrNoTangent = 58;
// The length of the first frame's up vector.
inline constexpr double kSweepUpLength = 0.2;

// True when d is non-zero on entry or a non-zero first derivative was found near
// global parameter t (written into d), looking forward in its segment first.
bool NonZeroTangentAt(const CurveData& path, double t, double* d);
// The up vector of every sample (steps per segment, at least 1): 1 + segments x
// steps vectors of three reals, the offset from the flattened path to its mitred
// parallel at that sample (the first 0.2 long, across the start tangent); 0 without
// a start tangent or when the path cannot be flattened.
MemHandle MakeSweepPathFrames(const CurveData& path, int32_t steps);
// Rows along the path (3 per sample step), columns along the profile. centre: the
// profile point put on the path (none: the mean of its control points). 0 with the
// error posted when it cannot be made.
MemHandle MakeSweepPatches(const CurveData& profile, const CurveData& path, int32_t steps, const double* centre,
                           double startScale, double endScale);
