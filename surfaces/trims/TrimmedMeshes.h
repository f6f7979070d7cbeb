#pragma once
// The facets a trimmed surface draws instead of its plain ones: each part's facet
// grid is cut along the applied trims lying on that part, and the regions that
// remain become one polygon mesh per part. A vertex-grid mesh is cut the same way
// and keeps its end caps.

#include <cstdint>
#include <vector>

#include "platform/korvath/Memory.h"
#include "surfaces/meshes/FaceList.h"

class CGObj;
class CPatchSurf;
class CPolyMesh;
class CTrimCurve;
class MeshTopology;

// The attached trims that act on the owner, in the order of its trim list.
std::vector<CTrimCurve*> CollectActiveTrims(CGObj* owner);

// Every trimmed mesh of the surface released; the list emptied.
void ReleaseTrimmedMeshes(CPatchSurf* surface);
// Every part cut along its applied trims. Without any, the trimmed bit is cleared
// and nothing is made. Answers the parts processed; a failure ends early with the
// error pending and keeps what the finished parts made.
int32_t RetessellateTrimmedSurface(CPatchSurf* surface);
// The mesh's base grid cut along its applied trims, with the end caps its options
// ask for; the result (or none) becomes its trimmed mesh.
void RetessellateTrimmedMesh(CPolyMesh* mesh);
// Either of the two above, after the old trimmed facets are dropped.
void RebuildTrimmedFacets(CGObj* owner);

// Normal callbacks of the region tracing. `grid` is the locked PatchGridRecord (a
// patch surface) or GridMeshRecord (a vertex grid); (u, v) over the whole grid.
// Non-zero when the normal is sound.
int32_t TrimmedNormalAt(void* grid, double* u, double* v, double* normal);
int32_t GridNormalAt(void* grid, double* u, double* v, double* normal);

// The contour of a locked grid's start row (end 0, run from its last column back)
// or end row (end 1, first column on): one record a column, the first a contour
// start. Both face away from the mesh.
std::vector<ContourPoint> BuildMeshCapContour(const void* grid, int32_t end);

// When exactly one of two points meeting at a span join lies on the border of the
// parameter square, the other moves onto the opposite border there, so a chain
// crossing the seam of a closed surface meets itself. True when one moved.
bool SnapSpanJoin(double* end, double* start);
