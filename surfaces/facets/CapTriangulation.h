#pragma once
// Flat caps: a closed contour, with its holes bridged in, triangulated by ear
// clipping into a polygon mesh (PolyMeshRecord) of triangles; a surface's cap drawn
// that way; the cap of either end of a vertex-grid mesh, which plug-ins reach as
// TriangulateMeshCap.

#include <cstdint>

#include "platform/korvath/Memory.h"
#include "surfaces/facets/HoleBridging.h"

class CGObj;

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

// The contours triangulated in the outline's plane: a new polygon mesh of triangles
// wound as the outline runs, with vertex normals facing the other way, in the
// contours' coordinates; 0 for an outline without a plane (zero Newell normal), a
// hole that is not closed, or without memory. Holes (the contours after the first,
// running against it) are bridged into the outline first; the mesh's vertices are
// the bridged records but the last. vParams and patchNumbers (either may be null)
// are reordered with the records and must then have room for count + 2 x holeCount
// entries; with them, more holes than holeCount give 0 (13/32).
MemHandle TriangulatePlanarContours(const ContourPoint* points, uint16_t* vParams, int16_t* patchNumbers,
                                    int32_t count, int32_t holeCount);
// A surface's cap drawn with the current renderer. A planar one of fewer than 512
// points is drawn as its outline; otherwise the contours are turned into their
// plane, holes bridged, ear-clipped and drawn as facets through a view matrix that
// takes them back (the surface's frame sent first under final Phong shading).
// holeCount is how many holes the caller gathered; the points stay as they are.
void TriangulatePolygonCap(const ContourPoint* points, int32_t count, int32_t holeCount, int32_t planar,
                           CGObj* surface);
// The cap of a locked GridMeshRecord: its first row from its last point back (end 0)
// or its last row (end non-zero), closed by the first point again when the grid's
// options hold 8 (closed across) but not 0x10 (last column repeats the first).
MemHandle TriangulateMeshCap(const void* gridMesh, int32_t end);
// The same as an entry the program exports to the modules it loads (found by its
// name in the program's dynamic symbols); the caller owns the handle.
namespace program_exports {
extern "C" __attribute__((visibility("default"))) MemHandle TriangulateMeshCap(const void* gridMesh, int32_t end);
}  // namespace program_exports
// Bounds of a polygon mesh from its vertices; nothing for 0.
void UpdatePolyMeshBounds(MemHandle mesh);
