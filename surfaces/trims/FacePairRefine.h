#pragma once
// The exact-patch side of a surface intersection: the faces of two patch
// topologies that come near each other are halved (MeshTopology::SplitFaceU/V)
// until flat within a tolerance, and the traced crossings of two patch grids are
// polished onto the true patches.

#include <cstdint>
#include <vector>

class MeshTopology;
struct CutChain;

// A patch grid record (locked) seen through a 4 x 4 matrix (null: as it is).
struct PatchGridView {
  void* grid = nullptr;
  const double* matrix = nullptr;
};

// How the patch faces of the two topologies are refined: the flatness tolerance,
// the degrees (u, v) of each side's patch faces and, for a side built from a
// weighted grid, that grid: its faces are then halved as the true weighted patches.
struct PatchRefineSettings {
  double tolerance = 0.01;
  int32_t degrees[2][2] = {{3, 3}, {3, 3}};
  PatchGridView weighted[2];
};

// The most faces the refinement adds to a topology, the most passes and the most
// face pairs it looks at: past any of them the faces are taken as they are, so
// touching and coincident surfaces end in bounded work.
inline constexpr int32_t kRefineMostFaces = 2000;
inline constexpr int32_t kRefineMostPasses = 24;
inline constexpr int64_t kRefineMostPairs = 400000;

// Halves the patch faces of A and B that come near a face of the other until flat
// in u and v within the tolerance; faces that are not patches are flat at once.
// Answers the passes run.
int32_t RefinePatchFaces(MeshTopology* a, MeshTopology* b, const PatchRefineSettings& settings);

// A weighted grid's topology (BuildPatchTopology of the locked grid) with the
// weights divided out of its patch faces and corner vertices: the refinement works
// on plain points, the polish afterwards on the true weighted patches.
void UnweightPatchTopology(MeshTopology* t, void* grid);

// Moves every point of the chain onto the crossing of the two true patch grids by
// Newton steps on both surfaces' parameters, from the traced point and its (u, v).
// Points on a border keep their border parameter. A point whose steps fail (the
// surfaces tangent there) or stray further than `reach` stays as traced. Answers
// the points moved.
int32_t PolishCutChain(CutChain* chain, const PatchGridView& a, const PatchGridView& b, double reach);
