#pragma once
// Control grids and facet meshes of a profile turned about an axis (lathes) or moved
// along a straight vector (extrusions). The grids are exact Bezier nets: each profile
// control point becomes a column, along an arc or a straight line. The meshes are
// made straight from the flattened profile, without evaluating the grid, and carry
// parameter lists so that texture coordinates match the grid. Every result is a new
// handle the caller owns; the profile data is only read.

#include <cstdint>

#include "curves/CurveData.h"
#include "platform/korvath/Memory.h"

// Grid closure flags.
inline constexpr int32_t kGridClosedU = 0x4;
inline constexpr int32_t kGridClosedV = 0x8;
inline constexpr int32_t kGridSmoothV = 0x20;
// Smooth across the seam along u (where the last row meets the first).
inline constexpr int32_t kGridSmoothU = 0x40;
// Facet mesh options of a full turn and of a closed profile.
inline constexpr int32_t kMeshFullTurn = 0x4;
inline constexpr int32_t kMeshClosedProfile = 0x18;

// Arc segments of a turn through `angle` radians: at least one, about one per
// 90 degrees.
int32_t RevolveArcSegments(double angle);

// A v crease (grid direction 1) for every corner of the profile at an inner joint;
// corners at either end of the profile add none.
void AddProfileCreases(MemHandle grid, const CurveData& profile, int32_t direction);

// Each profile point turned about the axis p -> q by `angle`; 0 with 13/32 pending
// when memory runs out.
MemHandle MakeRevolvePatches(const CurveData& profile, const double* p, const double* q, double angle);
// The flattened profile turned in 2..16 steps per arc segment; with `closing` an
// open outline gets its first point again. With `lists` the handle it holds is
// released and it receives the parameter runs.
MemHandle MakeRevolveMesh(const CurveData& profile, const double* p, const double* q, double tolerance, double angle,
                          int32_t closing, MemHandle* lists);
// Four rows: the profile moved by 0, 1/3, 2/3 and all of q - p. 0 without memory
// (no error posted).
MemHandle MakeExtrudePatches(const CurveData& profile, const double* p, const double* q);
// Two rows: the flattened profile and the same moved by q - p. `lists` is cleared
// first (not released) and receives the parameter runs.
MemHandle MakeExtrudeMesh(const CurveData& profile, const double* p, const double* q, double tolerance,
                          MemHandle* lists);
