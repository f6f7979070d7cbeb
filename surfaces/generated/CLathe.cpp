/*
 * Turns a profile curve, and any further curves that form holes, about an axis into patch grids
 * and facet meshes. The curves are children held by role: ResolveRefs finds them again in the
 * child list, and UpdateBounds turns a change in one of them into a refacet request. Rebuild works
 * in a fixed order: cap decision, main grid with knots and mesh, hole parts that reuse the bounds
 * and options just made, then closure flags. The axis is kept in the lathe's local coordinates and
 * the angle in radians. Caps with holes in them wait until DrawGeometry needs them.
 */
#include "surfaces/generated/CLathe.h"

#include <cmath>
#include <cstring>

#include "core/ObjectHelpers.h"
#include "core/PropertyList.h"
#include "curves/CCurve.h"
#include "model/objects/CGLink.h"
#include "model/GeometryHelpers.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/generated/CSweep.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

DDNode* CLathe::classDictEntry = nullptr;
int32_t CLathe::dictFieldCount = -1;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;
constexpr int32_t kAttrKind = 15;
// Model error of a held curve whose role the lathe does not know, or a lathe
// without its profile.
constexpr int32_t kModelErrBadOwner = 6;
// Role 1 marks a hole: AddHole gives it and ResolveRefs sorts children by it.
constexpr int32_t kRolePartProfile = 1;
// Trim curves may sit among the children too; ResolveRefs passes over them without an error.
constexpr int32_t kRoleTrim = 0x800;

}  // namespace

// Caps are wanted unless the host answers with a zero preference. Without a host, or when the call
// returns 0, the default of 1 holds, whatever the call left in the variable.
bool CapSurfacesWanted() {
  const ModelHostOps* host = GetModelHostOps();
  int32_t on = 1;
  if (host != nullptr && host->preferenceInt != nullptr && host->preferenceInt("CapSurfs", &on) == 0) on = 1;
  return on != 0;
}

// Gives null for a null object and for one whose tag is not exactly the lathe's.
CLathe* AsLathe(CObject* object) {
  return object != nullptr && object->GetTag() == kTagLathe ? static_cast<CLathe*>(object) : nullptr;
}

// Beyond the base, only the axis and angle are taken over. The curves are children of the source,
// so Clone has to find the copy's own.
CLathe::CLathe(const CLathe& source) : CPatchSurf(source), angle(source.angle) {
  VectCopy(3, source.axisStart, axisStart);
  VectCopy(3, source.axisEnd, axisEnd);
}

void CLathe::Init() { InitLathe(nullptr, nullptr, nullptr, kTwoPi); }

// The angle is in radians. A null point becomes the origin, so with both null the axis has no
// length and must be set before a build.
void CLathe::InitLathe(TNode* parent, const double* start, const double* end, double radians) {
  const double zero[3] = {0, 0, 0};
  VectCopy(3, start != nullptr ? start : zero, axisStart);
  VectCopy(3, end != nullptr ? end : zero, axisEnd);
  angle = radians;
  InitPatchSurf(parent, 0);
}

int32_t CLathe::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CLathe::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// Sets the links from curve to lathe but does not put the curve in the child list;
// ReplaceProfileCurve attaches it separately. Null only clears the profile.
void CLathe::TakeProfile(CCurve* curve) {
  profile = curve;
  if (curve == nullptr) return;
  curve->linkFlags |= kLinkFixed | kLinkInternal;
  curve->curveOwner = this;
  curve->ownerRole = kRoleLatheProfile;
}

// The order of the calls matters: holes[i] is later built into parts[i].
void CLathe::AddHole(CCurve* curve) {
  if (curve == nullptr) return;
  holes.push_back(curve);
  curve->linkFlags |= kLinkFixed | kLinkInternal;
  curve->curveOwner = this;
  curve->ownerRole = kRolePartProfile;
}

void CLathe::Delete() {
  // A tree deletion has deleted the children first: only curves still held here
  // are deleted with the lathe.
  if ((surfaceFlags & kSurfProfileReleased) == 0) {
    // A separate list lets the profile go through the same loop as the holes.
    std::vector<CCurve*> owned = holes;
    owned.push_back(profile);
    for (CCurve* curve : owned) {
      bool held = false;
      // Only pointers are compared here, so a curve that has already been deleted is not touched.
      // A null profile matches no child and is skipped.
      for (TNode* node = firstChild; IsNodeLink(node) && !held; node = node->next) held = node == curve;
      if (!held) continue;
      curve->linkFlags &= ~(kLinkFixed | kLinkInternal);
      curve->Detach(nullptr, nullptr);
      curve->Delete();
    }
  }
  profile = nullptr;
  holes.clear();
  ReleaseCaps();
  CPatchSurf::Delete();
}

CObject* CLathe::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CLathe* copy = CloneSurfaceAs(*this);
  if (copy == nullptr) return nullptr;
  // The profile's copy is found again among the copied children.
  copy->profile = nullptr;
  copy->holes.clear();
  return CopyGeometryInto(copy) ? copy : nullptr;
}

// Seven reals follow the base data: axis start, axis end, then the angle in radians. Read takes
// them in the same order, so the two must change together. Nonzero means failure.
int32_t CLathe::Write(int32_t mode) {
  if (CPatchSurf::Write(mode) != 0) return 1;
  if (WriteReals(axisStart, 3) != 0 || WriteReals(axisEnd, 3) != 0 || WriteReals(&angle, 1) != 0) return 1;
  return 0;
}

int32_t CLathe::Read(int32_t mode) {
  if (CPatchSurf::Read(mode) != 0) return 1;
  // The values go into a local array first, so a short stream or a non-finite number leaves the
  // axis and angle as they were.
  double values[7];
  if (ReadReals(values, 7) != 0) return 1;
  for (double v : values)
    if (!std::isfinite(v)) {
      ErrRecord record;
      record.severity = kSevError;
      record.code = record.subcode = kStreamErrBadData;
      ErrSet(kErrStreamIO, &record);
      return 1;
    }
  VectCopy(3, values, axisStart);
  VectCopy(3, values + 3, axisEnd);
  angle = values[6];
  return 0;
}

// Rebuilds the profile pointer and hole list from the children, going by each curve's role. Holes
// keep the order of the child list. The first curve with the profile role wins; a second one, or
// an unknown role, posts a model error, and so does ending without a profile.
void CLathe::ResolveRefs() {
  CPatchSurf::ResolveRefs();
  profile = nullptr;
  holes.clear();
  for (TNode* node = firstChild; IsNodeLink(node); node = node->next) {
    auto* curve = dynamic_cast<CCurve*>(node);
    if (curve == nullptr || !ObjectDerivesFrom(curve, kTagCurve)) continue;
    if (!OwnsChildCurve(curve)) continue;
    if (curve->ownerRole == kRoleTrim) continue;
    if (curve->ownerRole == kRolePartProfile) {
      AddHole(curve);
      curve->curveOwnerRef = 0;
      continue;
    }
    if (curve->ownerRole == kRoleLatheProfile && profile == nullptr) {
      TakeProfile(curve);
      curve->curveOwnerRef = 0;
    } else {
      PostModelError(kModelErrBadOwner);
    }
  }
  if (profile == nullptr) PostModelError(kModelErrBadOwner);
}

void CLathe::SetObjOpen(int32_t flag) {
  CPatchSurf::SetObjOpen(flag);
  if (profile != nullptr) profile->SetObjOpen(flag);
}

// The change mark is used up here: it is cleared on the curve and becomes one refacet request on
// the lathe, however many curves changed. This comes before the base call so that the request is
// already set when the base runs.
void CLathe::UpdateBounds() {
  std::vector<CCurve*> held = holes;
  held.push_back(profile);
  for (CCurve* c : held)
    if (c != nullptr && (c->curveFlags & kCurveShapeChanged) != 0) {
      c->curveFlags &= ~kCurveShapeChanged;
      surfaceFlags |= kPatchSurfRefacet;
    }
  CPatchSurf::UpdateBounds();
}

void CLathe::ReleaseCaps() {
  ReleaseMeshField(&startCap);
  ReleaseMeshField(&endCap);
}

void CLathe::DrawGeometry() {
  CPatchSurf::DrawGeometry();
  // Without holes there is nothing to do here, as Rebuild then asks the mesh itself to cap both
  // ends.
  if ((surfaceFlags & kPatchSurfCaps) == 0 || holes.empty() || facetMesh == 0 || ErrAnyPending()) return;
  // Caps are made once and kept until ReleaseCaps. If neither could be made, the next draw tries
  // again.
  if (startCap == 0 && endCap == 0) {
    std::vector<MemHandle> holeMeshes;
    for (int32_t i = 1; i < PartCount(); ++i) holeMeshes.push_back(PartMesh(i));
    const auto count = static_cast<int32_t>(holeMeshes.size());
    startCap = MakeMeshEndCap(facetMesh, holeMeshes.data(), count, 0);
    endCap = MakeMeshEndCap(facetMesh, holeMeshes.data(), count, -1);
  }
  for (MemHandle cap : {startCap, endCap})
    if (cap != 0) Rdr(&RenderServices::drawFacets, cap);
}

void CLathe::TransformGeometry(const double* matrix) {
  // The caps were cut from the mesh in its old place, so they are dropped and made again at the
  // next draw.
  ReleaseCaps();
  VectXform(3, axisStart, matrix, axisStart);
  VectXform(3, axisEnd, matrix, axisEnd);
  CPatchSurf::TransformGeometry(matrix);
}

// Does nothing unless the old curve is the current profile. The old curve is detached but not
// deleted, so it outlives the swap. The new surface is only requested here, not built.
void CLathe::ReplaceProfileCurve(CGObj* old, CGObj* replacement) {
  auto* from = dynamic_cast<CCurve*>(old);
  auto* to = dynamic_cast<CCurve*>(replacement);
  if (from == nullptr || to == nullptr || from != profile) return;
  from->linkFlags &= ~(kLinkFixed | kLinkInternal);
  from->curveOwner = nullptr;
  from->Detach(nullptr, nullptr);
  TakeProfile(to);
  // TakeProfile has just written the standard role; the old curve's role replaces it unless that
  // was 0.
  to->ownerRole = from->ownerRole == 0 ? kRoleLatheProfile : from->ownerRole;
  to->Attach(this, kAttachLast);
  surfaceFlags |= kPatchSurfRefacet;
  objFlags |= kObjChangedAndDirty;
}

void CLathe::ApplyDeformation() { PostSurfaceError(kLatheErrNoDeform); }

void CLathe::ReverseDirection() { pBeeper(10); }

// Rebuild makes the grid anew from the profile, so a point put into the grid would not last. The
// call posts an error, sets the index to -1 and returns 0.
int32_t CLathe::InsertControlPoint(double, double, int32_t* index) {
  PostSurfaceError(kLatheErrNoPoints);
  if (index != nullptr) *index = -1;
  return 0;
}

int32_t CLathe::RemoveControlPoint(int32_t) {
  PostSurfaceError(kLatheErrNoPoints);
  return 0;
}

void CLathe::GetAxisStart(double* out) const { VectCopy(3, axisStart, out); }
void CLathe::GetAxisEnd(double* out) const { VectCopy(3, axisEnd, out); }
double CLathe::GetAngle() const { return angle * kDegrees; }
void CLathe::SetAxisStart(const double* point) { VectCopy(3, point, axisStart); }
void CLathe::SetAxisEnd(const double* point) { VectCopy(3, point, axisEnd); }
// Callers speak degrees and the field holds radians: 90 is stored as about 1.5708. The range check
// and the refacet request are in SetAttribute, not here.
void CLathe::SetAngle(double degrees) { angle = degrees * kRadians; }

// The caller's buffer must hold three doubles for an axis point and one for the angle, which comes
// out in degrees. Other keys go to the base.
int32_t CLathe::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key != nullptr && key[0] == kAttrKind && out != nullptr) {
    auto* reals = static_cast<double*>(out);
    switch (key[1]) {
      case kLatheAttrAxisStart:
        GetAxisStart(reals);
        return 1;
      case kLatheAttrAxisEnd:
        GetAxisEnd(reals);
        return 1;
      case kLatheAttrAngle:
        *reals = GetAngle();
        return 1;
      default:
        break;
    }
  }
  return CPatchSurf::GetAttribute(key, out, qualifier);
}

int32_t CLathe::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key != nullptr && key[0] == kAttrKind && value != nullptr) {
    const auto* reals = static_cast<const double*>(value);
    switch (key[1]) {
      case kLatheAttrAxisStart:
      case kLatheAttrAxisEnd:
        // All three coordinates are checked before anything is stored, so a refused point changes
        // nothing.
        if (!std::isfinite(reals[0]) || !std::isfinite(reals[1]) || !std::isfinite(reals[2])) return 0;
        if (key[1] == kLatheAttrAxisStart)
          SetAxisStart(reals);
        else
          SetAxisEnd(reals);
        return 1;
      case kLatheAttrAngle:
        // The angle is kept within one turn: 0 < angle <= 360 degrees.
        if (!std::isfinite(*reals) || FpSign(*reals) <= 0 || FpCmp(*reals, 360.0) > 0) return 0;
        SetAngle(*reals);
        objFlags |= kObjChangedAndDirty;
        surfaceFlags |= kPatchSurfRefacet;
        // A new angle may open the surface and show its inside, so both culling bits are dropped.
        // Rebuild sets outside culling again if the result is closed or capped.
        renderLevel &= ~(kCullOutside | kCullInside);
        return 1;
      default:
        break;
    }
  }
  return CPatchSurf::SetAttribute(key, value, qualifier);
}

// Turns the lathe's frame so that its second row runs along the axis, while everything keeps its
// place in the world. With F the new rotation, L the lathe's matrix, P a curve's and T the
// transpose of F, L becomes F·L and P becomes P·T, so P·T·F·L is still P·L.
void CLathe::AlignFrame() {
  if (profile == nullptr) return;
  double f[16];
  MatIdent(4, f);
  double axis[3];
  VectSub(3, axisEnd, axisStart, axis);
  VectNormalize(3, axis, 1.0, f + 4);
  VectNormalize(3, profile->localMatrix + 8, 1.0, f + 8);
  // The first row is axis × profile normal, and the third is then recomputed to stand at a right
  // angle to both. For axis (0,1,0) and normal (0,0,1) this gives (1,0,0) and again (0,0,1).
  VectCross(f + 4, f + 8, f);
  VectCross(f, f + 4, f + 8);
  // A zero cross product means that the profile's third row runs along the axis and fixes no first
  // row; the profile's own rows are used instead.
  if (FpRSign(VectMag(3, f)) == 0) {
    for (int row = 0; row < 3; ++row) VectNormalize(3, profile->localMatrix + 4 * row, 1.0, f + 4 * row);
  } else {
    for (int row = 0; row < 3; ++row) VectNormalize(3, f + 4 * row, 1.0, f + 4 * row);
  }
  double t[16];
  MatTranspose(4, f, t);
  // The frame's rotation becomes the lathe's; what it holds turns back by T so
  // that nothing moves in the world.
  double local[16];
  MatMul4(f, localMatrix, local);
  for (int k = 0; k < 12; ++k) localMatrix[k] = local[k];
  MatMul4(profile->localMatrix, t, profile->localMatrix);
  for (CCurve* hole : holes) MatMul4(hole->localMatrix, t, hole->localMatrix);
  VectXform(3, axisStart, t, axisStart);
  VectXform(3, axisEnd, t, axisEnd);
  objFlags |= kObjChangedAndDirty;
}

// Each hole turned about the same axis into its part grid and facet mesh; a part
// whose grid cannot be made stays without a mesh, the others are built.
void CLathe::RebuildHoles(const double* toLocal, bool closedProfile) {
  // Old grids and meshes are released before the resize, which would otherwise drop their handles
  // when there are fewer holes than before.
  for (PatchPart& part : parts) {
    ReleaseGridField(&part.grid);
    ReleaseMeshField(&part.mesh);
  }
  parts.resize(holes.size());
  const bool full = FpCmp(angle, kTwoPi) == 0;
  const int32_t options = (full ? kMeshFullTurn : 0) | (closedProfile ? kMeshClosedProfile : 0);
  for (size_t i = 0; i < holes.size(); ++i) {
    MemHandle data = holes[i]->ToBezierData();
    if (data == 0) continue;
    {
      CurveDataLock lock(data);
      // The axis is in local coordinates, so the curve data must be brought there before it is
      // turned.
      TransformCurveData(*lock, toLocal);
      PatchPart& part = parts[i];
      part.grid = MakeRevolvePatches(*lock, axisStart, axisEnd, angle);
      if (part.grid == 0) {
        PostSurfaceError(kSurfErrMemory);
      } else {
        void* g = MemHandleLock(part.grid);
        // These are the bounds of the whole lathe, set by Rebuild from the main grid, not those of
        // the hole. The main grid must therefore be built first.
        std::memcpy(static_cast<uint8_t*>(g) + kPatchOffBounds, bounds, sizeof bounds);
        // The lists handle is taken out of the grid while the tessellator may replace it, and
        // whatever results is put back below.
        MemHandle lists = RecordGet<uint32_t>(g, kPatchOffTessLists);
        RecordPut<uint32_t>(g, kPatchOffTessLists, 0);
        // One count above zero is enough to choose fixed subdivision; only with both at zero does
        // the tolerance decide.
        if (facet[0].subdivU > 0 || facet[0].subdivV > 0) {
          if (lists != 0 && MemHandleValid(lists)) MemHandleRelease(lists);
          lists = 0;
          part.mesh = TessellateFixed(g, static_cast<int16_t>(facet[0].subdivU), static_cast<int16_t>(facet[0].subdivV),
                                      &lists, facetOptions);
        } else {
          const double tolerance = ObjectRelativeTolerance(facetTolerance[0], holes[i]);
          part.mesh = MakeRevolveMesh(*lock, axisStart, axisEnd, tolerance, angle, 0, &lists);
        }
        RecordPut<uint32_t>(g, kPatchOffTessLists, lists);
        if (part.mesh != 0) {
          void* m = MemHandleLock(part.mesh);
          RecordPut<int32_t>(m, kMeshOffOptions, options);
          std::memcpy(static_cast<uint8_t*>(m) + kMeshOffBounds, bounds, sizeof bounds);
          RemapGridCoordsByKnots(m, g);
          MemHandleUnlock(part.mesh);
        }
        MemHandleUnlock(part.grid);
      }
    }
    // The lock's scope has ended by now, so the data is unlocked before it is released.
    ReleaseCurveData(data);
  }
}

void CLathe::Rebuild() {
  if (profile == nullptr) return;
  // The caps are flat while the profile (and every hole) keeps to its plane.
  DecideCaps();
  SetTexCoordsStale(1);
  ReleaseCaps();
  MemHandle data = profile->ToBezierData();
  // Leaving here keeps the old grid and mesh, and the refacet flag stays set because it is cleared
  // only at the end.
  if (data == 0) return;
  double toLocal[16];
  GetWorldToLocalMatrix(toLocal);
  {
    CurveDataLock lock(data);
    TransformCurveData(*lock, toLocal);
  }
  ReleaseGridField(&controlGrid);
  ReleaseMeshField(&facetMesh);
  const bool caps = (surfaceFlags & kPatchSurfCaps) != 0;
  const bool full = FpCmp(angle, kTwoPi) == 0;
  bool closedProfile = profile->IsClosed() != 0;
  {
    CurveDataLock lock(data);
    const CurveData& rec = *lock;
    controlGrid = MakeRevolvePatches(rec, axisStart, axisEnd, angle);
    if (controlGrid != 0) SetUniformKnots();
    if (controlGrid != 0) {
      void* g = MemHandleLock(controlGrid);
      GridControlBounds(g, bounds);
      std::memcpy(static_cast<uint8_t*>(g) + kPatchOffBounds, bounds, sizeof bounds);
      MemHandle lists = RecordGet<uint32_t>(g, kPatchOffTessLists);
      RecordPut<uint32_t>(g, kPatchOffTessLists, 0);
      if (facet[0].subdivU > 0 || facet[0].subdivV > 0) {
        if (lists != 0 && MemHandleValid(lists)) MemHandleRelease(lists);
        lists = 0;
        facetMesh = TessellateFixed(g, static_cast<int16_t>(facet[0].subdivU), static_cast<int16_t>(facet[0].subdivV),
                                    &lists, facetOptions);
      } else {
        const double tolerance = ObjectRelativeTolerance(facetTolerance[0], this);
        facetMesh = MakeRevolveMesh(rec, axisStart, axisEnd, tolerance, angle, caps ? 1 : 0, &lists);
      }
      RecordPut<uint32_t>(g, kPatchOffTessLists, lists);
      MemHandleUnlock(controlGrid);
    }
  }
  if (facetMesh != 0) {
    void* m = MemHandleLock(facetMesh);
    // A full turn has no open ends, so it does not ask for mesh caps. A 90 degree turn with caps
    // does if it has no holes.
    int32_t options = (full ? kMeshFullTurn : 0) | (closedProfile ? kMeshClosedProfile : 0);
    // Caps with holes in them are made apart; the mesh's own would close the holes.
    if (caps && !full && holes.empty()) options |= kMeshCapBothEnds;
    RecordPut<int32_t>(m, kMeshOffOptions, options);
    std::memcpy(static_cast<uint8_t*>(m) + kMeshOffBounds, bounds, sizeof bounds);
    if (controlGrid != 0) RemapGridCoordsByKnots(m, MemHandleDref(controlGrid));
    MemHandleUnlock(facetMesh);
    // Stored before RebuildHoles runs, so fixed tessellation of the holes reads the options of
    // this build.
    facetOptions = options;
    // A profile whose ends both lie on the axis closes the surface as well.
    if (!closedProfile) {
      double a[3], p0[3], p1[3], s[3], e[3];
      // PointAt gives world points, so the axis is taken to the world before the distances are
      // measured. A half circle with both ends on the axis measures 0 twice and counts as closed;
      // turned fully, it makes a sphere.
      LocalToWorld(axisStart, s);
      LocalToWorld(axisEnd, e);
      VectSub(3, e, s, a);
      profile->PointAt(0.0, p0);
      profile->PointAt(1.0, p1);
      closedProfile = FpRSign(PointLineDist(s, a, p0)) == 0 && FpRSign(PointLineDist(s, a, p1)) == 0;
    }
    // Nobody sees the inside of a closed or capped surface, so culling is switched on. Otherwise
    // renderLevel is left as it stands.
    if ((full && closedProfile) || caps) renderLevel = (renderLevel & ~kCullInside) | kCullOutside;
  }
  ReleaseCurveData(data);
  RebuildHoles(toLocal, closedProfile);
  // The grids say how they close, so that they keep saying it once the lathe is a
  // plain surface.
  SetGridClosureFlags();
  surfaceFlags &= ~(kPatchSurfRefacet | kPatchSurfEdited);
  objFlags |= kObjBoundsDirty;
  if (ErrAnyPending()) ReleaseTessPools();
}

// Gives the main grid one knot table: n+1 evenly spaced u values, then m+1 v values from the
// profile's joints. With n = 4 and m = 2, u is 0, 0.25, 0.5, 0.75, 1 and v starts at index 5,
// eight doubles in all. On failure the grid keeps the knots it had.
void CLathe::SetUniformKnots() {
  if (profile == nullptr || controlGrid == 0 || ErrAnyPending()) return;
  const MemHandle data = profile->ToBezierData();
  if (data == 0) return;
  void* g = MemHandleDref(controlGrid);
  const int32_t n = PatchCountU(g), m = PatchCountV(g);
  int32_t segments = 0;
  {
    CurveDataLock lock(data);
    segments = lock->Segments();
  }
  // The grid was made from this very profile: one patch column a profile segment.
  if (n < 1 || m < 1 || segments != m) {
    ReleaseCurveData(data);
    return;
  }
  const MemHandle knots = MemNewHandle((n + 1 + m + 1) * static_cast<int32_t>(sizeof(double)));
  if (knots == 0) {
    ReleaseCurveData(data);
    PostSurfaceError(kSurfErrMemory);
    return;
  }
  auto* table = static_cast<double*>(MemHandleLock(knots));
  for (int32_t k = 0; k <= n; ++k) table[k] = static_cast<double>(k) / n;
  {
    CurveDataLock lock(data);
    ComputeJointParams(*lock, lock->Points(), m, table + n + 1);
  }
  MemHandleUnlock(knots);
  ReleaseCurveData(data);
  // Fetched again, because the grid is not locked and the pointer from before the allocation may
  // no longer hold.
  g = MemHandleDref(controlGrid);
  if (const MemHandle old = RecordGet<uint32_t>(g, kPatchOffKnots); old != 0) MemHandleRelease(old);
  RecordPut<uint32_t>(g, kPatchOffKnots, knots);
  SetPartKnots();
}

// Along u the grid is closed and smooth only for a full turn, so 180 degrees gives a base of 0;
// along v each curve's own seam decides. The closureFlags field keeps the closed bits alone,
// without the smooth ones.
void CLathe::SetGridClosureFlags() {
  const int32_t base = FpCmp(angle, kTwoPi) == 0 ? kGridClosedU | kGridSmoothU : 0;
  if (profile != nullptr && controlGrid != 0) {
    const int32_t word = base | CurveSeamWord(profile, kGridClosedV, kGridSmoothV);
    RecordPut<int32_t>(MemHandleDref(controlGrid), kPatchOffClosure, word);
    closureFlags = word & (kGridClosedU | kGridClosedV);
  }
  // Both sizes are checked because holes may have been added since the parts were last built.
  for (size_t i = 0; i < holes.size() && i < parts.size(); ++i)
    if (holes[i] != nullptr && parts[i].grid != 0)
      RecordPut<int32_t>(MemHandleDref(parts[i].grid), kPatchOffClosure, base | CurveSeamWord(holes[i], kGridClosedV, kGridSmoothV));
}

// The cap bits are set first and taken back if the profile or a part leaves the plane. Without the
// caps flag or a profile they stay as they are.
void CLathe::DecideCaps() {
  if ((surfaceFlags & kPatchSurfCaps) == 0 || profile == nullptr) return;
  double plane[4], start[3];
  profile->GetNormal(plane);
  profile->PointAt(0.0, start);
  // The plane is normal·p + d = 0 through the profile's start. With normal (0,0,1) and start
  // (1,2,5), d is -5, and a point such as (3,4,5) gives 0.
  plane[3] = -VectDot(3, plane, start);
  surfaceFlags |= kSurfStartCapPlanar | kSurfEndCapPlanar;
  if (profile->LiesInPlane(plane) == 0 || PartsInPlane(plane) == 0)
    surfaceFlags &= ~(kSurfStartCapPlanar | kSurfEndCapPlanar);
}
