#pragma once
// Intersecting two surface-like objects: every part of one against every part of
// the other through their facet meshes (patch surfaces, with "IntersectSurfs" set,
// through their exact patches), the traced chains made into trim curves of
// the patch surfaces and vertex-grid meshes (or into one polyline when neither can
// take trims), joined, closed and attached as undoable steps.

#include <cstdint>
#include <vector>

#include "platform/korvath/Memory.h"

class CGObj;
class CTrimCurve;
class MeshTopology;

// Result kinds of an object's part: trim curves, a polyline, nothing.
inline constexpr int32_t kCutResultTrims = 2;
inline constexpr int32_t kCutResultPolyline = 1;
inline constexpr int32_t kCutResultNone = 0;
// Undo text of attached trims.
inline constexpr int16_t kUndoTextTrimAttach = 629;

int32_t CountFacetMeshes(CGObj* object);
MemHandle GetFacetMeshOf(CGObj* object, int32_t part);
MemHandle GetPatchGridOf(CGObj* object, int32_t part);

// The preferences "IntersectSurfs" (patch surfaces cut through their exact patches
// instead of their facets) and "SurfIntersectTol" (how flat the patches are halved
// to), as last read; IntersectObjects reads them again from the program's
// preferences, and an entry that cannot be read keeps the value before.
struct IntersectPreferences {
  int32_t exactPatches = 0;
  double tolerance = 0.01;
};
IntersectPreferences& GetIntersectPreferences();
void ReadIntersectPreferences();

// The patch grid a part's topology was built from (exact patches only): locked
// until ReleasePartGrid, with its degrees and the part's frame.
struct PartPatchGrid {
  MemHandle handle = 0;
  void* grid = nullptr;
  int32_t du = 3, dv = 3;
  double toWorld[16] = {};
};
void ReleasePartGrid(PartPatchGrid* grid);
// The part's topology in world coordinates: a patch surface's patches with
// "IntersectSurfs" set (its grid handed out in `patches` when given, else released),
// otherwise its facets; null for other objects.
MeshTopology* BuildTopologyForPart(CGObj* object, int32_t part, PartPatchGrid* patches = nullptr);
// The result kinds of the two objects (see the kinds above).
void SetCutResultKinds(CGObj* a, CGObj* b, int32_t* kindA, int32_t* kindB);
// Kind 2: a new trim curve of the points and their (u, v) (count of each); kind 1:
// a polyline under the object root (answered null); otherwise nothing.
CTrimCurve* MakeCutResult(const std::vector<double>& points, const std::vector<double>& uv, int32_t kind);
// Every part of A against every part of B; the results join their objects.
void IntersectObjects(CGObj* a, CGObj* b);

// The crossing of a curve (from the curve parameter t) with a patch surface (from
// its (u, v) on the part the code names) or a vertex-grid mesh becomes a selected
// point object; a beep and 0 when there is none.
class CCurve;
int32_t IntersectCurveSurface(CCurve* curve, double t, CGObj* surface, int32_t partCode, double u, double v);
// The crossing of two curves nearest the first one's point at ta becomes a selected
// point object; a beep and 0 when they do not meet there.
int32_t IntersectTwoPickedCurves(CCurve* a, double ta, CCurve* b, double tb);

// The curve's trims or polyline on the target: the curve is extruded along the
// direction (with the flag), else across a straight curve in the working plane or
// along its normal, through the target's box, and the extrusion cut with it.
void ProjectCurve(CCurve* curve, CGObj* target, int32_t useDirection, const double* direction);

// The post-processing of one object's trims, in the order they run.
void JoinTrimCurves(std::vector<CTrimCurve*>* trims);
void MatchClosedTrimEnds(std::vector<CTrimCurve*>* trims);
void MakeTrimLoopSets(std::vector<CTrimCurve*>* trims);
void SnapChainsToBorder(std::vector<CTrimCurve*>* trims);
void AttachTrimResults(CGObj* object, int32_t part, std::vector<CTrimCurve*>* trims);

// The undo step of a trim attached to its owner (undo detaches it, redo attaches it
// again), joined to the open block.
void RecordTrimAttachUndo(CTrimCurve* trim);

// The words "IntersectSelected" and "ProjectSelected".
void InstallIntersectWords();
void RemoveIntersectWords();
