#pragma once
// Caps of a patch surface's open ends made as surfaces of their own: a flat 4 x 4
// patch over the end's outline in the outline's plane, trimmed by one trim curve a
// contour so that only the inside of the outline stays. The surface's own drawn
// caps go.

#include <cstdint>
#include <vector>

#include "surfaces/meshes/FaceList.h"

class CPatchSurf;

// Whether the first (last = false) or the last row of every part's control grid
// closes on itself: its first and last control points coincide.
bool EndRowsClosed(CPatchSurf* surface, bool last);
// The end's outline: one contour a part, the vertices of the first row of its facet
// grid from the last back, or of the last row from the first on.
std::vector<ContourPoint> CollectCapOutline(CPatchSurf* surface, bool last);
// A cap over the outline, made a child of the surface, its trims applied; null when
// the outline has no plane or memory runs out.
CPatchSurf* BuildTrimCap(CPatchSurf* surface, const std::vector<ContourPoint>& outline);
// Both ends of each surface capped where they close; the surfaces' own caps dropped.
// One undo step. Answers how many surfaces were changed.
int32_t MakeTrimCaps(const std::vector<CPatchSurf*>& surfaces);

// The word "MakeTrimCaps".
void InstallTrimCapWords();
void RemoveTrimCapWords();
