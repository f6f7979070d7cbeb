#pragma once
// Faceting of Bezier patches to the screen: each patch, in view space, is cut into
// quadrilateral pieces whose size follows the view. Pieces outside the view volume
// are dropped, pieces reaching past a guard box round the view are quartered until
// they fit, and the rest are halved in 22.10 fixed point until every half is flat to
// within 5 screen units. Each leaf is drawn as triangle fans over every vertex on its
// four edges, so leaves of different sizes meet without cracks; the leaf edges on a
// patch boundary are refined against the boundary curve alone (to 1 screen unit), so
// neighbouring patches agree along their common curve.
//
// Nodes and vertices live in two record pools addressed by index; the drawing code
// makes them, and empties them after each block of patches.

#include <cstdint>

#include "platform/korvath/Memory.h"

class RecordPool;

// The part of a patch grid's header that faceting reads and, for the length of one
// fixed-point stage or one flush, changes (a patch seen in perspective is treated as
// weighted, with one more value a point).
struct FacetPatch {
  int32_t rational = 0;
  int16_t degreeU = 3;
  int16_t degreeV = 3;
  int16_t values = 3;
};

// Corner slots of a node, by their parameters on the node's piece (u then v).
enum FacetCorner : int32_t { kFacetCorner01 = 0, kFacetCorner00 = 1, kFacetCorner11 = 2, kFacetCorner10 = 3 };
inline constexpr uint8_t kFacetFlatU = 0x10;
inline constexpr uint8_t kFacetVertexSet = 1;
inline constexpr uint16_t kFacetParamOne = 0x8000;

struct FacetPatchNode {
  uint8_t flags;
  int32_t nextLeaf;
  int32_t index;
  int32_t corner[4];
  // Reals before the fixed-point stage, 22.10 values packed point after point after it.
  union {
    double real[64];
    int32_t fixed[64];
  } points;
};

struct FacetVertex {
  int32_t position[3];  // 22.10, on the screen (x, y) with depth
  int32_t normal[3];    // 22.10, unit length
  uint8_t flags;
  int32_t index;
  uint16_t u, v;  // of the whole patch, 0x8000 = 1
  int32_t adjacent[4];
  int32_t prevU, nextU, nextV, prevV;
};

// Error codes (class 13): a patch whose values a point do not match its weighting; a
// vertex chain that does not lead from one corner to the other.
inline constexpr int32_t kFacetErrFormat = 1;
inline constexpr int32_t kFacetErrChain = 27;

// ---- Pools ----
// Makes both pools (once); false with the memory error pending.
bool StartFacetPools();
// Every record free again; the leaf list empty.
void EmptyFacetPools();
// Deletes both pools.
void QuitFacetPools();
RecordPool* FacetNodePool();
RecordPool* FacetVertexPool();
FacetPatchNode* GetFacetNode(int32_t index);
FacetVertex* GetFacetVertex(int32_t index);
// An initialised record (no leaf, no corners; a vertex unset and unlinked), or null.
FacetPatchNode* NewFacetNode();
FacetVertex* NewFacetVertex();
void FreeFacetNode(FacetPatchNode* node);

// ---- Patch arithmetic in 22.10 fixed point ----
// Halves the node's points at one half across u (or v); either output may be null.
void HalvePatchUFixed(const FacetPatch& patch, const int32_t* points, int32_t* first, int32_t* second);
void HalvePatchVFixed(const FacetPatch& patch, const int32_t* points, int32_t* first, int32_t* second);
// Every curve of points across u (v) flat in both halves to within the tolerance,
// by the screen estimate of x and y (divided by the smaller weight when weighted).
bool IsPatchFlatUFixed(const FacetPatch& patch, const int32_t* whole, const int32_t* first, const int32_t* second,
                       int32_t tolerance);
bool IsPatchFlatVFixed(const FacetPatch& patch, const int32_t* whole, const int32_t* first, const int32_t* second,
                       int32_t tolerance);
// The flatness of one half of a curve of `degree` with k values a point: for i up to
// half the degree, the i-th inner point of the whole curve from the end that half
// shares against the half's 2i-th point.
bool BezierSegmentFlat1024(int32_t degree, int32_t k, bool rational, const int32_t* whole, const int32_t* half,
                           int32_t side, int32_t tolerance);

// ---- Splitting nodes ----
// Halves the node at u (v) = 1/2 into a and b (a the lower half), the points through
// the real or the fixed-point split; corner vertices are found or inserted at the
// middle of the two edges that are cut, linked into both chains. A chain that does not
// reach the far corner posts 13/27.
void SplitNodeU(const FacetPatch& patch, FacetPatchNode* node, bool fixed, FacetPatchNode* a, FacetPatchNode* b);
void SplitNodeV(const FacetPatch& patch, FacetPatchNode* node, bool fixed, FacetPatchNode* a, FacetPatchNode* b);

// ---- Faceting ----
using FacetLeafSink = void (*)(FacetPatch* patch, FacetPatchNode* node);
// Each box {x0, y0, z0, x1, y1, z1} in view coordinates (screen x and y less the centre).
void SetFacetViewBoxes(const double* viewBox, const double* guardBox);
void SetFacetLeafSink(FacetLeafSink sink);
// The renderer's projection as the faceting uses it: parallel or seen from the eye
// distance, and the screen centre added to every vertex drawn.
void SetFacetProjection(int32_t parallel, double eyeDistance, const double* centre);
// A node whose points are reals in view space (weighted points homogeneous).
void FacetPatchClipDepth(FacetPatch* patch, FacetPatchNode* node);
void FacetPatchClipScreen(FacetPatch* patch, FacetPatchNode* node, double* box);
// A node whose points are already 22.10 in view space: no box tests.
void FacetFixedPatch(FacetPatch* patch, FacetPatchNode* node);
void SubdivideToFlatFixed(FacetPatch* patch, FacetPatchNode* node);
// The standard sink: corner positions and normals, then onto the leaf list.
void CollectFacetLeaf(FacetPatch* patch, FacetPatchNode* node);
void ComputeLeafCornerNormals(const FacetPatch& patch, FacetPatchNode* node);
// Refines the boundary edges of every leaf, draws every leaf, empties the list and
// answers the number drawn. Any error ends it with 13/32 pending.
int16_t FlushFacetLeaves(FacetPatch* patch);
// The leaf as triangles: vertices on the screen (the view centre added) with normals.
void DrawLeafFacet(const FacetPatch& patch, FacetPatchNode* node);

// ---- Drawing a grid ----
// Where the triangles of the leaves go: the renderer by default. Each vertex is six
// longs, position 22.10 and normal 16.16. Answers the sink it replaces.
using FacetTriangleSink = void (*)(const int32_t* a, const int32_t* b, const int32_t* c);
FacetTriangleSink SetFacetTriangleSink(FacetTriangleSink sink);
// Clip flags of the last grid drawn.
inline constexpr int32_t kGridClipNear = 1;
inline constexpr int32_t kGridClipFar = 2;
inline constexpr int32_t kGridClipRight = 4;
inline constexpr int32_t kGridClipLeft = 8;
inline constexpr int32_t kGridClipBelow = 0x10;
inline constexpr int32_t kGridClipAbove = 0x20;
// Draws a patch grid through the faceting, in the current matrix and projection:
// the view and guard boxes from the renderer's view, the grid's box tested against
// the view, then blocks of at most 4 x 4 patches that never span a crease.
// Answers the leaves drawn.
int32_t DrawSurfaceGrid(MemHandle grid);
// The blocks of a locked grid through the faceting as set up (boxes, projection),
// each patch taken into view space by the matrix; with `fixed` the 22.10 path
// without box tests. Answers the leaves drawn.
int32_t DrawGridBlocks(void* grid, const double* matrix, bool fixed);
int32_t LastGridClipFlags();
// The patch runs of `patches` with creases at the ascending inner boundaries given:
// a run ends at a crease at most `most` patches ahead, else after `most` patches.
int32_t PatchRuns(int32_t patches, const int16_t* creases, int32_t creaseCount, int32_t most, int32_t* runs);
