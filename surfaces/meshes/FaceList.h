#pragma once
// The face list of a polygon mesh record (PolyMeshRecord) and what every reader and
// editor of such a mesh does with it: walking one face, its Newell normal, ear-clipped
// triangles and quads, edge splits, point insertion, reversal and the separation of a
// mesh into its connected parts.
//
// A face list is { -1 contour { -3 contour } -2 } -4, a contour one or more vertex
// indices, stored open or closed (its first index repeated). Face positions are entry
// offsets into the list (the face's -1). Operations that grow a record take the
// handle's address and store the (possibly moved) handle back.

#include <cstdint>

#include "platform/korvath/Memory.h"

class CGObj;

// A point of a contour for the cap triangulation: code 1.0 starts a contour, 4.0
// continues it.
struct ContourPoint {
  double code;
  double x, y, z;
};

// ---- Record access (a locked or dereferenced record) ----
int32_t* GetMeshFaceList(void* mesh);
double* GetMeshPoints(void* mesh);
double* GetMeshNormals(void* mesh);  // null without normals
double* GetMeshUV(void* mesh);       // null without uv
int32_t GetMeshFlags(const void* mesh);
int32_t MeshVertexCount(const void* mesh);
int32_t MeshFaceListLength(const void* mesh);
int32_t CountMeshFaces(void* mesh);

// ---- Walking one face (faces: the face list; at: the entry to start from) ----
// Points of the face (every contour, plus one closing point when the last differs
// from the first); *consumed gets the entries used, the ending -2 included.
int32_t CountFacePoints(const int32_t* faces, int32_t at, const double* points, int32_t* consumed);
int32_t CountFaceContours(const int32_t* faces, int32_t at);
int32_t GatherFacePoints(const int32_t* faces, int32_t at, const double* points, double* out);
int32_t GatherFaceIndices(const int32_t* faces, int32_t at, const double* points, int32_t* out);
// uv as packed pairs of 16-bit fractions (0x8000 = 1.0).
int32_t GatherFaceUV(const int32_t* faces, int32_t at, const uint16_t* uv, double* out);
int32_t FaceToPathRecords(const int32_t* faces, int32_t at, const double* points, ContourPoint* out);
int32_t FaceHasRepeatMarker(const int32_t* faces, int32_t at);

// ---- Normals and tests ----
// The negated Newell sum of an open chain (callers pass closed lists).
void PolygonNewellNormal(const double* points, int32_t count, double* out);
// The usual Newell sum: the face runs counter-clockwise seen from its tip.
void FaceNewellNormal(void* mesh, int32_t at, double* out);
int32_t FaceIsConcave(void* mesh, int32_t at);
int32_t PointInTriangle(const double* p, const double* a, const double* b, const double* c, const double* normal);
int32_t SegmentCrossesTriangle(const double* t0, const double* t1, const double* t2, const double* a,
                               const double* b);

// ---- Editing ----
// The record must already have room: one more vertex, or count + 2 more entries.
int32_t AppendMeshVertex(void* mesh, const double* point);
void AppendMeshFace(void* mesh, const int32_t* indices, int32_t count);
// Grows or shrinks the record to n vertices and m entries, keeping what fits; 0, or
// non-zero with the memory error pending and the record unchanged.
int32_t ResizeMeshRecord(MemHandle* mesh, int32_t vertices, int32_t entries);
using TriangleCallback = void (*)(const int32_t* corners, void* user);
// The face is replaced by ear-clipped triangles (appended, or handed to the callback);
// faces with holes stay as they are. False when the face was left where it is (holes,
// repeated markers, fewer than three distinct corners, a pending error).
bool TriangulateFace(MemHandle* mesh, int32_t at, TriangleCallback callback, void* user);
// quads 0: every face of more than three corners becomes triangles; 1: quads stay.
void SplitMeshFaces(MemHandle* mesh, int32_t quads);
// A new vertex at t along a-b, put into every face that has that edge; -1 on failure.
int32_t SplitMeshEdge(MemHandle* mesh, int32_t a, int32_t b, double t);
void InsertPointInFace(MemHandle* mesh, int32_t at, const double* point);
void TriangulateFacesAtVertex(MemHandle* mesh, int32_t vertex);
void VertexNormalFromFaces(void* mesh, int32_t vertex);
// The edge of the face whose screen distance from the point (local coordinates) is
// below twice the pick tolerance: its two indices and the parameter along it.
int32_t FindFaceEdgeNearPoint(void* mesh, int32_t at, const double* point, CGObj* object, int32_t* a, int32_t* b,
                              double* t);
void ReverseMeshFaces(void* mesh);
void FlipMeshNormals(MemHandle mesh);
// Splits the record into its connected parts, chained through the link word.
int32_t SplitMeshIntoParts(MemHandle mesh);
MemHandle MeshNextPart(MemHandle mesh);
