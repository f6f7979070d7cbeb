#pragma once
// Operations shared by everything that holds surface records: transforming and
// reversing them, their bounds, copies, transposing a control grid, turning a vertex
// grid into a polygon mesh, joining polygon meshes, polygon meshes from outlines and
// the exact normal at a patch corner. Records are passed locked (void*) or by handle
// as each operation says. Allocation failures post 13/32 and leave the inputs as
// they were.

#include <cstdint>

#include "platform/korvath/Memory.h"

class CCurve;
class CGObj;
class CPatchSurf;
class CPolyLine;

// Length of the strokes DrawMeshNormals draws.
inline constexpr double kMeshNormalLength = 0.1;

// Control points as points (homogeneous points of a rational grid as 4-vectors);
// bounds untouched.
void TransformPatchGrid(void* grid, const double matrix[16]);
// Points as points, normals as vectors (not renormalised), the two bound corners as
// points.
void TransformGridMesh(void* mesh, const double matrix[16]);
// Points as points, normals as vectors; bounds the box of the new points.
void TransformPolyMesh(void* mesh, const double matrix[16]);
// Each row's vertices (and normals) in reverse order; parameters stay.
void ReverseGridMeshRows(void* mesh);
// Each row's control points in reverse column order; v creases mirrored.
void ReversePatchGridColumns(void* grid);
// Every contour keeps its first vertex and runs the other way.
void ReverseFaceContours(void* mesh);

void PointsBounds(const double* points, int64_t count, double bounds[6]);
void UpdateMeshBounds(void* mesh);
void UpdateGridMeshBounds(void* mesh);
void UpdatePatchGridBounds(void* grid);

// Header, points, normals and parameters; no texture coordinates.
MemHandle CloneGridMesh(const void* mesh);
// A copy with its own crease block, lists and knots; no trim parameter cache.
MemHandle ClonePatchGrid(const void* grid);
// Releases the grid and what it owns, unlocking each as often as it is locked; 0.
MemHandle FreePatchGrid(MemHandle grid);
// A surface's own grid or facet-mesh field: released and set to none.
void ReleaseGridField(MemHandle* grid);
void ReleaseMeshField(MemHandle* mesh);
// u and v exchanged in place of *grid: 1, or 0 with 13/32 and the grid untouched.
int32_t TransposePatchGrid(MemHandle* grid);

// One quad face a grid cell, with the grid's points, normals and parameters; the
// end caps the grid's options ask for (1 or 2) appended as triangles.
MemHandle GridMeshToPolyMesh(MemHandle grid);
// *a replaced by a followed by b, b's indices raised past a's vertices.
void AppendPolyMesh(MemHandle* a, MemHandle* b);
// What JoinSurfaceMeshes reads of a patch surface: its parts in order (the first is
// the surface's own grid), each with its trimmed mesh (PolyMeshRecord) and its
// facet mesh (GridMeshRecord), either 0 when it has none, and its start and end caps
// (PolyMeshRecords or 0).
struct SurfacePartMeshes {
  MemHandle trimmedMesh;
  MemHandle facetMesh;
};
struct SurfaceMeshes {
  const SurfacePartMeshes* parts;
  int32_t partCount;
  MemHandle startCap;
  MemHandle endCap;
};
// One new polygon mesh of the whole surface: each part's trimmed mesh, else its
// facet mesh converted, in part order, then the start and the end cap. The surface's
// own meshes stay its own (a trimmed mesh or cap may gain normals to match). 0 when
// no part gives a mesh, or with 13/32 pending when memory runs out part way.
MemHandle JoinSurfaceMeshes(const SurfaceMeshes& surface);
// The scene model's MeshAddNormals on a polygon mesh; false (surface memory error
// posted) when the record could not grow.
bool AddPolyMeshNormals(MemHandle* mesh);
// One face through `count` points (3 reals each), closed by a copy of the first when
// the ends differ, with normals; 0 for fewer than 2 points.
MemHandle PolyMeshFromPolygon(const double* points, int32_t count);
// Unit normal at corner (uEnd, vEnd) of the patch whose control points are given (as
// GetPatchPoints copies them, 3 values a point), from the boundary edges through
// the corner; a collapsed edge is looked past by moving inside. Zero when the
// corner stays degenerate.
void PatchCornerNormal(const void* grid, const double* patch, int32_t uEnd, int32_t vEnd, double normal[3]);

// With the current renderer, a stroke from every vertex of a polygon mesh along its
// normal, kMeshNormalLength long; nothing without points and normals.
void DrawMeshNormals(MemHandle mesh);
// A new unattached polyline of the curve's points at 0, 1/4, 1/2, 3/4 and 1, taken in
// the curve's own coordinates, its origin then moved by the curve's world origin.
CPolyLine* MakePolylineFromCurve(CCurve* curve);

// One curve of the surface's to the world (its matrix times the surface's) or back
// (times the inverse, or the matrix it had when it was handed out and has not moved
// since). The lathe's profile goes out and comes back this way too.
void HandOutPlacement(CPatchSurf* surface, CGObj* object);
void TakeBackPlacement(CPatchSurf* surface, CGObj* object);
// The surface leaves its parent and its part objects become independent objects
// under the model's object root, where they stay in the world where they were.
void ReleasePartObjects(CPatchSurf* surface);
// The surface returns under the object root (at `position`, when it is not attached
// already) and takes its part objects back as owned children, keeping them where
// they are in the world.
void AdoptPartObjects(CPatchSurf* surface, int32_t position);
