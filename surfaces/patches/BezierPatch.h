#pragma once
// One Bezier patch's control net in a small local array, as GetPatchPoints copies it
// (u outer, v inner, k values a point; with k = 4 the points are homogeneous and the
// weight is their last value), and the patch arithmetic the tessellators run on it:
// de Casteljau splitting and evaluation, the flatness tests, normals of vertex grids.

#include <cstdint>

#include "platform/korvath/Memory.h"

struct PatchNet {
  int32_t m = 3;  // degree across u (the grid's u step)
  int32_t n = 3;  // degree across v
  int32_t k = 3;  // values a point
  double p[64] = {};
  double* At(int32_t i, int32_t j) { return p + (i * (n + 1) + j) * k; }
  const double* At(int32_t i, int32_t j) const { return p + (i * (n + 1) + j) * k; }
};

// The net of patch (a, b) of a locked grid; false with an error pending when the
// patch is addressed wrongly or its net does not fit a PatchNet (13/32).
bool LoadPatchNet(void* grid, int32_t a, int32_t b, PatchNet* net);

// de Casteljau on `degree + 1` points of k values, `stride` values apart, at t.
void EvalBezierPoints(const double* points, int32_t degree, int32_t k, int32_t stride, double t, double* out);
// The patch's u-direction curve at v = t: m + 1 points of k values.
void PatchCurveAtV(const PatchNet& net, double t, double* curve);
// The surface point at local (u, v), weight divided out.
void EvalPatchPoint(const PatchNet& net, double u, double v, double out[3]);
// Derivative of the patch's position along u (or v) at local (u, v): the first two
// rows (columns) of the part beyond u, scaled by degree / (1 - u), evaluated at v;
// for weighted points through the quotient rule.
void PatchTangentU(const PatchNet& net, double u, double v, double out[3]);
void PatchTangentV(const PatchNet& net, double u, double v, double out[3]);
// Bounds of the net's points: the per-value least and greatest, the least k values
// first and the greatest k values k reals on. Weighted points: the greatest corner
// is the greatest coordinates over the least weight, the least corner the least
// over the greatest weight; a negative weight posts 13/29 and the weights count by their sizes.
void PatchControlBounds(const PatchNet& net, double* box);
// Splits at t across u (lo keeps u below t) or across v.
void SplitPatchU(const PatchNet& net, double t, PatchNet* lo, PatchNet* hi);
void SplitPatchV(const PatchNet& net, double t, PatchNet* lo, PatchNet* hi);
// Flat across u: every control point of both halves lies within the tolerance of
// its place on the straight run between the piece's two end points of its v column,
// so the surface is within the tolerance of the blend of those runs. IsPatchFlatV
// alike along v.
bool IsPatchFlatU(const PatchNet& piece, const PatchNet& lo, const PatchNet& hi, double tolerance);
bool IsPatchFlatV(const PatchNet& piece, const PatchNet& lo, const PatchNet& hi, double tolerance);
// The same test on the piece's own points: looser, so passing it settles flatness
// without a split.
bool IsNetFlatU(const PatchNet& piece, double tolerance);
bool IsNetFlatV(const PatchNet& piece, double tolerance);

// Vertex normals of a locked GridMeshRecord that holds points and normals: the cross
// product of the grid's u and v differences at each vertex, unit length. Where one
// difference vanishes (a pole) the neighbouring row or column stands in.
void GridComputeNormals(void* mesh);
// Inserts the zero-filled array of `flag` (2, 4 or 8) into a grid mesh or polygon
// mesh record at its place in the layout; 0, or non-zero with the memory error
// pending and the record as it was. Nothing when the array is there.
int32_t GridMeshAddArray(MemHandle* mesh, int32_t flag);
int32_t PolyMeshAddArray(MemHandle* mesh, int32_t flag);
