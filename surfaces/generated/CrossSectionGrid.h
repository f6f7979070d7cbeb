#pragma once
// The cross-section grid: horizontal sections of a plan curve (seen from above),
// each cut into four quarters stretched so that the section passes through the four
// points where a first profile (in the x-z plane) and a second profile (in the y-z
// plane) reach its height. All curve data here is in that common frame.

#include <cstdint>

#include "platform/korvath/Memory.h"

// Errors (class 13): a first profile without a plane; a second profile without one,
// or a profile the other's plane does not cut in two; joints that cannot be matched.
inline constexpr int32_t kXSecErrNoPlane = 88;
inline constexpr int32_t kXSecErrNotCut = 86;
inline constexpr int32_t kXSecErrJoints = 3;

// The closed curve cut by the plane {n, d} at its crossings of least and greatest
// coordinate k: the piece starting into the plane's positive side and the other.
// Both 0 when it has no crossing (the whole is then *positive).
void SplitClosedCurveByPlane(MemHandle data, const double* plane, int32_t k, MemHandle* positive, MemHandle* negative);
// A new unit circle about the origin in the x-y plane, from (1, 0, 0).
MemHandle UnitCircleData();
// The plan's four quarters in quadrant order (+x+y, -x+y, -x-y, +x-y), each running
// counter-clockwise; the unit circle's when the plan cannot be cut.
bool SplitCurveIntoQuarters(MemHandle plan, MemHandle* quarters);
// The grid from the four profile halves (each running downward, of equal point
// counts) and the plan's quarters.
MemHandle PatchesFromQuarterCurves(MemHandle b1, MemHandle c1, MemHandle b2, MemHandle c2, MemHandle plan);
// In the common frame (first profile in the x-z plane, second in the y-z plane): the
// matrix that brings the second profile's height along the axis to the first's, its
// bottom crossing onto the first's bottom height (identity when either height is
// zero), and the first profile's bottom crossing.
void ProfileScaleMatrix(MemHandle first, MemHandle second, double* matrix, double* bottom);
// A new grid, or 0 with the error pending. The data are not consumed; plan and
// second profile may be 0 (the unit circle; the first profile again).
MemHandle MakeCrossSectionPatches(MemHandle plan, MemHandle first, MemHandle second);
