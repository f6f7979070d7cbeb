#pragma once
// New patch boundaries in a control grid and old ones taken out. A boundary k along
// v is column k * degreeV, along u row k * degreeU; creases above the place move
// with their boundaries. Knot tables and parameter lists stay as they are.

#include <cstdint>

#include "platform/korvath/Memory.h"

// Splits every patch of patch column `patch` (v) at local t in 0..1 exclusive by de
// Casteljau, weights included: the grid gains degreeV columns. 0, or non-zero with
// the error pending (13/32 when the grid cannot grow) or for a patch or t outside.
int32_t InsertPatchBoundaryV(MemHandle grid, int32_t patch, double t);
int32_t InsertPatchBoundaryU(MemHandle grid, int32_t patch, double t);
// The handle stays the same handle (its block may move).
// Takes boundary b out (0 and the last drop the end patch column; an inner one merges
// its two patch columns by dropping the points around it). Needs two patches at
// least; non-zero when refused.
int32_t RemovePatchBoundaryV(MemHandle grid, int32_t boundary);
int32_t RemovePatchBoundaryU(MemHandle grid, int32_t boundary);
