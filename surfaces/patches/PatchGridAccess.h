#pragma once
// Copies of control points out of a locked PatchGridRecord: one patch (whole points
// or one coordinate), one edge of a patch, one boundary row or column of the grid.
// A patch is named by two numbers as the grid's addressing mode says: 1, the u and v
// patch index; 2, the row and column of its far corner.

#include <cstdint>

// Address of the patch's first control point; null after error 13/25 (unknown mode)
// or 13/26 (a far corner before the grid's start).
double* PatchPointAddress(void* grid, int32_t a, int32_t b);
// The (u step + 1) x (v step + 1) points of the patch, u outer: whole points when
// coordinate < 0, else that one coordinate of each.
void GetPatchPoints(void* grid, int32_t a, int32_t b, int32_t coordinate, double* out);
// Along u: the u step + 1 points of the v = 0 edge (v = 1 with far); else the
// v step + 1 points of the u = 0 edge (u = 1 with far).
void GetPatchEdge(void* grid, int32_t a, int32_t b, int32_t alongU, int32_t far, double* out);
// A whole column (column flag) or row of the grid, the first or the last, optionally
// from its far end backwards.
void GetGridBoundary(void* grid, int32_t column, int32_t last, int32_t reverse, double* out);
