#pragma once
// Shaping of patch control grids: creases found where the control polygon bends at a
// patch boundary, patch corners smoothed (cubic directions), rows reversed, and
// evenly spaced knot tables. Every function takes a grid handle.

#include <cstdint>

#include "platform/korvath/Memory.h"

// Adds every inner boundary across which the control polygon bends to the crease
// lists (a handle pointing straight back counts as smooth); the lists only grow.
void FindPatchCreases(MemHandle grid);
// The handles of corner (ci, cj) put on one line through it (the line from the
// corner before to the corner after, each handle a third of the way to its
// neighbour corner), across seams of closed grids; then its twist points follow the
// handles. Only for cubic directions; creases and open ends keep their handles.
void SmoothPatchCorner(MemHandle grid, int32_t ci, int32_t cj);
// Every corner with ci below patchesU and cj below patchesV.
void SmoothPatchCorners(MemHandle grid);
// Each row's points in the opposite order, then FindPatchCreases.
void ReverseGridRows(MemHandle grid);
// A knot table of successive sums of 1/patchesU and 1/patchesV; 0, or non-zero with
// 13/32 pending.
int32_t SetUniformGridKnots(MemHandle grid);
