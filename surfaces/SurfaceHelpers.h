#pragma once
// Small passes shared by the surface, cap and undo code: the normal and box of a
// cap contour, and two walks over a patch surface's parts (part 0 is the surface's
// own grid and facet mesh, parts 1.. its additional ones).

#include <cstdint>

#include "surfaces/facets/HoleBridging.h"

class CPatchSurf;

// The unit Newell normal of the first contour: the records up to the next one coded
// kContourStart (the first record's code is not looked at), at most count. A last
// point that repeats the first is dropped. A contour without area gives the zero
// vector.
void ContourNormal(const ContourPoint* records, int32_t count, double* normal);
// The box of the records' points: minimum x y z, then maximum x y z. Nothing is
// written for no records.
void ContourBounds(const ContourPoint* records, int32_t count, double* box);
// Locks and unlocks the grid and facet mesh of every part that has both (a handle
// already locked is only dereferenced); nothing changes. Answers the part count.
int32_t CheckPatchHandles(const CPatchSurf* surface);
// Over the parts with a facet mesh: the largest row count into *largest and the
// sum of the column counts into *sum, each only when given (both 0 without any).
void SumPatchGridCounts(const CPatchSurf* surface, int32_t* largest, int32_t* sum);
