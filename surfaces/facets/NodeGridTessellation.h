#pragma once
// The tessellation steps that run on the linked parameter grid (ParamGrid.h):
// refining a patch's piece to a tolerance and making the result conforming, even
// subdivision, whole-surface and block grids, reading the mesh and the parameter
// lists off a finished grid, and turning a stored mesh back into a grid.
//
// Every step runs with the pools open (OpenTessPools) and leaves any failure as a
// pending error; the caller ends the run with CloseTessPools.

#include <cstdint>

#include "platform/korvath/Memory.h"
#include "surfaces/facets/ParamGrid.h"

// Cuts the piece into u strips until each is flat across u (IsPatchFlatU) or no
// wider than 256 units, and each strip along v the same way (RefinePieceV).
void RefinePieceU(void* grid, PatchPiece* piece, double tolerance);
void RefinePieceV(void* grid, PatchPiece* piece, double tolerance);
// Splits pieces until every one meets its neighbours corner to corner, so the grid
// from `first` is a tensor grid. False with the error pending (13/31, 13/27, memory).
bool ConformPatchGrid(void* grid, int32_t first);
// From `node` (a piece's lower-left corner) down (left) through every piece whose
// range holds the parameter: each is split there, at `fraction` when its range is the
// first piece's, else at its own fraction.
bool CarrySplitDown(void* grid, int32_t node, double fraction, ParamUnit param);
bool CarrySplitLeft(void* grid, int32_t node, double fraction, ParamUnit param);
// (inner - start) / (end - start) in u (direction 0) or v (1); *param gets the
// inner node's parameter.
double EdgeNodeFraction(int32_t start, int32_t inner, ParamUnit* param, int32_t end, int32_t direction);

// The piece cut into count + 1 equal parts across u (along v); the piece itself is
// given back to the pool.
bool SubdivideUniformU(void* grid, PatchPiece* piece, int32_t count);
bool SubdivideUniformV(void* grid, PatchPiece* piece, int32_t count);
// The vertex-grid mesh of the tensor grid from `first`: each vertex the corner of
// its piece, normals from the pieces (cornerNormals) or from the finished grid.
// 0 with 13/31 (a node without its piece) or 13/32 (no memory) pending.
MemHandle MeshFromNodeGrid(void* grid, int32_t first, int32_t options, int32_t cornerNormals);
// The u and v values of the grid from `first` as a lists handle, each list ending
// with 0x8000; 0 when memory runs out.
MemHandle CollectGridParams(int32_t first, int32_t* uCount, int32_t* vCount);

// Fixed subdivision of the whole surface on the grid: pools opened and closed here.
MemHandle NodeGridTessellateFixed(void* grid, int16_t cutsU, int16_t cutsV, MemHandle* lists, int32_t options,
                                  int32_t cornerNormals);
// A grid of the block's patches, its parameters running 0 to 32768 over the block;
// the pools stay open for the caller (-1 and pools deleted on failure).
int32_t BuildBlockGrid(void* grid, int32_t firstU, int32_t countU, int32_t firstV, int32_t countV);
bool SubdivideBlockGrid(void* grid, int32_t first, int32_t cutsU, int32_t cutsV);
// Lines through a block grid at the surface's list values that fall inside it, from
// the list index of the block's first boundary. Each value is carried by its
// fraction of its patch, so the block's vertices are the surface mesh's.
bool ImposeParamListV(void* grid, int32_t first, const ParamUnit* vList, int32_t vStart);
bool ImposeParamListU(void* grid, int32_t first, const ParamUnit* uList, int32_t uStart, const ParamUnit* vList,
                      int32_t vStart);

// A full tensor grid of nodes (no pieces) at the mesh's vertices and the lists'
// parameters; the index of vertex (0, 0), -1 when the node pool cannot be made.
int32_t NodeGridFromMesh(void* mesh, const ParamUnit* uList, const ParamUnit* vList);
