#pragma once
// Flat caps: a closed contour triangulated by ear clipping into a polygon mesh
// (PolyMeshRecord) of triangles, and the cap of either end of a vertex-grid mesh,
// which plug-ins reach as TriangulateMeshCap.

#include <cstdint>

#include "platform/korvath/Memory.h"

// One point of a contour: code 1.0 on the first point of a contour, 4.0 after.
struct ContourPoint {
  double code;
  double x, y, z;
};
inline constexpr double kContourStart = 1.0;
inline constexpr double kContourNext = 4.0;

// 2D tests on the x and y of three-real points. PointInTriangle2D: 1 inside the
// counter-clockwise triangle, 0 on its boundary, -1 outside. EdgeEntersTriangle: 1
// when the edge from p (on the triangle's boundary) towards q runs into it.
int32_t PointInTriangle2D(const double* p, const double* a, const double* b, const double* c);
int32_t EdgeEntersTriangle(const double* p, const double* q, const double* a, const double* b, const double* c);

// Clips ears off the closed counter-clockwise contour of `count` records (the last
// repeating the first) in the x-y plane, appending at most count - 2 triangles of
// indices[...] to the face list at faces[*used] (each -1, a, b, c, -2). The points
// and indices are consumed. What it cannot finish stays untriangulated.
void EarClipContour(double (*points)[3], int32_t* indices, int32_t count, int32_t* faces, int32_t* used);

// The contour triangulated in its own plane: a new polygon mesh of triangles wound
// as the contour runs, with vertex normals facing the other way, in the contour's
// coordinates; 0 for a contour without a plane (zero Newell normal), with holes
// (not joined to the outline in this program yet), or without memory. vParams and
// patchNumbers travel with the points where holes are joined; they may be null.
MemHandle TriangulatePlanarContours(const ContourPoint* points, int16_t* vParams, int16_t* patchNumbers, int32_t count,
                                    int32_t holeCount);
// The cap of a locked GridMeshRecord: its first row from its last point back (end 0)
// or its last row (end non-zero), closed by the first point again when the grid's
// options hold 8 (closed across) but not 0x10 (last column repeats the first).
MemHandle TriangulateMeshCap(const void* gridMesh, int32_t end);
// Bounds of a polygon mesh from its vertices; nothing for 0.
void UpdatePolyMeshBounds(MemHandle mesh);
