#pragma once
// A trim loop recorded on the grid quads of a patch's facet topology: each point of
// the loop becomes a cut point inside a quad, on an edge or at a vertex, found by its
// (u, v), and a cut point is added wherever the loop crosses a grid line between two
// of its points; consecutive cut points are joined by cut segments. The records live
// in the shared cut pools (CutRecords.h), made on the first trace.

#include <cstdint>

class MeshTopology;
struct CutPoint;

// `points` (three reals each) are moved by `matrix` into the topology's space;
// `params` holds one (u, v) pair per point. Failures leave the memory error pending.
void TraceTrimSpan(MeshTopology* topo, const double* points, const double* params, int32_t count,
                   const double* matrix);
// Puts the cut point on the edge's cut list at t (sorted by t); the list entry's
// index, or -1 when t lies outside [0, 1] or memory ran out.
int32_t AttachCutToEdge(MeshTopology* topo, int32_t point, int32_t edge, double t);
// The vertex moves to the cut point, which joins every edge around it at its end.
void AttachCutToVertex(MeshTopology* topo, int32_t point, int32_t vertex);
void DetachCutFromEdge(MeshTopology* topo, int32_t point, int32_t edge);
// The check closing a trace: every cut point on an edge is on that edge's cut list,
// every one at a vertex on the list of an edge around it. False at the first that
// is not (a broken record the region tracing could not reach).
bool TracedCutsListed(MeshTopology* topo);
// The grid quad holding the cut point's (u, v), walking from `startFace`; the point
// is placed there (in the quad, on an edge or at a corner). -1 when it lies beyond
// the grid.
int32_t LocateCutPoint(MeshTopology* topo, int32_t point, int32_t startFace);
