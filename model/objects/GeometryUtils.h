#pragma once
// Small shared routines of the geometric objects: the corners and edges of a
// bounding box, drawing and picking a box, Newell normals of point grids,
// projecting point sets to the view (in reals and in 22.10 fixed point) with the
// +-4096 limit, and the renderer's errors.
//
// A box is six reals {min x, min y, min z, max x, max y, max z}. Corners 0 to 3 go
// around the face at min z, 4 to 7 around the face at max z in the same order.

#include <cstdint>

#include "platform/korvath/Memory.h"

class CGObj;

// Pixels within which a pick counts (fast screen distance).
inline constexpr int32_t kPickTolerance = 4;
// Coordinates the fixed-point drawing path can hold.
inline constexpr double kViewLimit = 4096.0;
// Grid mesh record: header bytes, content flags and closure flags.
inline constexpr int32_t kGridHeaderSize = 72;
inline constexpr int32_t kGridHasNormals = 0x2;
inline constexpr int32_t kGridHasUV = 0x4;
inline constexpr int32_t kGridHasTexCoords = 0x8;
inline constexpr int32_t kGridClosedRows = 0x4;
inline constexpr int32_t kGridClosedColumns = 0x8;
inline constexpr int32_t kGridRepeatsFirstColumn = 0x10;
// Renderer error code of a grid that cannot get its normals.
inline constexpr int32_t kRendererErrNoMemory = 10;

// An index outside 1..7 gives corner 0.
void BoxCorner(const double* box, int32_t index, double* out);
// All eight, 24 reals.
void BoxCorners(const double* box, double* out);
// Edges 0-3 join corner i to i + 4; then 0-1, 3-2, 7-6, 4-5, 0-3, 4-7, 5-6, 1-2. An
// index outside 1..11 gives edge 0.
void BoxEdge(const double* box, int32_t index, double* a, double* b);

// Draws the object's box through the renderer: twelve edges, or six closed faces
// as paths; a box flat on one axis as one closed outline.
void DrawObjectBoundsBox(CGObj* object, int32_t asPath);
// The fast screen distance: the larger difference plus half the smaller, at most 25000.
int32_t ScreenPointDist(const int16_t* a, const int16_t* b);
// The nearest box corner within the pick tolerance, in world space. u and v are set
// to 0; the index is not written.
int32_t PickBoundsCorner(CGObj* object, const int16_t* point, double* out, double* u, double* v, int32_t* index);
// A point of a box edge within the pick tolerance, in world space (the last edge in
// edge order that qualifies); only the point is written.
int32_t PickBoundsEdge(CGObj* object, const int16_t* point, double* out, double* u, double* v, int32_t* index);

// Adds the edge a to b of a polygon to the normal n.
void NewellAccumulate(const double* a, const double* b, double* n);
// Cell normals, then smoothed point normals, of a locked grid mesh record.
void GridNewellNormals(void* grid);
void GridSmoothNormals(void* grid);
// Makes room for the normals when the grid has none (the surface parameters and
// texture coordinates after the points move on past them), then as GridNewellNormals.
void GridComputeNormals(MemHandle* grid);

// Posts a renderer error (class 11): severity 3 for 1, 2, 8, 11 and codes outside
// 1..14, else 2.
void PostRendererError(int32_t code);

// out := (in, 1) x the matrix-stack top, affine part.
void MsTransformPoints(int32_t count, const double* in, double* out);
// Perspective (or parallel) projection by the current renderer, in place.
void ProjectPointsToView(int32_t count, double* points);
// Every coordinate within +-4096.
bool BoxWithinLimits(const double* box);
// Loads the fixed-point matrix from the matrix-stack top: rotation 16.16,
// translation 22.10.
void SetFixedMatrix();
// Points in reals to 22.10 fixed point (three longs each) through the fixed matrix.
void TransformPointsFixed(int32_t count, const double* in, int32_t* out);
void GetPointsMinMax(int32_t count, const double* points, double* box);
// Only min z and max z of the box.
void GetPointsZRange(int32_t count, const double* points, double* box);
// Raises every depth of 8 points below z to z.
void RaiseDepths(double* points, double z);
// Depths below the renderer's near depth raised to it, then projected.
void ProjectPointsClipped(int32_t count, double* points);
