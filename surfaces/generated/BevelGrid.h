#pragma once
// The bevelled extrusion grid: a planar profile's offset carried straight along the
// extrusion, with a band at each bevelled end that leads from the profile itself to
// the offset wall, as a straight chamfer (hard) or rounded. Rows run along the
// extrusion (cubic), columns along the profile.

#include <cstdint>

#include "platform/korvath/Memory.h"

// Error (class 13): the offset does not match the profile point for point.
inline constexpr int32_t kBevelErrOffsetMismatch = 85;

// The offset hook of MakeBevelPatches: notes where the offset split a segment of the
// profile (index and the fraction of what was left of the segment).
void CollectOffsetSplit(int16_t* segment, double* fraction);
// A new grid of 4, 7 or 10 rows (front and back bands of 3 each), or 0. The profile
// data (planar, `vector` across its plane) is consumed. `offset` is the signed inset
// in the plane; `size` the depth of each band along the vector (its absolute value).
MemHandle MakeBevelPatches(MemHandle profile, const double* vector, double offset, double size, bool hard, bool front,
                           bool back);
