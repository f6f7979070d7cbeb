/*
 * Builds and maintains a surface made from one or two closed profiles and an optional closed plan
 * curve, and keeps the script's store of three axes. MakeCrossSection copies the selected curves,
 * aligns the copies through the axis store, hands them to a new surface and calls Rebuild. Rebuild
 * moves the curves into a common frame, where the first profile's axis is z and the second profile
 * stands at a right angle, makes the patch grid there and brings it back to local space. The store
 * is in world coordinates while a surface's own axes are local, so they are converted on the way.
 * Matrices act on row vectors, so the left factor of a product is applied first.
 */
#include "surfaces/generated/CCrossSection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "core/LinkStream.h"
#include "core/ObjectHelpers.h"
#include "curves/CCurve.h"
#include "curves/CurveData.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/ModelErrors.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/generated/CrossSectionGrid.h"
#include "surfaces/generated/CurveSelectSets.h"
#include "surfaces/generated/ExtrudeWords.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

DDNode* CCrossSection::classDictEntry = nullptr;
int32_t CCrossSection::dictFieldCount = -1;

namespace {

constexpr int32_t kAttrKind = 15;
constexpr int32_t kModelErrBadOwner = 6;
constexpr int32_t kRoleTrim = 0x800;
constexpr int32_t kErrNoPoints = 54;
constexpr int32_t kErrNoDeform = 70;
constexpr int32_t kErrHeld = 56;
constexpr int32_t kErrOpenCurve = 87;
constexpr int32_t kErrNotMade = 108;
constexpr int16_t kUndoTextBuild = 629;
constexpr double kHalfPi = 1.5707963267948966;

// The store of the axis words, in world coordinates.
XSecAxis gStore[3];

// The node is only compared, not followed. A linear walk, so the cost grows with the number of
// children.
bool IsChild(const TNode* parent, const TNode* node) {
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next)
    if (c == node) return true;
  return false;
}

void PostBadData() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

// The handle stays the caller's. Callers test the length of the result, since a curve without a
// plane is recognised by a zero normal.
void Normal(MemHandle h, double* out) {
  const CurveDataLock lock(h);
  CurveDataNormal(*lock, out, IsCurveDataClosed(*lock), false);
}

// The centre of the curve's bounds and the working plane's horizontal (else its
// vertical) axis laid into the curve's plane.
void DefaultAxis(MemHandle h, double* direction, double* point) {
  const CurveDataLock lock(h);
  double lo[3], hi[3], n[3];
  CurveDataBounds(*lock, lo, hi);
  // The middle of the bounds: a curve from x = 0 to x = 4 gets x = 2.
  for (int k = 0; k < 3; ++k) point[k] = (lo[k] + hi[k]) / 2;
  CurveDataNormal(*lock, n, IsCurveDataClosed(*lock), false);
  double axis[3] = {1, 0, 0};
  // The vertical axis is tried only when the horizontal one vanishes in the curve's plane. If both
  // do, the direction stays at zero length, so callers that need a frame must test it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 0)
      GetWPHorizontal(axis);
    else
      GetWPVertical(axis);
    const double along = VectDot(3, axis, n);
    // Takes away the part of the axis along the normal. Axis (1,0,0) with normal (0,0,1) stays as
    // it is; with normal (1,0,0) nothing is left and the next axis is tried. The result is not
    // brought to unit length.
    for (int k = 0; k < 3; ++k) direction[k] = axis[k] - along * n[k];
    if (FpRSign(VectMag(3, direction)) != 0) return;
  }
}

void Transform(MemHandle h, const double* m) {
  const CurveDataLock lock(h);
  TransformCurveData(*lock, m);
}

// The frame a profile stands in: its axis along z, its plane the x-z plane. False
// (no frame) for a curve without a plane, an axis without a direction or one along
// the curve's normal.
bool XSecProfileFrame(const XSecAxis& axis, MemHandle data, double* frame) {
  double n[3], across[3];
  // The cross product vanishes when axis and normal are parallel, in which case they can't span a
  // frame. On failure the frame is left unwritten.
  Normal(data, n);
  VectCross(axis.direction, n, across);
  if (FpRSign(VectMag(3, n)) == 0 || FpRSign(VectMag(3, axis.direction)) == 0 || FpRSign(VectMag(3, across)) == 0)
    return false;
  // This matrix leads from the world into the frame, so callers invert it to come back.
  GetVecUpXform(axis.point, axis.direction, n, frame);
  return true;
}

// The ends of the first half of the profile (in its frame) cut by the other's plane
// (in the same frame), the lower first. False when it is not cut.
bool XSecCrossingSpan(MemHandle framed, MemHandle other, double* low, double* high) {
  double n[3], start[3];
  Normal(other, n);
  {
    const CurveDataLock lock(other);
    VectCopy(3, lock->Point(0), start);
  }
  if (FpRSign(VectMag(3, n)) == 0) return false;
  // The plane is n·x + d = 0 through the other curve's first point. With n = (0,1,0) and start
  // (3,2,0), d is -2 and the points with y = 2 lie on it.
  const double plane[4] = {n[0], n[1], n[2], -VectDot(3, n, start)};
  MemHandle positive = 0, negative = 0;
  SplitClosedCurveByPlane(framed, plane, 2, &positive, &negative);
  // Only the positive half is used, because its two ends are already the two crossings.
  if (negative != 0) ReleaseCurveData(negative);
  if (positive == 0) return false;
  double a[3], b[3];
  {
    const CurveDataLock lock(positive);
    VectCopy(3, lock->Point(0), a);
    VectCopy(3, lock->Point(lock->Count() - 1), b);
  }
  ReleaseCurveData(positive);
  // Ordered by z, the direction of the axis in this frame: ends at z = 5 and z = 1 give low 1 and
  // high 5. With equal z the half's first end is the low one.
  VectCopy(3, a[2] <= b[2] ? a : b, low);
  VectCopy(3, a[2] <= b[2] ? b : a, high);
  return true;
}

// The second profile scaled about its low crossing with the first's plane and moved
// along its axis so that its crossings meet the first's. Both frames are the axes';
// the crossings lie on the axis, so the second keeps its own axis. True when it moved.
bool FitSecondProfile(CCurve* second, MemHandle p, MemHandle s, const XSecAxis& firstAxis, const XSecAxis& secondAxis) {
  // Both profiles are measured in their own axis frames, and the correction is then worked out in
  // the second's local space. False also covers missing frames, profiles that don't cross and a
  // fit that is already right.
  double fp[16], fs[16], backS[16];
  if (!XSecProfileFrame(firstAxis, p, fp) || !XSecProfileFrame(secondAxis, s, fs)) return false;
  // The quarter turn about z sets the second profile's plane across the first's. It must come
  // before the inversion, so that backS undoes the turn as well.
  MatPostRotateZ(-kHalfPi, fs);
  if (MatInvert(4, fs, backS) != 0) return false;
  MemHandle pf = 0, sf = 0;
  {
    // Copies are measured, so p and s stay in world coordinates for the caller, who still owns
    // them.
    const CurveDataLock lock(p);
    pf = TransformedCurveCopy(*lock, fp);
  }
  {
    const CurveDataLock lock(s);
    sf = TransformedCurveCopy(*lock, fs);
  }
  double p1[3], p2[3], q1[3], q2[3];
  const bool cut = pf != 0 && sf != 0 && XSecCrossingSpan(pf, sf, p1, p2) && XSecCrossingSpan(sf, pf, q1, q2);
  // The copies are released before the result is looked at, so both outcomes leave none behind.
  for (MemHandle h : {pf, sf})
    if (h != 0) ReleaseCurveData(h);
  if (!cut) return false;
  const double lp = VectDist(3, p1, p2), lq = VectDist(3, q1, q2);
  // A span of no length would make the scale zero or divide by zero.
  if (FpRSign(lp) == 0 || FpRSign(lq) == 0) return false;
  // Into the second's local space through its own frame.
  double toLocal[16], m[16], low[3], target[3];
  second->GetWorldToLocalMatrix(toLocal);
  // From the second's frame to the world and on to its local space. Both low crossings go through
  // this same matrix: low is where the second stands, target where it should stand.
  MatMul4(backS, toLocal, m);
  VectXform(3, q1, m, low);
  VectXform(3, p1, m, target);
  const double k = lp / lq;
  // With scale 1 and the low crossing on its target nothing is changed, so repeated rebuilds of a
  // fitted profile leave its matrix alone.
  if (FpCmp(k, 1.0) == 0 && FpRSign(VectDist(3, low, target)) == 0) return false;
  const double minus[3] = {-low[0], -low[1], -low[2]}, scale[3] = {k, k, k};
  double x[16], t[16];
  // A point goes to k * (point - low) + target. With spans of 6 for the first and 3 for the
  // second, k is 2, and a point 3 above the low crossing lands 6 above the target.
  MatIdent(4, x);
  MatTranslate(4, x, minus, t);
  MatScale(4, t, scale, x);
  MatTranslate(4, x, target, t);
  // The fit stands on the left, so it acts in the curve's local space before its own placement.
  MatMul4(t, second->localMatrix, second->localMatrix);
  second->objFlags |= kObjChangedAndDirty;
  // Rebuild fetches the curve's data again after a move, so the matrices have to be current by
  // then.
  UpdateAllObjMatrices();
  return true;
}

}  // namespace

CCrossSection* AsCrossSection(CObject* object) {
  return object != nullptr && object->GetTag() == kTagCrossSection ? static_cast<CCrossSection*>(object) : nullptr;
}

CCrossSection::CCrossSection(const CCrossSection& source) : CPatchSurf(source) {
  for (int i = 0; i < 3; ++i) axes[i] = source.axes[i];
}

// The curves and axes are cleared before the base is initialised, so a fresh surface starts
// without curves and with default axes.
void CCrossSection::InitXSection(TNode* parent) {
  first = second = plan = nullptr;
  for (XSecAxis& a : axes) a = XSecAxis{};
  InitPatchSurf(parent, 0);
}

int32_t CCrossSection::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CCrossSection::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// Marks the curve as held by this surface and notes it under its role. It does not attach the
// curve: the caller does that, or has found it among the children already. A role that is neither
// first nor second lands in plan, so callers must pass checked roles.
void CCrossSection::TakeCurve(CCurve* curve, int32_t role) {
  curve->linkFlags |= kLinkFixed | kLinkInternal;
  curve->curveOwner = this;
  curve->ownerRole = role;
  (role == kRoleXSecFirst ? first : role == kRoleXSecSecond ? second : plan) = curve;
}

void CCrossSection::Delete() {
  // Curves are deleted with the surface unless the flag says they were released. One that is no
  // longer a child here is left alone.
  if ((surfaceFlags & kSurfProfileReleased) == 0)
    for (CCurve* c : {first, second, plan})
      if (c != nullptr && IsChild(this, c)) {
        // The marks TakeCurve set come off before the curve is detached and deleted. The pointers
        // are cleared before the base runs its own Delete.
        c->linkFlags &= ~(kLinkFixed | kLinkInternal);
        c->curveOwner = nullptr;
        c->Detach(nullptr, nullptr);
        c->Delete();
      }
  first = second = plan = nullptr;
  CPatchSurf::Delete();
}

CObject* CCrossSection::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CCrossSection* copy = CloneSurfaceAs(*this);
  if (copy == nullptr) return nullptr;
  // The copy must not point at the source's curves, which still belong to the source.
  copy->first = copy->second = copy->plan = nullptr;
  return CopyGeometryInto(copy) ? copy : nullptr;
}

// The patch surface comes first, then three unset flags, then 18 reals: point and direction for
// each axis in turn. Read relies on this order.
int32_t CCrossSection::Write(int32_t mode) {
  if (CPatchSurf::Write(mode) != 0) return 1;
  const int32_t unset[3] = {axes[0].unset, axes[1].unset, axes[2].unset};
  if (WriteLongs(unset, 3) != 0) return 1;
  for (const XSecAxis& a : axes)
    if (WriteReals(a.point, 3) != 0 || WriteReals(a.direction, 3) != 0) return 1;
  return 0;
}

int32_t CCrossSection::Read(int32_t mode) {
  if (CPatchSurf::Read(mode) != 0) return 1;
  // Curve pointers aren't streamed. ResolveRefs finds the curves again among the children by their
  // role.
  first = second = plan = nullptr;
  for (XSecAxis& a : axes) a = XSecAxis{};
  // A stream of this version or older holds no axes, so reading succeeds with the defaults.
  if (GetCurrentStreamVersion() <= kXSecAxesAfter) return 0;
  int32_t unset[3];
  double values[18];
  if (ReadLongs(unset, 3) != 0 || ReadReals(values, 18) != 0) return 1;
  // The 18 values are checked before one is stored, so bad data leaves the axes at their defaults.
  for (double v : values)
    if (!std::isfinite(v)) {
      PostBadData();
      return 1;
    }
  for (int i = 0; i < 3; ++i) {
    axes[i].unset = unset[i] != 0 ? 1 : 0;
    // Six values per axis: for i = 1 the point is values 6 to 8 and the direction values 9 to 11.
    VectCopy(3, values + 6 * i, axes[i].point);
    VectCopy(3, values + 6 * i + 3, axes[i].direction);
  }
  return 0;
}

// Binds the child curves to first, second and plan after reading. If two children carry the same
// role, the later one stays noted.
void CCrossSection::ResolveRefs() {
  CPatchSurf::ResolveRefs();
  first = second = plan = nullptr;
  for (TNode* node = firstChild; IsNodeLink(node); node = node->next) {
    auto* curve = dynamic_cast<CCurve*>(node);
    if (curve == nullptr) continue;
    if (!OwnsChildCurve(curve)) continue;
    const int32_t role = curve->ownerRole;
    // Trim curves are children too but take no part in the section.
    if (role == kRoleTrim) continue;
    if (role != kRoleXSecFirst && role != kRoleXSecSecond && role != kRoleXSecPlan) {
      // A child with an unknown role posts an error, and the walk goes on with the next child.
      PostModelError(kModelErrBadOwner);
      continue;
    }
    TakeCurve(curve, role);
    // The owner is now held as a pointer, so the stored reference is cleared.
    curve->curveOwnerRef = 0;
  }
}

// Turns a shape change on a held curve into a refacet request on the surface, which
// RefacetEditedPart answers with a full Rebuild. The curve's flag is cleared so that one change is
// counted once.
void CCrossSection::UpdateBounds() {
  for (CCurve* c : {first, second, plan})
    if (c != nullptr && (c->curveFlags & kCurveShapeChanged) != 0) {
      c->curveFlags &= ~kCurveShapeChanged;
      surfaceFlags |= kPatchSurfRefacet;
    }
  CPatchSurf::UpdateBounds();
}

// Axis points move as points, directions as vectors.
void CCrossSection::TransformGeometry(const double* matrix) {
  for (XSecAxis& a : axes) {
    double p[3], d[3];
    VectXform(3, a.point, matrix, p);
    VectCopy(3, p, a.point);
    // The translation in elements 12 to 14 is left out, so a pure move keeps the direction. The
    // sum goes into d first, because each component reads the three old ones.
    for (int j = 0; j < 3; ++j) d[j] = a.direction[0] * matrix[j] + a.direction[1] * matrix[4 + j] + a.direction[2] * matrix[8 + j];
    VectCopy(3, d, a.direction);
  }
  CPatchSurf::TransformGeometry(matrix);
}

void CCrossSection::ApplyDeformation() { PostSurfaceError(kErrNoDeform); }
void CCrossSection::ReverseDirection() { pBeeper(10); }

// Points can't be inserted, because the grid is made from the curves. The index is set to -1 so
// that the caller doesn't use a stale one.
int32_t CCrossSection::InsertControlPoint(double, double, int32_t* index) {
  PostSurfaceError(kErrNoPoints);
  if (index != nullptr) *index = -1;
  return 0;
}

int32_t CCrossSection::RemoveControlPoint(int32_t) {
  PostSurfaceError(64);
  return 0;
}

// Changed curves or axes, or a missing grid, need the patches made anew. Otherwise the base class
// works on the grid that is there.
void CCrossSection::RefacetEditedPart() {
  if ((surfaceFlags & kPatchSurfRefacet) != 0 || controlGrid == 0)
    Rebuild();
  else
    CPatchSurf::RefacetEditedPart();
}

int32_t CCrossSection::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key != nullptr && key[0] == kAttrKind && out != nullptr && key[1] >= kXSecAttrAxis1Unset &&
      key[1] <= kXSecAttrAxis3Direction) {
    // The key constants must stay consecutive: ids 0 to 2 are the unset flags, followed by point
    // and direction pairs. Id 6 gives (6 - 3) / 2 = 1 with remainder 1, so it is the direction of
    // axes[1].
    const int32_t id = key[1] - kXSecAttrAxis1Unset;
    if (id < 3) {
      *static_cast<int32_t*>(out) = axes[id].unset;
    } else {
      const XSecAxis& a = axes[(id - 3) / 2];
      VectCopy(3, (id - 3) % 2 == 0 ? a.point : a.direction, static_cast<double*>(out));
    }
    return 1;
  }
  return CPatchSurf::GetAttribute(key, out, qualifier);
}

// Unlike the bevel's setter this one also requests a refacet. Storing a point or direction doesn't
// clear the unset flag, so a caller who wants the axis used must set the flag to 0 too.
int32_t CCrossSection::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key != nullptr && key[0] == kAttrKind && value != nullptr && key[1] >= kXSecAttrAxis1Unset &&
      key[1] <= kXSecAttrAxis3Direction) {
    const int32_t id = key[1] - kXSecAttrAxis1Unset;
    if (id < 3) {
      axes[id].unset = *static_cast<const int32_t*>(value) != 0 ? 1 : 0;
    } else {
      const auto* v = static_cast<const double*>(value);
      // The three components are checked together, so a refused value changes nothing.
      if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return 0;
      XSecAxis& a = axes[(id - 3) / 2];
      VectCopy(3, v, (id - 3) % 2 == 0 ? a.point : a.direction);
    }
    surfaceFlags |= kPatchSurfRefacet;
    objFlags |= kObjChangedAndDirty;
    return 1;
  }
  return CPatchSurf::SetAttribute(key, value, qualifier);
}

// Remakes the grid and mesh from the held curves and the local axes. It works in the world, then
// in the first profile's frame, and ends in the surface's local space.
void CCrossSection::Rebuild() {
  if (first == nullptr) return;
  SetTexCoordsStale(1);
  // The old geometry goes before the new is tried, so a failed rebuild leaves zero handles.
  // BuildCrossSection uses that to recognise failure.
  if (controlGrid != 0) FreePatchGrid(controlGrid);
  controlGrid = 0;
  if (facetMesh != 0 && MemHandleValid(facetMesh)) MemHandleRelease(facetMesh);
  facetMesh = 0;
  MemHandle p = first->ToBezierData();
  // Without a second profile the first is placed again in the second's frame.
  MemHandle s = second != nullptr ? second->ToBezierData() : first->ToBezierData();
  MemHandle a = plan != nullptr ? plan->ToBezierData() : 0;
  // Captured by reference, so it releases the handles current at the time of the call, including
  // an s that was fetched again. With one profile, p and s are two separate handles, because each
  // is transformed in place by a different frame.
  auto cleanup = [&] {
    for (MemHandle h : {p, s, a})
      if (h != 0) ReleaseCurveData(h);
  };
  if (p == 0 || s == 0 || ErrAnyPending()) return cleanup();
  // The axes in the world; those not given derived from their curves.
  XSecAxis world[3];
  for (int i = 0; i < 3; ++i) {
    // An axis marked as given but without a direction is treated as unset.
    world[i].unset = axes[i].unset != 0 || FpRSign(VectMag(3, axes[i].direction)) == 0 ? 1 : 0;
    if (world[i].unset != 0) continue;
    LocalVectorToWorld(axes[i].direction, world[i].direction);
    LocalToWorld(axes[i].point, world[i].point);
  }
  if (world[1].unset != 0) DefaultAxis(p, world[1].direction, world[1].point);
  if (world[2].unset != 0) {
    if (second != nullptr) {
      DefaultAxis(s, world[2].direction, world[2].point);
    } else {
      // The single profile takes the same axis twice, so its second placement is the same shape
      // turned by a right angle.
      world[2] = world[1];
      world[2].unset = 0;
    }
  }
  // A second profile that was changed is brought back to the first's height.
  if (second != nullptr && FitSecondProfile(second, p, s, world[1], world[2])) {
    // The fit changed the curve's matrix, so the data fetched earlier is out of date and is
    // replaced.
    ReleaseCurveData(s);
    s = second->ToBezierData();
    if (s == 0) return cleanup();
  }
  double planCentre[3] = {0, 0, 0};
  if (a != 0) {
    double dir[3];
    // The plan's centre is taken from its bounds even when axis 1 is given. Only the direction can
    // come from the axis.
    DefaultAxis(a, dir, planCentre);
    if (world[0].unset != 0) VectCopy(3, dir, world[0].direction);
  }
  double np[3], ns[3], fp[16], fs[16], back[16], toLocal[16], m[16];
  Normal(p, np);
  Normal(s, ns);
  GetVecUpXform(world[1].point, world[1].direction, np, fp);
  GetVecUpXform(world[2].point, world[2].direction, ns, fs);
  // The same quarter turn as in FitSecondProfile, which sets the second profile across the first.
  MatPostRotateZ(-kHalfPi, fs);
  // Only the first frame is inverted, because the finished grid is carried back through that one.
  if (MatInvert(4, fp, back) != 0) return cleanup();
  Transform(p, fp);
  Transform(s, fs);
  if (a != 0) {
    double na[3], fa[16];
    Normal(a, na);
    if (FpRSign(VectMag(3, na)) != 0 && FpRSign(VectMag(3, world[0].direction)) != 0) {
      // The plan's normal goes along z, so the plan lies across the profiles' axis with its centre
      // at the origin.
      GetVecUpXform(planCentre, na, world[0].direction, fa);
      Transform(a, fa);
    }
  }
  controlGrid = MakeCrossSectionPatches(a, p, s);
  // The grid no longer needs the curve data. The handles are dead after this, so cleanup must not
  // be called again.
  cleanup();
  if (controlGrid == 0 || ErrAnyPending()) return;
  GetWorldToLocalMatrix(toLocal);
  // Leads from the first profile's frame to the world and on into the surface's local space.
  MatMul4(back, toLocal, m);
  void* g = MemHandleLock(controlGrid);
  TransformPatchGrid(g, m);
  // The bounds are taken after the transform, so they are in local space like the grid.
  UpdatePatchGridBounds(g);
  GridControlBounds(g, bounds);
  MemHandle lists = 0;
  // A subdivision above 0 in either direction selects the fixed tessellation. Otherwise the
  // tolerance, adapted to this object, decides.
  if (facet[0].subdivU > 0 || facet[0].subdivV > 0)
    facetMesh = TessellateFixed(g, static_cast<int16_t>(facet[0].subdivU), static_cast<int16_t>(facet[0].subdivV),
                                &lists, facetOptions);
  else
    facetMesh = TessellateAdaptive(g, ObjectRelativeTolerance(facetTolerance[0], this), &lists, facetOptions);
  // The earlier lists are released before their handle in the grid is overwritten.
  const MemHandle old = RecordGet<uint32_t>(g, kPatchOffTessLists);
  if (old != 0 && MemHandleValid(old)) MemHandleRelease(old);
  RecordPut<uint32_t>(g, kPatchOffTessLists, lists);
  MemHandleUnlock(controlGrid);
  if (facetMesh != 0) {
    void* mesh = MemHandleDref(facetMesh);
    RecordPut<int32_t>(mesh, kMeshOffOptions, facetOptions);
    std::memcpy(static_cast<uint8_t*>(mesh) + kMeshOffBounds, bounds, sizeof bounds);
  }
  // The grid says how it closes, so that it keeps saying it once the surface is a
  // plain one.
  SetGridClosureFlags();
  surfaceFlags &= ~(kPatchSurfRefacet | kPatchSurfEdited);
  objFlags |= kObjChangedAndDirty | kObjBoundsDirty;
  if (ErrAnyPending()) ReleaseTessPools();
}

namespace {

// Whether the curve leaves its two ends in different directions: a corner where the
// grid's seam runs.
bool SeamHasCorner(CCurve* curve) {
  // Compares the cosine between the two end tangents with 1. Tangents (1,0,0) and (0,1,0) give 0,
  // a corner; (2,0,0) and (5,0,0) give 10 / 10 = 1, no corner. A tangent of zero length has no
  // direction and counts as no corner.
  double d0[3], d1[3];
  curve->DerivativeAt(0.0, 1, 1, d0);
  curve->DerivativeAt(1.0, 1, -1, d1);
  const double l0 = VectMag(3, d0), l1 = VectMag(3, d1);
  return FpRSign(l0) != 0 && FpRSign(l1) != 0 && FpCmp(VectDot(3, d0, d1) / (l0 * l1), 1.0) != 0;
}

}  // namespace

// Starts from closed and smooth both ways and takes smoothness away where a seam has a corner. The
// plan decides U, and the second profile, or the first when it stands alone, decides V. Without a
// plan U stays smooth.
void CCrossSection::SetGridClosureFlags() {
  if (controlGrid == 0) return;
  int32_t word = kGridClosedU | kGridClosedV | kGridSmoothV | kGridSmoothU;
  if (plan != nullptr && SeamHasCorner(plan)) word &= ~kGridSmoothU;
  CCurve* across = second != nullptr ? second : first;
  if (across != nullptr && SeamHasCorner(across)) word &= ~kGridSmoothV;
  RecordPut<int32_t>(MemHandleDref(controlGrid), kPatchOffClosure, word);
  // The member keeps only the two closed bits, while the grid record keeps the smooth bits as
  // well.
  closureFlags = word & (kGridClosedU | kGridClosedV);
}

// ---- The axis store and the builder ------------------------------------------------

void ResetXSection() {
  for (XSecAxis& a : gStore) a = XSecAxis{};
}

// Axes count from 1 for the caller and from 0 in the store. An unset axis returns 0 with the
// outputs untouched. Axis 1 has no point, so for it the point isn't written even on success.
int32_t GetXSecAxis(int32_t axis, double* direction, double* point) {
  if (axis < 1 || axis > 3) {
    pBeeper(10);
    return 0;
  }
  const XSecAxis& a = gStore[axis - 1];
  if (a.unset != 0) return 0;
  if (direction != nullptr) VectCopy(3, a.direction, direction);
  if (point != nullptr && axis > 1) VectCopy(3, a.point, point);
  return 1;
}

// A null direction or point keeps the stored value, yet the axis is marked as given. A zero
// direction is accepted here but treated as not given when the build looks at it.
void SetXSecAxis(int32_t axis, const double* direction, const double* point) {
  if (axis < 1 || axis > 3) {
    pBeeper(10);
    return;
  }
  XSecAxis& a = gStore[axis - 1];
  if (direction != nullptr) VectCopy(3, direction, a.direction);
  if (point != nullptr && axis > 1) VectCopy(3, point, a.point);
  a.unset = 0;
}

namespace {

// A stored axis, or the one derived from the curve (then stored for the rest of the
// build).
void XSecStoreAxisOr(int32_t axis, MemHandle data) {
  XSecAxis& a = gStore[axis - 1];
  // An axis without a direction is not given.
  if (a.unset == 0 && FpRSign(VectMag(3, a.direction)) != 0) return;
  double direction[3], point[3];
  DefaultAxis(data, direction, point);
  VectCopy(3, direction, a.direction);
  if (axis > 1) VectCopy(3, point, a.point);
  // Once marked, the derived axis is found by the later steps of the same build and isn't derived
  // again.
  a.unset = 0;
}


// The world matrix times the transform becomes the local matrix, which fits a curve whose parent
// space is the world. It therefore belongs before the copies are attached to the surface.
void XSecMoveCurve(CCurve* curve, const double* transform) {
  double world[16];
  curve->GetLocalToWorldMatrix(world);
  MatMul4(world, transform, curve->localMatrix);
  curve->objFlags |= kObjChangedAndDirty;
}

}  // namespace

// Moves the second profile onto the first's axis and returns in point the world position of the
// bottom crossing, which AlignCrossCurve needs. The point is zeroed first, so the early returns
// leave a defined value.
void AlignSecondProfile(CCurve* first, CCurve* second, double* point) {
  VectClear(3, point);
  if (first == nullptr) return;
  // Without a second profile the first is measured against itself, so that the third axis and the
  // bottom point are still worked out.
  CCurve* s = second != nullptr ? second : first;
  MemHandle p = first->ToBezierData();
  MemHandle q = s->ToBezierData();
  auto release = [&] {
    for (MemHandle h : {p, q})
      if (h != 0) ReleaseCurveData(h);
  };
  if (p == 0 || q == 0) return release();
  XSecStoreAxisOr(2, p);
  XSecStoreAxisOr(3, q);
  double fp[16], fs[16], back[16], z[16], bottom[3];
  // Without frames the build reports the profile that has no plane.
  if (!XSecProfileFrame(gStore[1], p, fp) || !XSecProfileFrame(gStore[2], q, fs) || MatInvert(4, fp, back) != 0)
    return release();
  // The second stands at a right angle to the first.
  MatPostRotateZ(-kHalfPi, fs);
  Transform(p, fp);
  Transform(q, fs);
  // Both curves are in the common frame by now, and the scale matrix and the bottom point come out
  // in that frame.
  ProfileScaleMatrix(p, q, z, bottom);
  release();
  VectXform(3, bottom, back, point);
  double t[16], transform[16];
  // From the world into the second's own frame, then scaled, then back out through the first's
  // frame. Leaving by the other frame is what carries the second profile onto the first's axis.
  MatMul4(fs, z, t);
  MatMul4(t, back, transform);
  XSecAxis& third = gStore[2];
  double direction[3];
  // The stored axis has to follow the curve. Its direction is turned with it, and its point
  // becomes the first axis's point, since the two axes now coincide.
  VectXformVect(3, third.direction, transform, direction);
  VectCopy(3, direction, third.direction);
  VectCopy(3, gStore[1].point, third.point);
  third.unset = 0;
  // With a single profile only the stored axis changes, and the curve itself stays put.
  if (second != nullptr && second != first) XSecMoveCurve(second, transform);
}

// Places the plan at the given world point, normally the one from AlignSecondProfile, which must
// therefore run first. That call has also stored axis 2 already, so here it is usually just found.
void AlignCrossCurve(CCurve* first, CCurve* plan, const double* point) {
  if (first == nullptr || plan == nullptr) return;
  MemHandle p = first->ToBezierData();
  MemHandle a = plan->ToBezierData();
  auto release = [&] {
    for (MemHandle h : {p, a})
      if (h != 0) ReleaseCurveData(h);
  };
  if (p == 0 || a == 0) return release();
  XSecStoreAxisOr(2, p);
  XSecStoreAxisOr(1, a);
  double direction[3], centre[3], na[3];
  DefaultAxis(a, direction, centre);
  Normal(a, na);
  double fp[16], back[16], fa[16], at[3];
  const bool framed = XSecProfileFrame(gStore[1], p, fp);
  release();
  double across[3];
  VectCross(na, gStore[0].direction, across);
  // Without a frame for the profile, or with the plan's direction along its own normal, the plan
  // stays where it is.
  if (!framed || MatInvert(4, fp, back) != 0 || FpRSign(VectMag(3, across)) == 0) return;
  VectXform(3, point, fp, at);
  // The plan's centre goes to the first profile's bottom crossing, its plane across
  // the profile's axis.
  GetVecUpXform(centre, na, gStore[0].direction, fa);
  double t[16], transform[16];
  // The frame puts the plan's centre at the origin and the translation then takes it to the bottom
  // crossing. If that lies at (0,0,-3) in the profile's frame, the centre ends there before the
  // step back to the world.
  MatTranslate(4, fa, at, t);
  MatMul4(t, back, transform);
  XSecAxis& axis = gStore[0];
  double turned[3];
  // The direction turns with the plan, so that Rebuild still finds it in the plan's plane.
  VectXformVect(3, axis.direction, transform, turned);
  VectCopy(3, turned, axis.direction);
  axis.unset = 0;
  XSecMoveCurve(plan, transform);
}

// Gives the surface the rotation of the first profile while the curves keep their places in the
// world. It expects the curves to be held already.
void CCrossSection::AlignFrame() {
  if (first == nullptr) return;
  double r[16], rt[16];
  MatIdent(4, r);
  // Normalising the three rows removes the scale, leaving a rotation when they are at right
  // angles. A row of zero length keeps the identity's row.
  for (int row = 0; row < 3; ++row)
    if (FpRSign(VectMag(3, first->localMatrix + 4 * row)) != 0)
      VectNormalize(3, first->localMatrix + 4 * row, 1.0, r + 4 * row);
  // For a rotation the transpose is the inverse. Each curve takes rt and the surface takes r, so
  // they cancel in the product and the curve doesn't move.
  MatTranspose(4, r, rt);
  double local[16];
  MatMul4(r, localMatrix, local);
  for (int k = 0; k < 12; ++k) localMatrix[k] = local[k];
  for (CCurve* c : {first, second, plan})
    if (c != nullptr) {
      MatMul4(c->localMatrix, rt, c->localMatrix);
      c->objFlags |= kObjChangedAndDirty;
    }
  // The caller converts the axes with WorldToLocal next, which needs the new matrices.
  UpdateAllObjMatrices();
  objFlags |= kObjChangedAndDirty;
}

namespace {

// Makes one surface from the two select sets: 0 for profiles, 1 for the plan. Checks on the curves
// come first, so a refused selection leaves the document unchanged.
void BuildCrossSection() {
  std::vector<CCurve*> profiles, paths;
  const bool haveProfiles = TakeCurveSelectSet(0, &profiles);
  const bool havePaths = TakeCurveSelectSet(1, &paths);
  for (const auto* set : {&profiles, &paths})
    for (CCurve* c : *set)
      if ((c->linkFlags & kLinkInternal) != 0) return PostSurfaceError(kErrHeld);
  // A set that could not be taken counts like an open curve and gives the same error.
  bool open = !haveProfiles || !havePaths;
  for (const auto* set : {&profiles, &paths})
    for (CCurve* c : *set)
      if (c->IsClosed() == 0) open = true;
  if (open) return PostSurfaceError(kErrOpenCurve);
  // A curve in both sets is the plan only.
  profiles.erase(std::remove_if(profiles.begin(), profiles.end(),
                                [&](CCurve* c) { return std::find(paths.begin(), paths.end(), c) != paths.end(); }),
                 profiles.end());
  CGObj* root = ModelObjectRoot();
  if (profiles.empty() || root == nullptr) return;
  // At most two profiles and one plan are used. The order first, second, plan is kept in copies,
  // and the roles below go by the same index.
  std::vector<CCurve*> sources{profiles[0]};
  if (profiles.size() > 1) sources.push_back(profiles[1]);
  if (!paths.empty()) sources.push_back(paths[0]);
  // The sources leave the document for copies the surface will own; a failed build
  // puts them back under the root.
  std::vector<CGObj*> detached(sources.begin(), sources.end());
  // Undo puts the sources back at the head of the root in the list's order: the list
  // keeps their order in the document, whatever order they were picked in.
  auto placeOf = [root](const CGObj* o) {
    int32_t at = 0;
    for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next, ++at)
      if (n == o) return at;
    // An object not found under the root gets the number of children, so it sorts behind the
    // others.
    return at;
  };
  std::stable_sort(detached.begin(), detached.end(),
                   [&](const CGObj* a, const CGObj* b) { return placeOf(a) < placeOf(b); });
  std::vector<CCurve*> copies;
  // A copy that fails is left out, which shows below as a difference in the two counts.
  for (CCurve* c : sources)
    if (CCurve* copy = CopyForSurface(c)) copies.push_back(copy);
  const MemHandle list = MakeSourcesList(detached.data(), static_cast<int32_t>(detached.size()));
  auto* surface = CObject::New<CCrossSection>();
  bool taken = false;
  // Once taken is set the copies belong to the surface and go with it; before that they are
  // deleted one by one.
  auto fail = [&](int32_t code) {
    if (surface != nullptr) surface->Delete();
    if (!taken)
      for (CCurve* c : copies) c->Delete();
    if (list != 0) {
      // The sources go back through the list when there is one. Otherwise those left without a
      // parent are attached directly.
      CurvesToRoot(list);
    } else {
      for (CGObj* c : detached)
        if (c->parent == nullptr) c->Attach(root, kAttachLast);
    }
    // Errors from the failed steps are cleared, so that the one code posted at the end is what
    // remains.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    ReleaseTessPools();
    PostSurfaceError(code);
  };
  if (surface == nullptr || copies.size() != sources.size() || list == 0) return fail(kSurfErrMemory);
  // The second profile and the plan move onto the first profile's axis: the second
  // at a right angle, of the first's height; the plan's centre at its bottom.
  {
    CCurve* secondCopy = profiles.size() > 1 ? copies[1] : nullptr;
    double bottom[3];
    // The bottom point passes from the first call to the second, so the order can't be swapped.
    // The plan was pushed last, hence back().
    AlignSecondProfile(copies[0], secondCopy, bottom);
    if (!paths.empty()) AlignCrossCurve(copies[0], copies.back(), bottom);
  }
  taken = true;
  surface->InitXSection(root);
  // The surface is taken off the root while it is built and joins it again only after Rebuild has
  // succeeded.
  surface->Detach(nullptr, nullptr);
  surface->facetOptions = kMeshClosedProfile;
  // With one profile and a plan the second copy is the plan; with two profiles it is the second
  // profile and the plan comes third.
  const int32_t roles[3] = {kRoleXSecFirst, profiles.size() > 1 ? kRoleXSecSecond : kRoleXSecPlan, kRoleXSecPlan};
  for (size_t i = 0; i < copies.size(); ++i) {
    surface->TakeCurve(copies[i], roles[i]);
    copies[i]->Attach(surface, kAttachLast);
  }
  // These are still world coordinates. They can be made local only after AlignFrame has settled
  // the surface's own matrix.
  for (int i = 0; i < 3; ++i) {
    XSecAxis& a = surface->axes[i];
    a.unset = GetXSecAxis(i + 1, a.direction, a.point) != 0 ? 0 : 1;
  }
  // The surface takes the first profile's frame; the axes go into it.
  surface->AlignFrame();
  for (XSecAxis& a : surface->axes) {
    double p[3], d[3];
    surface->WorldToLocal(a.point, p);
    surface->WorldVectorToLocal(a.direction, d);
    VectCopy(3, p, a.point);
    VectCopy(3, d, a.direction);
  }
  surface->Rebuild();
  // The code is chosen before fail runs, because fail resets the pending errors the choice depends
  // on.
  if (ErrAnyPending() || surface->controlGrid == 0 || surface->facetMesh == 0)
    return fail(ErrAnyPending() ? kErrNotMade : kXSecErrNotCut);
  surface->Attach(root, 1);
  double centre[3], world[3];
  // The middle of the bounds: -1 and 5 give 2. It is turned into the world as a vector, because
  // MoveOriginBy takes an offset and not a position.
  for (int k = 0; k < 3; ++k) centre[k] = (surface->bounds[k] + surface->bounds[k + 3]) / 2;
  surface->LocalVectorToWorld(centre, world);
  surface->MoveOriginBy(world);
  surface->objFlags |= kObjChangedAndDirty;
  // Recorded once the surface is in place. The source list goes with the step, along with the
  // functions that redo, undo and free it.
  AddBlockUndoStep(surface, list, &RedoConsumeSources, &UndoConsumeSources, &FreeConsumeSources, kUndoTextBuild, 0, 0);
  surface->Activate();
  RefreshCurrentModel();
}

}  // namespace

void MakeCrossSection() {
  BuildCrossSection();
  // The store is cleared whether or not the build succeeded, so axes set by the script serve one
  // build only.
  ResetXSection();
}

namespace {

ScriptResult ResetXSectionWord(ScriptCall&) {
  ResetXSection();
  return {};
}

ScriptResult GetXSecAxisWord(ScriptCall& call) {
  double direction[3], point[3];
  const int32_t axis = call.Long(0);
  const int32_t found = GetXSecAxis(axis, direction, point);
  if (found == 0) return ScriptLong(0);
  // An output argument with address 0 is skipped, so a script can ask for part of the answer. For
  // axis 1 the local point was never filled, which is why the next line tests the axis first.
  if (call.Address(1) != 0 && !call.SetReals(1, direction, 3)) return ScriptLong(0);
  if (axis > 1 && call.Address(2) != 0 && !call.SetReals(2, point, 3)) return ScriptLong(0);
  return ScriptLong(1);
}

ScriptResult SetXSecAxisWord(ScriptCall& call) {
  const int32_t axis = call.Long(0);
  double direction[3] = {0, 0, 0}, point[3] = {0, 0, 0};
  // The axis is checked before the coordinates are read, because it decides whether a point
  // argument is needed.
  if (axis < 1 || axis > 3) {
    pBeeper(10);
    return {};
  }
  if (!call.GetCoordinates(1, direction, 3)) return {};
  if (axis > 1 && !call.GetCoordinates(2, point, 3)) return {};
  SetXSecAxis(axis, direction, point);
  return {};
}

ScriptResult MakeCrossSectionWord(ScriptCall&) {
  MakeCrossSection();
  return {};
}

const ScriptNativeBinding kCrossSectionWords[] = {
    {"ResetXSection", ResetXSectionWord},
    {"GetXSecAxis", GetXSecAxisWord},
    {"SetXSecAxis", SetXSecAxisWord},
    {"MakeCrossSection", MakeCrossSectionWord},
};

}  // namespace

// Binding and unbinding use the same table, so a word added there is covered by both.
void InstallCrossSectionWords() {
  BindScriptNatives(kCrossSectionWords, static_cast<int32_t>(std::size(kCrossSectionWords)));
}
void RemoveCrossSectionWords() {
  UnbindScriptNatives(kCrossSectionWords, static_cast<int32_t>(std::size(kCrossSectionWords)));
}
