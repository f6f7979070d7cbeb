/*
 * Finds where two surfaces cross and keeps the result as trim curves on them or as a polyline in
 * the model; crossings of a curve with a surface or another curve become points. Each surface part
 * is turned into a topology in world space, each pair of parts is cut into chains, and the
 * resulting trims are joined, closed, made into trim chains, snapped at the parameter borders and
 * attached, in that order. Projecting a curve takes the same path with a temporary extruded
 * surface. The script words at the end feed it from recent picks and the selection.
 */
#include "surfaces/trims/SurfaceIntersect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>

#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "core/ObjectFactory.h"
#include "curves/CPoints.h"
#include "curves/CPolyline.h"
#include "curves/BezierEval.h"
#include "curves/CurveData.h"
#include "curves/CurveSearch.h"
#include "curves/ObjectConversions.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelServices.h"
#include "model/editing/Snapping.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "script/Registration.h"
#include "surfaces/CGrid.h"
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/trims/CurveMeshIntersect.h"
#include "surfaces/trims/CurvePatchRefine.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/trims/FacePairIntersect.h"
#include "surfaces/trims/FacePairRefine.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimCurve.h"

namespace {

constexpr int32_t kIntersectBeep = 10;
// How far, in tolerances, polishing may move a traced point onto the true crossing.
constexpr double kPolishReachTolerances = 10.0;

CPatchSurf* AsPatch(CGObj* o) { return dynamic_cast<CPatchSurf*>(o); }
// The cast also accepts classes derived from CPolyMesh; the tag test narrows it to objects that
// carry the plain mesh tag.
CPolyMesh* AsGridMesh(CGObj* o) {
  auto* m = dynamic_cast<CPolyMesh*>(o);
  return m != nullptr && m->GetTag() == kTagPolyMesh ? m : nullptr;
}

// A plane grid, a polygon-list mesh or an implicit surface: one part, cut as it is.
bool AsOnePartSurface(CGObj* o) {
  return dynamic_cast<CGrid*>(o) != nullptr || dynamic_cast<CPolyList*>(o) != nullptr ||
         dynamic_cast<CImplicitSurf*>(o) != nullptr;
}

// The topology of a one-part surface in its own frame: a grid as its 2 x 2 corners
// about its origin, a face list (an implicit surface's polygonization) as it is.
MeshTopology* OnePartTopology(CGObj* o) {
  // A grid stores only its size, so a 2 x 2 mesh is made for it: width 4 and height 2 give corners
  // at x = -2 and 2, y = 1 and -1, z = 0, the upper row first. The mesh is released before
  // returning, so the topology must not point into it.
  if (auto* g = dynamic_cast<CGrid*>(o)) {
    const MemHandle h = NewGridMesh(kMeshPoints, 0, 2, 2);
    if (h == 0) return nullptr;
    const double w = g->width / 2, ht = g->height / 2;
    const double corners[12] = {-w, ht, 0, w, ht, 0, -w, -ht, 0, w, -ht, 0};
    // The array pointers lead into the block, so it stays locked until the topology has been built
    // from it.
    void* r = MemHandleLock(h);
    double* points = nullptr;
    GetGridMeshArrays(r, &points, nullptr, nullptr, nullptr);
    std::memcpy(points, corners, sizeof corners);
    MeshTopology* t = BuildGridTopology(r, nullptr, nullptr);
    MemHandleUnlock(h);
    MemHandleRelease(h);
    return t;
  }
  if (auto* l = dynamic_cast<CPolyList*>(o)) return l->mesh != 0 ? BuildMeshTopology(l->mesh) : nullptr;
  if (auto* s = dynamic_cast<CImplicitSurf*>(o)) return s->mesh != 0 ? BuildMeshTopology(s->mesh) : nullptr;
  return nullptr;
}

double Dist3(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// First or last (u, v) and 3D point of a trim or chain.
bool EndParams(CTrimCurve* t, bool last, double* uv) {
  // A chain keeps its parameters per span, so its last pair is the last point of the last span; a
  // plain trim has one store. The 16 bytes are one (u, v) pair of doubles. On false, uv is left
  // unset.
  if (auto* c = dynamic_cast<CTrimChain*>(t)) {
    if (c->spanList == 0 || c->spanCount < 1) return false;
    const int32_t s = last ? c->spanCount - 1 : 0;
    const TrimSpan& span = c->Spans()[s];
    if (span.params == 0 || span.count < 1) return false;
    std::memcpy(uv, c->SpanUV(s, last ? span.count - 1 : 0), 16);
    return true;
  }
  if (t->uvStore == 0 || t->pointCount < 1) return false;
  std::memcpy(uv, t->UV(last ? t->pointCount - 1 : 0), 16);
  return true;
}

// True when the two values lie on different sides of 0.5: 0.98 and 0.02 give 0.48 * -0.48, below
// zero. A value of exactly 0.5 gives zero and counts as being on neither side.
bool OppositeOfHalf(double a, double b) { return (a - 0.5) * (b - 0.5) < 0.0; }

// `other` joins the end of `trim` when it meets there, in (u, v) or in space
// without a jump across the middle of the parameters; four orientations.
bool JoinAtEnd(CTrimCurve* trim, CTrimCurve* other, bool spaceOnly) {
  for (int32_t attempt = 0; attempt < 4; ++attempt) {
    double a[2], b[2];
    if (trim->pointCount > 0 && other->pointCount > 0 && EndParams(trim, true, a) && EndParams(other, false, b)) {
      const bool sameUV = !spaceOnly && FpRSign(std::hypot(a[0] - b[0], a[1] - b[1])) == 0;
      // Ends that meet in space may still lie at opposite borders of the parameter square, as at
      // the seam of a closed surface. Joining them would make the trim leap across the square, so
      // this is refused unless the caller asks for a match in space only.
      const bool samePoint = FpRSign(Dist3(trim->Pt(trim->pointCount - 1), other->Pt(0))) == 0 &&
                             (spaceOnly || (!OppositeOfHalf(a[0], b[0]) && !OppositeOfHalf(a[1], b[1])));
      if ((sameUV || samePoint) && trim->Append(other) > 0.0) return true;
    }
    // The attempts run through both directions of each curve: as given, other reversed, trim
    // reversed, both reversed. After the fourth failure each curve has been reversed an even
    // number of times, so both leave here in their first direction.
    other->Reverse();
    if (attempt == 1 || attempt == 3) trim->Reverse();
  }
  return false;
}

// Joins pairs until a whole pass finds none. Each join removes one entry, so the loop ends after
// at most size - 1 joins.
void JoinAll(std::vector<CTrimCurve*>* trims, bool spaceOnly, bool (*eligible)(CTrimCurve*)) {
  bool joined = true;
  while (joined) {
    joined = false;
    for (size_t i = trims->size(); i-- > 0 && !joined;) {
      CTrimCurve* t = (*trims)[i];
      if (!eligible(t)) continue;
      for (size_t j = 0; j < trims->size(); ++j) {
        if (j == i || !eligible((*trims)[j])) continue;
        CTrimCurve* other = (*trims)[j];
        if (JoinAtEnd(t, other, spaceOnly)) {
          // The joined curve is deleted and its slot erased, which shifts the indices and may
          // leave a new end to match, so both loops stop and the search starts over.
          other->Delete();
          trims->erase(trims->begin() + static_cast<std::ptrdiff_t>(j));
          joined = true;
          break;
        }
      }
    }
  }
}

bool AnyTrim(CTrimCurve*) { return true; }
// Keeps loops that are already closed in space out of the joining, both as the curve that grows
// and as the one appended.
bool OpenInSpace(CTrimCurve* t) { return t->IsClosed() == 0; }

// ---- Undo of an attached trim ----

void UndoTrimAttach(CObject* target, uint32_t*, int32_t* owned) {
  auto* trim = dynamic_cast<CTrimCurve*>(target);
  if (trim == nullptr) return;
  auto* owner = dynamic_cast<CGObj*>(trim->curveOwner);
  if (owner != nullptr) {
    // The surface is told of the change and the trim taken off it while curveOwner has just been
    // read; only then are the link flags cleared and the trim detached from its node links.
    ModelNotifyObjChanged(owner);
    DetachSurfaceTrim(owner, trim);
  }
  trim->linkFlags &= ~(kLinkFixed | kLinkInternal);
  trim->Detach(nullptr, nullptr);
  RefreshCurrentModel();
  *owned = 1;
}

// Redo finds the surface through curveOwner, so that field has to outlive the undo for the trim to
// go back. The owned flag returns to 0 here, where undo sets it to 1.
void RedoTrimAttach(CObject* target, uint32_t*, int32_t* owned) {
  auto* trim = dynamic_cast<CTrimCurve*>(target);
  if (trim == nullptr) return;
  auto* owner = dynamic_cast<CGObj*>(trim->curveOwner);
  if (owner != nullptr) {
    AttachSurfaceTrim(owner, trim);
    ModelNotifyObjChanged(owner);
  }
  RefreshCurrentModel();
  *owned = 0;
}

}  // namespace

// ---- Parts ----------------------------------------------------------------------------

int32_t CountFacetMeshes(CGObj* object) {
  // Zero means the object cannot be cut at all, and the script words use it as that test. Patch
  // surfaces may have many parts; the other accepted kinds count as one.
  if (CPatchSurf* s = AsPatch(object)) return s->PartCount();
  if (AsGridMesh(object) != nullptr || AsOnePartSurface(object)) return 1;
  return 0;
}

MemHandle GetFacetMeshOf(CGObj* object, int32_t part) {
  if (CPatchSurf* s = AsPatch(object)) {
    // UpdateBounds has to run before the part count and the mesh are read, so that both reflect a
    // pending refacet.
    if ((s->surfaceFlags & kPatchSurfRefacet) != 0) s->UpdateBounds();
    return part >= 0 && part < s->PartCount() ? s->PartMesh(part) : 0;
  }
  // One-part surfaces such as plane grids get 0 here although they count as one part;
  // BuildTopologyForPart handles them before it asks for a facet mesh.
  if (CPolyMesh* m = AsGridMesh(object)) return part == 0 ? m->grid : 0;
  return 0;
}

MemHandle GetPatchGridOf(CGObj* object, int32_t part) {
  CPatchSurf* s = AsPatch(object);
  return s != nullptr && part >= 0 && part < s->PartCount() ? s->PartGrid(part) : 0;
}

// One instance shared by all callers and handed out by reference, so a change made through it is
// seen by later cuts.
IntersectPreferences& GetIntersectPreferences() {
  static IntersectPreferences preferences;
  return preferences;
}

void ReadIntersectPreferences() {
  const ModelHostOps* host = GetModelHostOps();
  IntersectPreferences& p = GetIntersectPreferences();
  // Both values start from the current settings, so a host that lacks a callback or does not know
  // the name leaves them as they were.
  int32_t exact = p.exactPatches;
  double tolerance = p.tolerance;
  if (host != nullptr && host->preferenceInt != nullptr && host->preferenceInt("IntersectSurfs", &exact) != 0)
    p.exactPatches = exact != 0 ? 1 : 0;
  // A tolerance that is negative, infinite or not a number is dropped and the old one kept; zero
  // is accepted.
  if (host != nullptr && host->preferenceReal != nullptr &&
      host->preferenceReal("SurfIntersectTol", &tolerance) != 0 && std::isfinite(tolerance) && tolerance >= 0.0)
    p.tolerance = tolerance;
}

// Gives back the lock, not the grid itself. Clearing the handle makes a second call harmless, and
// a grid that was never filled is passed over.
void ReleasePartGrid(PartPatchGrid* grid) {
  if (grid == nullptr || grid->handle == 0) return;
  MemHandleUnlock(grid->handle);
  grid->handle = 0;
  grid->grid = nullptr;
}

namespace {

// The exact patches of a patch surface's part, or null.
MeshTopology* PatchTopologyOfPart(CGObj* object, int32_t part, PartPatchGrid* patches) {
  // On success the grid stays locked, because patches->grid is a raw pointer that the cutting and
  // polishing read later; the caller must end with ReleasePartGrid. On failure the lock is given
  // back here and patches stays untouched.
  const MemHandle handle = GetPatchGridOf(object, part);
  if (handle == 0 || !MemHandleValid(handle)) return nullptr;
  void* grid = MemHandleLock(handle);
  MeshTopology* t = BuildPatchTopology(grid);
  if (t != nullptr) {
    // The weights are taken out while the topology is still in the grid's own frame; the move to
    // world space follows.
    UnweightPatchTopology(t, grid);
    object->GetLocalToWorldMatrix(patches->toWorld);
    t->TransformTopology(patches->toWorld);
    patches->handle = handle;
    patches->grid = grid;
    patches->du = RecordGet<int16_t>(grid, kPatchOffUStep);
    patches->dv = RecordGet<int16_t>(grid, kPatchOffVStep);
  } else {
    MemHandleUnlock(handle);
  }
  return t;
}

}  // namespace

MeshTopology* BuildTopologyForPart(CGObj* object, int32_t part, PartPatchGrid* patches) {
  if (object == nullptr) return nullptr;
  if (AsPatch(object) != nullptr && GetIntersectPreferences().exactPatches != 0) {
    // Stands in when the caller passes no patches. Its lock is given back at once, as nobody would
    // read the grid; when the caller did pass patches, it is empty and the release does nothing.
    PartPatchGrid own;
    MeshTopology* t = PatchTopologyOfPart(object, part, patches != nullptr ? patches : &own);
    ReleasePartGrid(&own);
    // A grid whose patches the topology cannot hold is cut through its facets.
    if (t != nullptr) return t;
  }
  if (AsOnePartSurface(object)) {
    MeshTopology* t = part == 0 ? OnePartTopology(object) : nullptr;
    if (t != nullptr) {
      double m[16];
      object->GetLocalToWorldMatrix(m);
      t->TransformTopology(m);
    }
    return t;
  }
  // The facet path leaves patches unfilled, which later tells IntersectObjects that this part has
  // no exact grid to polish against.
  const MemHandle mesh = GetFacetMeshOf(object, part);
  if (mesh == 0 || !MemHandleValid(mesh)) return nullptr;
  void* g = MemHandleLock(mesh);
  const int32_t rows = RecordGet<int32_t>(g, kMeshOffRows), columns = RecordGet<int32_t>(g, kMeshOffColumns);
  // The facet rows' and columns' surface parameters, from the patch grid's lists.
  const uint16_t* rowParams = nullptr;
  const uint16_t* columnParams = nullptr;
  const MemHandle grid = GetPatchGridOf(object, part);
  MemHandle lists = 0;
  if (grid != 0) {
    lists = RecordGet<uint32_t>(MemHandleDref(grid), kPatchOffTessLists);
    // The block must hold one 16-bit value for each row and then one for each column: 5 rows and 9
    // columns need 28 bytes. When it is smaller or absent, the topology is built without parameter
    // lists.
    if (lists != 0 && MemHandleValid(lists) && MemHandleSize(lists) >= (rows + columns) * 2) {
      rowParams = static_cast<const uint16_t*>(MemHandleLock(lists));
      columnParams = rowParams + rows;
    } else {
      lists = 0;
    }
  }
  // Fewer than two rows or columns enclose no facet, so no topology is built, but the locks below
  // are still given back.
  MeshTopology* t = rows >= 2 && columns >= 2 ? BuildGridTopology(g, rowParams, columnParams) : nullptr;
  if (lists != 0) MemHandleUnlock(lists);
  MemHandleUnlock(mesh);
  if (t != nullptr) {
    double m[16];
    object->GetLocalToWorldMatrix(m);
    t->TransformTopology(m);
  }
  return t;
}

// Trims win over a polyline, and at most one polyline is made. A patch surface against a plane
// grid puts trims on the patch and nothing on the grid; two plane grids give one polyline, from
// the first side.
void SetCutResultKinds(CGObj* a, CGObj* b, int32_t* kindA, int32_t* kindB) {
  auto kind = [](CGObj* o) {
    // An object outside the model tree takes no result. It also does not suppress the other side's
    // polyline, so projecting onto a plane grid still yields one.
    if (o == nullptr || o->parent == nullptr) return kCutResultNone;
    return AsPatch(o) != nullptr || AsGridMesh(o) != nullptr ? kCutResultTrims : kCutResultPolyline;
  };
  *kindA = kind(a);
  *kindB = kind(b);
  if (*kindA == kCutResultTrims && *kindB == kCutResultPolyline) *kindB = kCutResultNone;
  if (*kindB == kCutResultTrims && *kindA == kCutResultPolyline) *kindA = kCutResultNone;
  if (*kindA == kCutResultPolyline && *kindB == kCutResultPolyline) *kindB = kCutResultNone;
}

// Returns a trim for the caller to own, or null. Null is not always a failure: a polyline goes
// straight into the model and so skips the joining and attaching that trims go through.
CTrimCurve* MakeCutResult(const std::vector<double>& points, const std::vector<double>& uv, int32_t kind) {
  const int32_t n = static_cast<int32_t>(points.size() / 3);
  // A result needs two points or more, exactly one (u, v) pair for each point, and no more points
  // than a trim can hold.
  if (n < 2 || static_cast<int32_t>(uv.size() / 2) != n || n > kTrimMaxPoints) return nullptr;
  if (kind == kCutResultTrims) {
    const MemHandle p = MemNewHandle(n * 24);
    const MemHandle q = MemNewHandle(n * 16);
    auto* trim = CObject::New<CTrimCurve>();
    // Any of the three allocations may fail, so whichever succeeded are given back before leaving.
    if (p == 0 || q == 0 || trim == nullptr) {
      if (p != 0) MemHandleRelease(p);
      if (q != 0) MemHandleRelease(q);
      if (trim != nullptr) trim->Delete();
      return nullptr;
    }
    std::memcpy(MemHandleDref(p), points.data(), static_cast<size_t>(n) * 24);
    std::memcpy(MemHandleDref(q), uv.data(), static_cast<size_t>(n) * 16);
    trim->InitTrim(nullptr, p, q, n);
    return trim;
  }
  if (kind == kCutResultPolyline) {
    auto* line = static_cast<CPolyLine*>(CreateByTag(kTagPolyline));
    CGObj* root = ModelObjectRoot();
    if (line == nullptr) return nullptr;
    if (root != nullptr) line->Attach(root, kAttachLast);
    for (int32_t i = 0; i < n; ++i) line->AddPoint(&points[3 * static_cast<size_t>(i)]);
  }
  return nullptr;
}

// ---- Post-processing ------------------------------------------------------------------

void JoinTrimCurves(std::vector<CTrimCurve*>* trims) { JoinAll(trims, false, &AnyTrim); }

// Works on trims that close in space while their first and last (u, v) differ, and makes the two
// pairs equal. An end on the parameter border wins over one inside; when both or neither are on
// it, the first end wins. The 3D points are not touched.
void MatchClosedTrimEnds(std::vector<CTrimCurve*>* trims) {
  for (CTrimCurve* t : *trims) {
    if (t->uvStore == 0 || t->pointCount < 2 || t->IsClosed() == 0 || t->IsClosedOnSurface() != 0) continue;
    double* first = t->UV(0);
    double* last = t->UV(t->pointCount - 1);
    if (OnParamBorder(first)) {
      std::memcpy(last, first, 16);
    } else if (OnParamBorder(last)) {
      std::memcpy(first, last, 16);
    } else {
      std::memcpy(last, first, 16);
    }
  }
}

// Replaces each plain trim in its own slot, deleting the old one. A trim that cannot be converted
// stays in the list as it was.
void MakeTrimLoopSets(std::vector<CTrimCurve*>* trims) {
  for (CTrimCurve*& t : *trims) {
    if (dynamic_cast<CTrimChain*>(t) != nullptr) continue;
    CTrimChain* chain = MakeTrimLoopSet(t);
    if (chain == nullptr) continue;
    t->Delete();
    t = chain;
  }
  // The second joining goes by position in space alone, so open chains may now be joined across a
  // seam that JoinTrimCurves refused to cross.
  JoinAll(trims, true, &OpenInSpace);
}

// Where two spans meet, an end that lies on the border is passed first to fit its neighbour to the
// opposite border. When neither end is on the border the pair is left alone.
void SnapChainsToBorder(std::vector<CTrimCurve*>* trims) {
  auto snap = [](double* end, double* start) {
    if (OnParamBorder(end)) {
      SnapToOppositeBorder(end, start);
    } else if (OnParamBorder(start)) {
      SnapToOppositeBorder(start, end);
    }
  };
  for (CTrimCurve* t : *trims) {
    auto* c = dynamic_cast<CTrimChain*>(t);
    if (c == nullptr || c->spanList == 0 || c->spanCount < 1) continue;
    for (int32_t s = 0; s + 1 < c->spanCount; ++s)
      snap(c->SpanUV(s, c->Spans()[s].count - 1), c->SpanUV(s + 1, 0));
    // A chain closed in space but not in (u, v) has one more meeting place, from its last span
    // back to its first. This also covers a single span that meets itself, for which the loop
    // above does nothing.
    if (c->IsClosed() != 0 && c->IsClosedOnSurface() == 0) {
      const int32_t last = c->spanCount - 1;
      snap(c->SpanUV(last, c->Spans()[last].count - 1), c->SpanUV(0, 0));
    }
  }
}

// Records an attachment that has already been made; the redo callback is passed before the undo
// callback.
void RecordTrimAttachUndo(CTrimCurve* trim) {
  AddBlockUndoStep(trim, 0, &RedoTrimAttach, &UndoTrimAttach, nullptr, kUndoTextTrimAttach, 0, 0);
}

// Hands the trims over to the surface and empties the list, so the caller must not delete them
// afterwards.
void AttachTrimResults(CGObj* object, int32_t part, std::vector<CTrimCurve*>* trims) {
  double toLocal[16];
  object->GetWorldToLocalMatrix(toLocal);
  CGModel* model = GetCurrentModel();
  for (CTrimCurve* t : *trims) {
    // The zero-based part number goes in the upper half: part 2 is stored as 0x20000. The part
    // code of a pick, read in IntersectCurveSurface, counts from one instead.
    t->patchSelector = part << 16;
    // The chains were traced in world space while a trim lives in its surface's frame, so the
    // points are converted before the trim is attached and its bounds are computed.
    t->TransformGeometry(toLocal);
    AttachSurfaceTrim(object, t);
    t->objFlags |= kObjChangedAndDirty;
    t->UpdateBounds();
    if (model != nullptr && model->selection != nullptr) model->selection->AddObj(t, 1);
    RecordTrimAttachUndo(t);
  }
  trims->clear();
}

// ---- The intersection ---------------------------------------------------------------

void IntersectObjects(CGObj* a, CGObj* b) {
  // An object is not cut with itself. Any pending error, even one raised before this call, keeps
  // the loops from running.
  if (a == nullptr || b == nullptr || a == b) return;
  ReadIntersectPreferences();
  const IntersectPreferences preferences = GetIntersectPreferences();
  const int32_t partsA = CountFacetMeshes(a), partsB = CountFacetMeshes(b);
  for (int32_t i = 0; i < partsA && !ErrAnyPending(); ++i)
    for (int32_t j = 0; j < partsB && !ErrAnyPending(); ++j) {
      PartPatchGrid gridA, gridB;
      // Both topologies are built anew for every pair and deleted at its end, so nothing carries
      // over from one pair to the next.
      MeshTopology* ta = BuildTopologyForPart(a, i, &gridA);
      MeshTopology* tb = BuildTopologyForPart(b, j, &gridB);
      if (ta != nullptr && tb != nullptr) {
        int32_t kindA, kindB;
        SetCutResultKinds(a, b, &kindA, &kindB);
        std::vector<CutChain> chains;
        PatchRefineSettings settings;
        settings.tolerance = preferences.tolerance;
        settings.degrees[0][0] = gridA.du;
        settings.degrees[0][1] = gridA.dv;
        settings.degrees[1][0] = gridB.du;
        settings.degrees[1][1] = gridB.dv;
        // These point into the locked patch grids. A part cut through its facets has a null grid
        // here, and polishing is skipped unless both sides have one.
        settings.weighted[0] = {gridA.grid, gridA.toWorld};
        settings.weighted[1] = {gridB.grid, gridB.toWorld};
        IntersectTopologies(ta, tb, &chains, &settings);
        // Two patch surfaces: every traced point onto the true crossing.
        if (gridA.grid != nullptr && gridB.grid != nullptr)
          for (CutChain& c : chains)
            PolishCutChain(&c, {gridA.grid, gridA.toWorld}, {gridB.grid, gridB.toWorld},
                           kPolishReachTolerances * std::max(preferences.tolerance, 1e-9));
        std::vector<CTrimCurve*> resultsA, resultsB;
        // A chain has one list of points and a (u, v) list for each surface, so it can yield a
        // trim on both sides.
        for (const CutChain& c : chains) {
          if (CTrimCurve* t = MakeCutResult(c.points, c.uvA, kindA)) resultsA.push_back(t);
          if (CTrimCurve* t = MakeCutResult(c.points, c.uvB, kindB)) resultsB.push_back(t);
        }
        // Both sides go through the same steps, and their order matters: closing the ends works on
        // plain (u, v) stores and so precedes the chains, snapping needs the chains, and attaching
        // comes last because it leaves world space and empties the list.
        for (auto [object, part, results] :
             {std::tuple{a, i, &resultsA}, std::tuple{b, j, &resultsB}}) {
          if (results->empty()) continue;
          JoinTrimCurves(results);
          MatchClosedTrimEnds(results);
          MakeTrimLoopSets(results);
          SnapChainsToBorder(results);
          AttachTrimResults(object, part, results);
        }
      }
      if (ta != nullptr) ta->Delete();
      if (tb != nullptr) tb->Delete();
      // The locks are given back only now, since the refinement settings and the polishing read
      // the grids through raw pointers.
      ReleasePartGrid(&gridA);
      ReleasePartGrid(&gridB);
      // Only a missing crossing: the other part pairs still run.
      ErrRecord r{};
      // A pending error would stop both loops, so a miss is cleared while pairs remain. With two
      // parts against one, a miss at the first pair is cleared and one at the second stays pending
      // for the caller.
      if (ErrGet(kErrTools, &r) != 0 && r.code == kCutErrNoCrossing && partsA * partsB > 1 &&
          (i + 1 < partsA || j + 1 < partsB))
        ResetErrorHandler(kErrTools);
    }
  RefreshCurrentModel();
}

// Makes and selects one point where the curve crosses the surface and returns 1, or beeps and
// returns 0. The search runs in the surface's frame: the curve data is moved there in place, and
// the point found is taken back to world space. The parameters t, u and v come from the pick.
int32_t IntersectCurveSurface(CCurve* curve, double t, CGObj* surface, int32_t partCode, double u, double v) {
  if (curve == nullptr || surface == nullptr || !std::isfinite(t) || !std::isfinite(u) || !std::isfinite(v)) return 0;
  const MemHandle data = curve->ToBezierData();
  if (data == 0) return 0;
  double toLocal[16];
  surface->GetWorldToLocalMatrix(toLocal);
  int32_t found = 0;
  double local[3] = {0, 0, 0};
  {
    // The scope ends the lock before the branches below lock the same data again or pass its
    // handle on.
    CurveDataLock lock(data);
    if (lock.Valid()) TransformCurveData(*lock, toLocal);
  }
  if (CPatchSurf* s = AsPatch(surface)) {
    // Codes above 0xffff hold a part number counted from one in the upper half: 0x30000 means part
    // 2. Smaller codes mean part 0. The unsigned comparison sends negative codes down the same
    // way, and the range check on the next line then turns them into part 0.
    const int32_t part = static_cast<uint32_t>(partCode) > 0xffff ? (partCode >> 16) - 1 : 0;
    const MemHandle grid = s->PartGrid(part >= 0 && part < s->PartCount() ? part : 0);
    // The picked parameters are starting values for the refinement, so they are first brought into
    // the range 0 to 1.
    double ct = std::clamp(t, 0.0, 1.0), cu = std::clamp(u, 0.0, 1.0), cv = std::clamp(v, 0.0, 1.0);
    if (grid != 0) found = RefineCurvePatchIntersection(data, &ct, grid, &cu, &cv, local);
  } else if (dynamic_cast<CGrid*>(surface) != nullptr) {
    // The grid's plane z = 0: of its crossings, the one nearest the picked spot.
    bool cubic = false;
    {
      CurveDataLock lock(data);
      cubic = lock.Valid() && lock->Degree() == 3 && lock->Dimension() == 3;
    }
    constexpr int32_t kMostCrossings = 50;
    double crossings[kMostCrossings];
    const double plane[4] = {0, 0, 1, 0};
    MemHandle d = data;
    const int32_t n = cubic ? CurvePlaneCrossings(&d, plane, crossings, kMostCrossings) : 0;
    // Parameters between 0 and 1 differ by at most 1, so 2.0 lets the first crossing in. Nearness
    // is measured along the parameter, not in space: with t = 0.6 and crossings at 0.2 and 0.7,
    // the second wins.
    double nearest = 2.0;
    for (int32_t i = 0; i < n; ++i)
      if (std::fabs(crossings[i] - t) < nearest) {
        nearest = std::fabs(crossings[i] - t);
        CurveDataLock lock(data);
        if (lock.Valid()) EvalCurvePoint(*lock, crossings[i], local);
        found = 1;
      }
  } else if (auto* list = dynamic_cast<CPolyList*>(surface)) {
    // Against a copy of the mesh in triangles.
    MemHandle triangles = list->mesh != 0 ? MemHandleClone(list->mesh) : 0;
    // Splitting changes the mesh it is given, which is why it works on a clone that is released
    // below.
    if (triangles != 0) SplitMeshFaces(&triangles, 0);
    if (triangles != 0 && !ErrAnyPending()) {
      CurveDataLock lock(data);
      void* m = MemHandleLock(triangles);
      double ct = 0.0;
      if (lock.Valid() && lock->Degree() == 3 && lock->Dimension() == 3)
        found = IntersectCurveFaceMesh(*lock, t, m, local, &ct);
      MemHandleUnlock(triangles);
    }
    if (triangles != 0) MemHandleRelease(triangles);
  } else if (CPolyMesh* m = AsGridMesh(surface)) {
    if (m->grid != 0) {
      CurveDataLock lock(data);
      void* g = MemHandleLock(m->grid);
      double ct = 0.0;
      if (lock.Valid() && lock->Degree() == 3 && lock->Dimension() == 3)
        found = IntersectCurveGridMesh(*lock, t, g, local, &ct);
      MemHandleUnlock(m->grid);
    }
  }
  ReleaseCurveData(data);
  if (found == 0) {
    pBeeper(kIntersectBeep);
    return 0;
  }
  double world[3];
  surface->LocalToWorld(local, world);
  CPoints* point = MakePointObject(world);
  CGModel* model = GetCurrentModel();
  if (point != nullptr && model != nullptr && model->selection != nullptr) model->selection->AddObj(point, 1);
  return point != nullptr ? 1 : 0;
}

// Both curves are refined from their picked parameters towards a common point. A parameter that is
// not finite starts from 0, and others are clamped to 0 to 1.
int32_t IntersectTwoPickedCurves(CCurve* a, double ta, CCurve* b, double tb) {
  if (a == nullptr || b == nullptr) return 0;
  const MemHandle da = a->ToBezierData(), db = b->ToBezierData();
  int32_t found = 0;
  double world[3] = {0, 0, 0};
  if (da != 0 && db != 0) {
    CurveDataLock la(da), lb(db);
    if (la.Valid() && lb.Valid() && la->Dimension() >= 3 && lb->Dimension() >= 3) {
      double ua = std::isfinite(ta) ? std::clamp(ta, 0.0, 1.0) : 0.0;
      double ub = std::isfinite(tb) ? std::clamp(tb, 0.0, 1.0) : 0.0;
      // The second curve starts from its point nearest the first curve's picked spot.
      double start[kCurveMaxDimension] = {}, near[3];
      // The buffer has room for the largest curve dimension, because the evaluation may write more
      // than three coordinates.
      EvalCurvePoint(*la, ua, start);
      double guess = ub;
      // The nearest-point search is used only for a cubic second curve; if it fails or gives no
      // finite value, the picked parameter stays.
      if (lb->Degree() == 3 && NearestPointOnCurve(*lb, start, &guess, near) != 0 && std::isfinite(guess)) ub = guess;
      found = IntersectTwoCurves(*la, *lb, &ua, &ub, world);
    }
  }
  if (da != 0) ReleaseCurveData(da);
  if (db != 0) ReleaseCurveData(db);
  if (found == 0) {
    pBeeper(kIntersectBeep);
    return 0;
  }
  CPoints* point = MakePointObject(world);
  CGModel* model = GetCurrentModel();
  if (point != nullptr && model != nullptr && model->selection != nullptr) model->selection->AddObj(point, 1);
  return point != nullptr ? 1 : 0;
}

// Extrudes the curve along a direction into a sheet that reaches right through the target, then
// intersects the two. Without a usable direction, a straight curve takes one from the work plane
// and any other curve uses its own normal.
void ProjectCurve(CCurve* curve, CGObj* target, int32_t useDirection, const double* direction) {
  if (curve == nullptr || target == nullptr) return;
  double dir[3] = {0, 0, 0};
  if (useDirection != 0 && direction != nullptr) std::copy(direction, direction + 3, dir);
  auto length = [](const double* d) { return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); };
  auto cross = [](const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  // A single infinite or undefined component makes the sum non-finite, so one test covers all
  // three. Such a direction, or one of zero length, falls back to the automatic choice.
  if (!std::isfinite(dir[0] + dir[1] + dir[2]) || FpRSign(length(dir)) == 0) useDirection = 0;
  if (useDirection == 0) {
    if (curve->IsStraight() != 0) {
      double a[3], b[3], n[3], dn[3];
      curve->PointAt(0.0, a);
      curve->PointAt(1.0, b);
      const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      GetWPNormal(n);
      cross(d, n, dn);
      // A line along the work plane's normal leaves no part of that normal square to it, so there
      // is no direction to choose.
      if (FpRSign(length(dn)) == 0) {
        pBeeper(kIntersectBeep);
        return;
      }
      // This double product is the part of the normal at right angles to the line. For d = (1, 0,
      // 1) and n = (0, 0, 1), dn is (0, -1, 0) and dir is (-1, 0, 1); the length is evened out
      // later.
      cross(dn, d, dir);
    } else {
      curve->GetNormal(dir);
    }
  }
  const MemHandle data = curve->ToBezierData();
  if (data == 0) return;
  double start[3] = {0, 0, 0}, end[3] = {1, 0, 0};
  const double len = length(dir);
  if (std::isfinite(len) && len > 0.0) {
    for (double& c : dir) c /= len;
    // The target's box seen along the direction, and the run of the extrusion
    // through it with room on either side.
    double toFrame[16], fromFrame[16], local[16], m[16], box[6];
    MatFromNormal(nullptr, dir, toFrame);
    MatInvert(4, toFrame, fromFrame);
    target->GetLocalToWorldMatrix(local);
    // The target's own frame is applied first and the direction's frame second, so the third axis
    // of the resulting box runs along the projection.
    MatMul4(local, toFrame, m);
    TransformBox(target->bounds, m, box);
    // The margin on each side equals the target's thickness along the direction: a box from 2 to 5
    // gives a run from -1 to 8. The minimum of 0.1 keeps a flat target from yielding an extrusion
    // of no length.
    const double depth = std::max(box[5] - box[2], 0.1);
    const double rear[3] = {0, 0, box[2] - depth}, front[3] = {0, 0, box[5] + depth};
    TransformPoint3(rear, fromFrame, start);
    TransformPoint3(front, fromFrame, end);
    CurveDataLock lock(data);
    if (lock.Valid()) {
      const CurveData& rec = *lock;
      const int32_t k = rec.Dimension();
      for (int32_t i = 0; i < rec.Count() && k >= 3; ++i) {
        double* p = rec.Point(i);
        // Rational points are stored multiplied by their weight, so they are divided before
        // measuring and the shift is multiplied back. With weight 2, a stored 6 is the coordinate
        // 3; moving it by -4 adds -8 and leaves -2, which is -1.
        const double w = rec.Rational() != 0 && k == 4 ? p[3] : 1.0;
        // The distance along the direction to the plane through start. Sliding each point by it
        // flattens the curve onto that plane, so the whole sheet starts behind the target. The
        // projection is unchanged, since points move only along the direction.
        const double off = (start[0] - p[0] / w) * dir[0] + (start[1] - p[1] / w) * dir[1] + (start[2] - p[2] / w) * dir[2];
        for (int c = 0; c < 3; ++c) p[c] += off * dir[c] * w;
      }
    }
  }
  MemHandle grid = 0;
  {
    CurveDataLock lock(data);
    if (lock.Valid()) grid = MakeExtrudePatches(*lock, start, end);
  }
  ReleaseCurveData(data);
  if (grid == 0) return;
  auto* temporary = CObject::New<CPatchSurf>();
  // The grid has no owner until InitPatchSurf takes it, so it must be released here.
  if (temporary == nullptr) {
    ReleasePatchGrid(grid);
    return;
  }
  temporary->InitPatchSurf(nullptr, grid);
  // The temporary surface hangs nowhere in the model, so the root's view matrices are copied into
  // it by hand.
  if (CGObj* root = ModelObjectRoot()) {
    temporary->SetViewSpaceMatrix(root->viewMatrix);
    temporary->SetViewSpaceInverse(root->viewInverse);
  }
  // Without a parent the temporary surface takes no results.
  IntersectObjects(temporary, target);
  temporary->Delete();
}

// ---- Words ------------------------------------------------------------------------

namespace {

void ListObject(CGObj* object, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(object); }

// Projects the curve and then the curves below it, at any depth. A child that is not a curve is
// skipped together with everything beneath it.
void ProjectWithDescendants(CCurve* curve, CGObj* target, int32_t flag, const double* direction) {
  ProjectCurve(curve, target, flag, direction);
  for (TNode* n = curve->firstChild; IsNodeLink(n); n = n->next)
    if (auto* child = dynamic_cast<CCurve*>(n)) ProjectWithDescendants(child, target, flag, direction);
}

// The target is the most recently picked object and the curves come from the selection. The first
// argument is a flag; the three direction coordinates are read only when it is not zero.
ScriptResult ProjectSelectedWord(ScriptCall& call) {
  double direction[3] = {0, 0, 0};
  const int32_t flag = call.Long(0);
  if (flag != 0 && !call.GetCoordinates(1, direction, 3)) return {};
  CGObj* objects[1] = {nullptr};
  if (GetRecentSnapObjs(1, objects, nullptr, nullptr, nullptr) < 1 || CountFacetMeshes(objects[0]) == 0) {
    pBeeper(kIntersectBeep);
    return {};
  }
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->selection == nullptr) return {};
  std::vector<CGObj*> listed;
  // The curves are copied out of the selection before any work, because attaching trims adds them
  // to that same selection. Clearing it afterwards means the new trims do not end up mixed with
  // the source curves.
  model->selection->ForEachSelected(&ListObject, &listed);
  model->selection->DeselectAll();
  // One undo block spans all the curves, so their attachments are undone together.
  BeginBlockUndo(kUndoTextTrimAttach);
  for (CGObj* o : listed)
    if (auto* curve = dynamic_cast<CCurve*>(o)) ProjectWithDescendants(curve, objects[0], flag, direction);
  EndBlockUndo();
  return {};
}

// Chooses by the last two picks: two curves give a point, a curve and another object give a point
// on that object, and two surfaces are cut with each other.
ScriptResult IntersectSelectedWord(ScriptCall&) {
  CGObj* objects[2] = {nullptr, nullptr};
  double t[2] = {0, 0}, v[4] = {0, 0, 0, 0};
  int32_t kinds[2] = {0, 0};
  if (GetRecentSnapObjs(2, objects, t, v, kinds) < 2 || objects[0] == nullptr || objects[1] == nullptr) return {};
  auto* curve0 = dynamic_cast<CCurve*>(objects[0]);
  auto* curve1 = dynamic_cast<CCurve*>(objects[1]);
  if (curve0 != nullptr && curve1 != nullptr) {
    IntersectTwoPickedCurves(curve0, t[0], curve1, t[1]);
    return {};
  }
  if ((curve0 != nullptr) != (curve1 != nullptr)) {
    // A curve and another object: the crossing nearest the curve's picked spot.
    const int32_t c = curve0 != nullptr ? 0 : 1, o = 1 - c;
    // For the object that is not a curve, the t and v slots hold its (u, v) pick and the kinds
    // slot its part code.
    IntersectCurveSurface(curve0 != nullptr ? curve0 : curve1, t[c], objects[o], kinds[o], t[o], v[o]);
    return {};
  }
  if (CountFacetMeshes(objects[0]) == 0 || CountFacetMeshes(objects[1]) == 0) {
    pBeeper(kIntersectBeep);
    return {};
  }
  IntersectObjects(objects[0], objects[1]);
  return {};
}

// Installing and removing both walk this one table, so a word added here is bound and unbound
// alike.
const ScriptNativeBinding kIntersectWords[] = {
    {"IntersectSelected", IntersectSelectedWord},
    {"ProjectSelected", ProjectSelectedWord},
};

}  // namespace

void InstallIntersectWords() {
  BindScriptNatives(kIntersectWords, static_cast<int32_t>(std::size(kIntersectWords)));
}

void RemoveIntersectWords() {
  UnbindScriptNatives(kIntersectWords, static_cast<int32_t>(std::size(kIntersectWords)));
}
