#pragma once
// Facet meshes (GridMeshRecord) of a patch grid (PatchGridRecord). The mesh is one
// tensor grid over the whole surface: a u parameter list and a v parameter list and a
// vertex at every pair, so patches that meet share the very same vertices and no
// crack can open between them however differently each was subdivided.
//
// Parameters are ParamUnit values: 16 bits, 32768 = the end of the whole surface.
// A parameter-lists handle holds the u list then the v list, each ascending from 0
// and ending with 0x8000. Every entry point takes a locked PatchGridRecord.

#include <cstdint>

#include "platform/korvath/Memory.h"

using ParamUnit = uint16_t;
inline constexpr int32_t kParamUnits = 32768;

// 1 when a > b + 1, 0 when they differ by at most 1 unit, -1 when a < b - 1.
int16_t CompareParams(ParamUnit a, ParamUnit b);
// Boundary k of n patches: the truncated running sum of k steps of 32768 / n; the
// last boundary is exactly 32768.
ParamUnit PatchBoundaryParam(int32_t k, int32_t n);

// ---- Adaptive ----------------------------------------------------------------------
// Every patch column and patch row is cut into equal parts, the fewest that keep each
// patch's facets within the tolerance by the bound on its second derivatives (pieces
// never narrower than 256 units). Grids with rational patches are halved instead:
// every patch into u strips flat across u (within half the tolerance), and along v
// until the iso-curves at the strip borders are flat and every strip barely twisted,
// the cuts of all patches merged into one u list and one v list. *lists receives the
// new handle (0 on failure, with the error pending); the counts include 0 and 0x8000.
void AdaptiveParameterLists(void* grid, double tolerance, MemHandle* lists, int32_t* uCount, int32_t* vCount);
// The mesh of vertices at the lists' parameters, with normals and parameter
// coordinates; 0 when a list misses a patch boundary or memory runs out.
MemHandle EvaluateGridAtParams(void* grid, const ParamUnit* uList, const ParamUnit* vList, int32_t options);
// Both steps; the caller keeps *lists in the grid and the mesh in its object.
MemHandle TessellateAdaptive(void* grid, double tolerance, MemHandle* lists, int32_t options);
// Parameter coordinates u list[r] / 32768, v list[c] / 32768; 0 or non-zero.
int32_t AddGridParamCoords(MemHandle* mesh, const ParamUnit* uList, const ParamUnit* vList);
// Parameter coordinates carried onto the grid's knot table, linearly inside each
// patch; nothing without knots or coordinates.
void RemapGridCoordsByKnots(void* mesh, const void* grid);

// A parameter t in 0..1 over `count` equal intervals carried onto the count + 1
// values (linearly inside each); t itself outside them.
double KnotLookup(double t, const double* values, int32_t count);
// Whole-surface parameters (0..1) onto the grid's knot table; nothing without one or
// for parameters outside 0..1.
void SurfaceParamToKnots(const void* grid, double* u, double* v);
// Whole-surface parameters onto the mesh's stored parameter coordinates, linearly
// between its rows and columns; nothing without them or outside 0..1.
void GridParamToTexCoord(void* mesh, double* u, double* v);

// ---- Fixed subdivision and blocks ---------------------------------------------------
// Each patch cut into cuts + 1 equal parts in each direction. *lists (when given)
// receives the parameter lists and the mesh its parameter coordinates.
MemHandle TessellateFixed(void* grid, int16_t cutsU, int16_t cutsV, MemHandle* lists, int32_t options);
// Whether even cuts of so many patches keep every parameter apart (each piece at least
// two units wide).
bool FixedCutsFit(int32_t patchesU, int32_t patchesV, int32_t cutsU, int32_t cutsV);
// A block of patches tessellated on its own, its parameters running 0 to 32768 over
// the block. With cut counts each of its patches is cut evenly; with the surface's
// lists (TessellateBlockAtParams) it takes exactly the surface's values inside the
// block, so blocks drawn side by side meet vertex for vertex.
MemHandle TessellateBlock(void* grid, int32_t firstU, int32_t countU, int32_t firstV, int32_t countV,
                          int16_t cutsU, int16_t cutsV, int32_t options);
MemHandle TessellateBlockAtParams(void* grid, int32_t firstU, int32_t countU, int32_t firstV, int32_t countV,
                                  int32_t options);
// A block's rows and columns straight out of the surface's mesh (made from the
// grid's lists), with each normal the exact one of its patch; 0 when a block
// boundary is not in the lists.
MemHandle CopyBlockMesh(void* grid, int32_t firstU, int32_t countU, int32_t firstV, int32_t countV,
                        void* source, int32_t remap);
// First index whose value is boundary k of n within 1 unit; -1 when none.
int32_t FindParamIndex(const ParamUnit* list, int32_t count, int32_t k, int32_t n);
// When set, fixed and block meshes take each normal from the patch itself instead of
// from the finished grid.
void SetCornerNormals(int32_t flag);

// ---- Re-tessellation after an edit --------------------------------------------------
// After control point `index` moved: the patch rows and columns it influences are
// cut again (held to the tolerance over their whole length, the other lines kept as
// they are) and tessellated again, every other vertex keeps its stored point. *mesh is replaced
// (0 after a failure, with 13/108 pending) and so are the grid's lists. A grid
// without lists is tessellated whole.
void RetessellateEditedPatches(void* grid, int32_t index, MemHandle* mesh, double tolerance);

// Exact unit normal (u-derivative cross v-derivative) of patch (a, b) at local
// (u, v); a collapsed edge is looked past by stepping inside the patch.
void ExactPatchNormal(void* grid, int32_t a, int32_t b, double u, double v, double out[3]);
