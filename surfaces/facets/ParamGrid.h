#pragma once
// The parameter grid the tessellators work on: nodes at (u, v) linked to their
// neighbours along u and v lines, and pieces (sub-patches with their own control
// net) hanging between four corner nodes. Splitting a piece splits its net and
// inserts the new nodes in one step; a split on one side of an edge leaves a node in
// the middle of the neighbour's edge, which the conforming step resolves.
//
// Nodes and pieces live in two process-wide record pools addressed by index. Every
// operation here runs with both pools open (OpenTessPools); a run ends with
// CloseTessPools, which keeps the pools for the next run or, after a failure,
// deletes them.

#include <cstdint>

#include "core/RecordPool.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/facets/PatchTessellator.h"

struct ParamNode {
  float x, y, z;     // surface point, once evaluated
  float nx, ny, nz;  // normal, when kept
  uint8_t hasPoint;  // 1 once x, y, z hold the point
  int32_t index;     // own index in the node pool
  ParamUnit u, v;
  int32_t pieceUHiVLo;  // piece whose lower-right corner this is, or -1
  int32_t pieceUHiVHi;  // upper-right
  int32_t pieceULoVLo;  // lower-left
  int32_t pieceULoVHi;  // upper-left
  int32_t left, right;  // along the v line: smaller and larger u, or -1
  int32_t up, down;     // along the u line: larger and smaller v, or -1
};

struct PatchPiece {
  uint8_t flag;     // 0 when made
  int32_t next;     // chain of the fixed-point subdivision, -1 when made
  int32_t index;    // own index in the piece pool
  int32_t cornerULoVHi;
  int32_t cornerULoVLo;  // -1: the piece is not linked into a grid
  int32_t cornerUHiVHi;
  int32_t cornerUHiVLo;
  PatchNet points;  // the sub-patch's control net (GetPatchPoints layout)
};

// Reservation batches: nodes added when fewer than 2 are free.
inline constexpr int32_t kLinkNodeBatch = 50;
inline constexpr int32_t kSplitNodeBatch = 20;

// The pools (null when they do not exist).
RecordPool* TessNodePool();
RecordPool* TessPiecePool();
// Creates the pools that are missing (nodes with room for `nodeCapacity`, pieces for
// 16) and locks both; false with the memory error pending.
bool OpenTessPools(int32_t nodeCapacity);
// The end of a run: reset and unlocked for the next run, or deleted after a failure
// (failed, or an error pending).
void CloseTessPools(bool failed);
// Deletes both pools; the next run makes them again.
void ReleaseTessPools();
// Adds `batch` node (piece) records when fewer than `needed` are free; false when
// that fails.
bool ReserveGridNodes(int32_t needed, int32_t batch);
bool ReservePatchPieces(int32_t needed, int32_t batch);

// A node with its own index, flag 0, u = v = 0 and every link -1; null when the pool
// cannot give one.
ParamNode* NewGridNode();
ParamNode* GetGridNode(int32_t index);
void FreeGridNode(ParamNode* node);
// A piece with its own index, flag 0, corners and next -1; null when none is left.
PatchPiece* NewPatchPiece();
PatchPiece* GetPatchPiece(int32_t index);
void FreePatchPiece(PatchPiece* piece);

// Links a fresh piece whose lower-left corner is *node; both references are fetched
// again after reserving. False with 13/27 pending when the node is not at (uLo, vLo)
// or an edge node has a link into the piece.
bool LinkPieceCorners(PatchPiece** piece, ParamUnit uLo, ParamUnit uHi, ParamUnit vLo, ParamUnit vHi,
                      ParamNode** node);
// The left edge from *node (its lower-left corner) up to vHi, and the top edge from
// *node (its upper-left corner) right to uHi: the corner found or inserted, null on
// failure.
ParamNode* LinkPieceLeftEdge(PatchPiece** piece, ParamUnit vHi, ParamNode** node);
ParamNode* LinkPieceTopEdge(PatchPiece** piece, ParamUnit uHi, ParamNode** node);

// Relinks the grid after the caller split the piece's net at u (v); either result
// may be the piece itself. False on an inconsistency (13/27) or a failed reservation.
bool SplitPieceU(PatchPiece* piece, ParamUnit u, PatchPiece* left, PatchPiece* right);
bool SplitPieceV(PatchPiece* piece, ParamUnit v, PatchPiece* lower, PatchPiece* upper);
// Halves the piece's net and, when it is linked, the grid in the middle of its range.
// There is no fixed-point copy of a net here: the flag halves the floating net.
bool HalvePieceU(void* grid, PatchPiece* piece, int32_t fixedPoint, PatchPiece* left, PatchPiece* right);
bool HalvePieceV(void* grid, PatchPiece* piece, int32_t fixedPoint, PatchPiece* lower, PatchPiece* upper);
// Splits the net at local t and, when linked, the grid at parameter u (v).
bool SplitPieceAtU(void* grid, PatchPiece* piece, double t, ParamUnit u, PatchPiece* left, PatchPiece* right);
bool SplitPieceAtV(void* grid, PatchPiece* piece, double t, ParamUnit v, PatchPiece* lower, PatchPiece* upper);
