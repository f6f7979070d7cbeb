#pragma once
// Drawing the geometry records the program hands over in memory handles: polygon
// meshes with face lists, vertex grids, arcs and Bezier curves. Every count and
// index is checked against the size of the handle; a record that does not add up
// draws nothing and answers kRdrErrBadRecord.

#include <cstdint>

#include "platform/glimra/GlimraDevice.h"
#include "platform/korvath/Memory.h"

namespace glimra {

// PolyMeshRecord: header of 72 bytes (link, flags, -, vertex count, face-list length,
// -, bounds), then points, normals (flag 2), uv (flag 4), the face list, extras (flag 8).
// Records chained through the link are drawn too.
int32_t DrawFacetsRecord(Device& device, MemHandle mesh);
// GridMeshRecord: the same header with options, rows and columns; a vertex grid of
// quads, drawn as the polygon mesh of its faces would be.
int32_t DrawGridRecord(Device& device, MemHandle grid);
// ArcGeometry: 15 reals (radii, start, sweep, cached cosine and sine, X and Y axes,
// centre), flattened into at most 64 segments.
int32_t DrawArcRecord(Device& device, MemHandle arc);
// CurveData: a piecewise Bezier curve of degree 1 to 3, flattened.
int32_t DrawBezierRecord(Device& device, MemHandle curve);
// One triangle already on the screen: x, y, z in 22.10 fixed point, then (when there
// are six values) the unit normal in 16.16.
void DrawScreenTriangle(Device& device, const int32_t* a, const int32_t* b, const int32_t* c, int32_t valuesPerVertex);

// Flag bits of the mesh records.
inline constexpr int32_t kMeshPoints = 1;
inline constexpr int32_t kMeshNormals = 2;
inline constexpr int32_t kMeshUV = 4;
inline constexpr int32_t kMeshExtra = 8;
inline constexpr int32_t kMeshHeaderSize = 72;
// Grid options: each row closed on itself; the last column repeating the first.
inline constexpr int32_t kGridRowsClosed = 8;
inline constexpr int32_t kGridSeamTwice = 0x10;

}  // namespace glimra
