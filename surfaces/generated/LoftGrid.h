#pragma once
// The loft: a patch grid stretched through an ordered list of profile curves. The
// profiles are made compatible (the same segments), closed profiles may be turned so
// that their start points line up, and the corresponding control points of all
// profiles are joined by smooth cubic curves or by straight segments. The grid's
// first direction u runs across the profiles (cubic), its second v along them.

#include <cstdint>

#include "platform/korvath/Memory.h"
#include "surfaces/generated/RevolvedGrids.h"

// Closed profiles after the first turned in place (the handles may move) so that
// each starts where the crossing of its plane with the carried frame's +X axis lies.
void OrientLoftProfiles(MemHandle* curves, int32_t n);
// A new grid through the n curve data (changed in place, the handles may move), or 0
// with the error pending (13/33 when they cannot be made compatible). `closed`: the
// last profile repeats the first and the loft joins it smoothly.
MemHandle LoftPatches(MemHandle* curves, int32_t n, bool linear, bool merge, bool orient, bool closed);
// The grid's closure word for those profiles: closed and smooth along them where every
// profile closes smoothly; closed and smooth across them for a closed loft.
int32_t LoftClosureWord(MemHandle* curves, int32_t n, bool closed);
