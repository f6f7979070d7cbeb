#pragma once
// Where the triangle faces of two mesh topologies cross: every crossing is a cut
// point that remembers its place on both surfaces (inside a face, on an edge, at a
// vertex, with the surface parameters there); the two points of a face pair are
// joined by a cut segment, and the segments are traced into chains of points.

#include <cstdint>
#include <vector>

class MeshTopology;
class SplitTree;
struct CutPoint;
struct PatchRefineSettings;

// Error (class 13) and its message when two objects do not meet.
inline constexpr int32_t kCutErrNoCrossing = 2;
inline constexpr int32_t kCutMsgNoCrossing = 96;
// Flag of a traced cut segment.
inline constexpr int32_t kCutSegmentTraced = 0x1;

// One traced chain: its points (three reals each) and, per point, the (u, v) on
// each of the two surfaces.
struct CutChain {
  std::vector<double> points;
  std::vector<double> uvA;
  std::vector<double> uvB;
  bool closed = false;
};

// Whole intersection of a pair of topologies whose faces carry their planes (flag
// 2); `treeOverB` holds B's faces by their boxes. The chains are appended; 1 on
// success, 0 with an error pending (13/2 when nothing crossed).
int32_t IntersectSurfaceObjects(MeshTopology* a, MeshTopology* b, SplitTree* treeOverB, std::vector<CutChain>* chains);
// A surface pair: patch faces near the other surface are halved until flat within
// the settings' tolerance (defaults: 0.01, bicubic), flat patches and grid quads are
// cut into triangles, the faces get their planes and the pair is intersected.
int32_t IntersectTopologies(MeshTopology* a, MeshTopology* b, std::vector<CutChain>* chains,
                            const PatchRefineSettings* settings = nullptr);

// The edge parameter of p between a and b along the axis of b - a largest in
// magnitude; 0 outside [0, 1].
double EdgeParamOfPoint(const double* a, const double* b, const double* p);
// On the border of the unit parameter square; q is put on the border opposite p's.
bool OnParamBorder(double u, double v);
void SnapToOppositeBorder(const double* p, double* q);
