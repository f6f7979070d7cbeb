#pragma once
// The pieces of a quad grid in a surface's (u, v) plane that remain after trim
// curves cut it, traced as closed contours through grid vertices and cut points and
// written as the faces of one polygon mesh (points, normals and parameters).
//
// The grid is a topology of BuildGridTopology (rows of increasing u, columns of
// increasing v); the cutting step has put cut points on its edges (kind 2), at its
// vertices (kind 3) or inside its cells (kind 1), each point's side A holding its
// (u, v), the element it lies on and its kind, joined by oriented cut segments
// (point A to point B) and listed on the edges' cut lists in ascending t. The walk
// turns at every node to the first way out counter-clockwise from the way it came.

#include <cstdint>

#include "platform/korvath/Memory.h"

class CPatchSurf;
class MeshTopology;
struct CutPoint;
struct HalfEdge;
struct TopoEdge;

// Writes the unit surface normal at (u, v); the answer is not used.
using RegionNormalFn = int32_t (*)(void* user, double* u, double* v, double* normal);

// A new PolyMeshRecord (flags 7) with one face per region contour, or 0 after an
// error. Flags written into the topology and cut records stay set; the caller
// deletes them. Without any cut segment the grid is kept or dropped as one block.
MemHandle FindPlanarRegions(MeshTopology* topology, CPatchSurf* surface, const int32_t* part, RegionNormalFn normal,
                            void* user);

// The half of grid edge `edge` that the region tracing takes from the cut point on it
// when a contour starts there (the way in being the trim's), or null.
HalfEdge* RegionEdgeFromCut(MeshTopology* topology, const CutPoint* cut, TopoEdge* edge);

// True when angle a lies strictly inside the counter-clockwise sweep from b to c
// (all in radians, brought into [0, 2pi) first).
bool AngleInSweep(double a, double b, double c);
