#pragma once
// Picking a point on a surface with a ray: the ray is cut with the surface's
// tessellation (a vertex grid, or the face list of a trimmed facet mesh), the nearest
// crossing wins, its surface parameters are interpolated across the hit cell or face
// and, with a patch grid to refine on, polished on the Bezier patch.

#include <cstdint>

#include "platform/korvath/Memory.h"

// The ray meets the locked vertex grid: 1 with the hit point and the surface
// parameters (s along the grid's rows, t along its columns). With a patch grid
// (else 0) the cell parameters map through its tessellation lists and the hit is
// refined on the patches.
int32_t RayIntersectGrid(const double* start, const double* direction, MemHandle patchGrid, void* vertexGrid,
                         double* hit, double* s, double* t);
// The same for a locked polygon mesh whose vertices carry the (u, v) of the patch
// grid's trim parameter cache.
int32_t RayIntersectPolyMesh(const double* start, const double* direction, MemHandle patchGrid, void* polyMesh,
                             double* hit, double* s, double* t);
// The face-list search without refinement; params (or null) holds a (u, v) pair per
// vertex of the mesh.
int32_t RayIntersectMesh(const double* start, const double* direction, void* polyMesh, const double* params,
                         double* s, double* t, double* hit);

// Parameters of point p (x, y used) in the triangle p0, p1, p2 whose corners carry
// the three pairs; and in the quad a, b, c, d, a (five points, five pairs or null for
// the corner pairs (0,0), (1,0), (1,1), (0,1)).
void TriangleHitParams(const double* p0, const double* p1, const double* p2, const double* pairs, const double* p,
                       double* out);
void QuadHitParams(const double* polygon, const double* pairs, const double* p, double* out);
