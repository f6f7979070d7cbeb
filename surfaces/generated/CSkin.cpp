/*
 * Lofts a patch surface through an ordered list of profile curves and keeps grid, facet mesh and
 * caps in step with them. An edited profile or a flipped option only sets kPatchSurfRefacet;
 * RefacetEditedPart then leads to Rebuild, which lofts a new control grid and tessellates it. The
 * end caps are cut from the facet mesh at drawing time and dropped whenever that mesh moves or is
 * replaced. The profiles are also tree children, so after a read ResolveRefs has to refill the
 * list from them before a loft can find any curves.
 */
#include "surfaces/generated/CSkin.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Journal.h"
#include "core/LinkStream.h"
#include "core/ObjectHelpers.h"
#include "curves/CCurve.h"
#include "curves/CurveData.h"
#include "model/objects/CGLink.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/generated/CSweep.h"
#include "surfaces/generated/LoftGrid.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

DDNode* CSkin::classDictEntry = nullptr;
int32_t CSkin::dictFieldCount = -1;

namespace {

constexpr int32_t kAttrKind = 15;
constexpr int32_t kModelErrBadOwner = 6;
constexpr int32_t kRoleTrim = 0x800;
constexpr int32_t kErrNoPoints = 54;
constexpr int32_t kErrNoDeform = 70;
constexpr int32_t kOptionMerge = 1;
constexpr int32_t kOptionLinear = 2;

// Gives 0 or 1. No host, no callback and a call that reports 0 all count as off.
int32_t Preference(const char* name) {
  const ModelHostOps* host = GetModelHostOps();
  int32_t value = 0;
  if (host == nullptr || host->preferenceInt == nullptr || host->preferenceInt(name, &value) == 0) return 0;
  return value != 0 ? 1 : 0;
}

// Compares addresses only and does not read the node, so it can be asked about a pointer whose
// object may already be gone.
bool IsChild(const TNode* parent, const TNode* node) {
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next)
    if (c == node) return true;
  return false;
}

// Serves as both undo and redo, since flipping an option twice restores it. The data word is the
// option number.
void ReplayOption(CObject* target, uint32_t* data, int32_t*) {
  if (CSkin* skin = AsSkin(target)) skin->ToggleOption(static_cast<int32_t>(*data));
}

}  // namespace

CSkin* AsSkin(CObject* object) {
  return object != nullptr && object->GetTag() == kTagSkin ? static_cast<CSkin*>(object) : nullptr;
}

// The profile list is left empty on purpose: its pointers name children of the source, not of the
// copy.
CSkin::CSkin(const CSkin& source)
    : CPatchSurf(source),
      profileCount(source.profileCount),
      linear(source.linear),
      orient(source.orient),
      merge(source.merge) {}

// The count is only the expected number of profiles, with negative values taken as 0; the curves
// themselves come later through AddProfile. ResolveRefs compares this number with the curves it
// finds.
void CSkin::InitSkin(TNode* parent, int32_t count) {
  InitPatchSurf(parent, 0);
  profileCount = std::max(count, 0);
  profiles.clear();
  profiles.reserve(static_cast<size_t>(profileCount));
  linear = Preference("LinearSkin");
  merge = Preference("SkinPMerge");
  orient = Preference("SkinOrient");
}

int32_t CSkin::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CSkin::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// Marks and lists the curve, but neither links it into the tree nor raises profileCount. The order
// of calls is the order of the loft.
void CSkin::AddProfile(CCurve* curve) {
  curve->linkFlags |= kLinkFixed | kLinkInternal;
  curve->curveOwner = this;
  curve->ownerRole = kRoleSkinProfile;
  profiles.push_back(curve);
}

void CSkin::Delete() {
  // A tree deletion has deleted the children first: only profiles still held here
  // go with the skin.
  if ((surfaceFlags & kSurfProfileReleased) == 0)
    for (CCurve* c : profiles)
      if (c != nullptr && IsChild(this, c)) {
        // The marks and the back pointer go first, so the curve no longer refers to this skin
        // while it is detached and deleted.
        c->linkFlags &= ~(kLinkFixed | kLinkInternal);
        c->curveOwner = nullptr;
        c->Detach(nullptr, nullptr);
        c->Delete();
      }
  profiles.clear();
  ReleaseCaps();
  CPatchSurf::Delete();
}

CObject* CSkin::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CSkin* copy = CloneSurfaceAs(*this);
  if (copy == nullptr) return nullptr;
  // A clone must not list the source's curves, or its deletion and lofts would work on another
  // object's children.
  copy->profiles.clear();
  return CopyGeometryInto(copy) ? copy : nullptr;
}

int32_t CSkin::Write(int32_t mode) {
  if (CPatchSurf::Write(mode) != 0) return 1;
  // Read depends on this order. The count stands first because older streams hold it without the
  // three options.
  const int32_t values[4] = {profileCount, linear, merge, orient};
  return WriteLongs(values, 4) != 0 ? 1 : 0;
}

int32_t CSkin::Read(int32_t mode) {
  if (CPatchSurf::Read(mode) != 0) return 1;
  int32_t count = 0;
  if (ReadLongs(&count, 1) != 0) return 1;
  // The upper limit 32767 is the largest count GetAttribute can return in its 16-bit result. The
  // test comes before the store, so a bad stream leaves the old count in place.
  if (count < 0 || count > 0x7fff) {
    ErrRecord record;
    record.severity = kSevError;
    record.code = record.subcode = kStreamErrBadData;
    ErrSet(kErrStreamIO, &record);
    return 1;
  }
  profileCount = count;
  profiles.clear();
  // With an older stream the options keep the values they had before the read.
  if (GetCurrentStreamVersion() < kSkinOptionsFrom) return 0;
  int32_t options[3];
  if (ReadLongs(options, 3) != 0) return 1;
  linear = options[0] != 0 ? 1 : 0;
  merge = options[1] != 0 ? 1 : 0;
  orient = options[2] != 0 ? 1 : 0;
  return 0;
}

// Fills the list in child order, which thereby becomes the loft order. A curve of a foreign role
// is reported and passed over, while trim curves are passed over silently.
void CSkin::ResolveRefs() {
  CPatchSurf::ResolveRefs();
  profiles.clear();
  if (profileCount < 1) return;
  int32_t found = 0;
  for (TNode* node = firstChild; IsNodeLink(node); node = node->next) {
    auto* curve = dynamic_cast<CCurve*>(node);
    if (curve == nullptr) continue;
    if (!OwnsChildCurve(curve)) continue;
    if (curve->ownerRole == kRoleTrim) continue;
    if (curve->ownerRole != kRoleSkinProfile) {
      PostModelError(kModelErrBadOwner);
      continue;
    }
    ++found;
    // The list holds the recorded count; further curves stay unlisted.
    if (static_cast<int32_t>(profiles.size()) < profileCount) AddProfile(curve);
    curve->curveOwnerRef = 0;
  }
  // With a recorded count of 3 and two curves found, the error is posted and the count drops to 2.
  // With a count of 2 and three curves, the error is posted too, but the list already holds 2 and
  // the count stays.
  if (found != profileCount) {
    PostModelError(kModelErrBadOwner);
    profileCount = static_cast<int32_t>(profiles.size());
  }
}

// Turns each curve's change mark into one refacet request on the surface. The base call comes last
// so that it already sees the request.
void CSkin::UpdateBounds() {
  for (CCurve* c : profiles)
    if (c != nullptr && (c->curveFlags & kCurveShapeChanged) != 0) {
      c->curveFlags &= ~kCurveShapeChanged;
      surfaceFlags |= kPatchSurfRefacet;
    }
  CPatchSurf::UpdateBounds();
}

// A new loft is needed when a profile or option changed, or when no grid exists yet; other edits
// are left to the base class.
void CSkin::RefacetEditedPart() {
  if ((surfaceFlags & kPatchSurfRefacet) != 0 || controlGrid == 0)
    Rebuild();
  else
    CPatchSurf::RefacetEditedPart();
}

void CSkin::ApplyDeformation() { PostSurfaceError(kErrNoDeform); }
void CSkin::ReverseDirection() { pBeeper(10); }

// Control points come from the profiles, so a single one cannot be added. The index is set to -1
// for callers that look only there.
int32_t CSkin::InsertControlPoint(double, double, int32_t* index) {
  PostSurfaceError(kErrNoPoints);
  if (index != nullptr) *index = -1;
  return 0;
}

int32_t CSkin::RemoveControlPoint(int32_t) {
  PostSurfaceError(kErrNoPoints);
  return 0;
}

// The profile count is written as 16 bits but the two options as 32, so the caller's buffer must
// fit the key.
int32_t CSkin::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key != nullptr && key[0] == kAttrKind && out != nullptr) {
    switch (key[1]) {
      case kSkinAttrProfileCount:
        *static_cast<int16_t*>(out) = static_cast<int16_t>(profileCount);
        return 1;
      case kSkinAttrMerge:
        *static_cast<int32_t*>(out) = merge;
        return 1;
      case kSkinAttrLinear:
        *static_cast<int32_t*>(out) = linear;
        return 1;
      default:
        break;
    }
  }
  return CPatchSurf::GetAttribute(key, out, qualifier);
}

// Records no undo step itself, because the undo replay also runs through here. An unknown option
// number returns before anything is marked as changed.
void CSkin::ToggleOption(int32_t which) {
  if (which == kOptionMerge)
    merge = merge != 0 ? 0 : 1;
  else if (which == kOptionLinear)
    linear = linear != 0 ? 0 : 1;
  else
    return;
  surfaceFlags |= kPatchSurfRefacet;
  objFlags |= kObjChangedAndDirty;
}

int32_t CSkin::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key != nullptr && key[0] == kAttrKind && value != nullptr) {
    // The count follows the curves, so a new value is accepted but ignored.
    if (key[1] == kSkinAttrProfileCount) return 1;
    if (key[1] == kSkinAttrMerge || key[1] == kSkinAttrLinear) {
      const int32_t want = *static_cast<const int32_t*>(value) != 0 ? 1 : 0;
      const int32_t which = key[1] == kSkinAttrMerge ? kOptionMerge : kOptionLinear;
      // An unchanged value must stop here: the undo step is a flip, so recording one for no change
      // would alter the option on undo. Values are first reduced to 0 or 1, so 5 equals a stored
      // 1.
      if (want == (which == kOptionMerge ? merge : linear)) return 1;
      EnterPropUpdate();
      ToggleOption(which);
      RecordUndoStep(CurrentJournal(), this, static_cast<uint32_t>(which), &ReplayOption, &ReplayOption, nullptr,
                     kUndoTextSkinOption, 0, 0);
      return 1;
    }
  }
  return CPatchSurf::SetAttribute(key, value, qualifier);
}

void CSkin::SetUniformKnots() {
  CPatchSurf::SetUniformKnots();
  if (ErrAnyPending() || controlGrid == 0) return;
  void* g = MemHandleDref(controlGrid);
  const MemHandle knots = RecordGet<uint32_t>(g, kPatchOffKnots);
  const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
  const int32_t du = RecordGet<int16_t>(g, kPatchOffUStep), dv = RecordGet<int16_t>(g, kPatchOffVStep);
  const int32_t values = RecordGet<int16_t>(g, kPatchOffValues);
  // Only grids of plain three-value points with a whole number of patches each way go on; others
  // keep the even knots of the base class.
  if (knots == 0 || du < 1 || dv < 1 || values != 3 || (rows - 1) % du != 0 || (columns - 1) % dv != 0) return;
  // The table holds across + 1 knots for the rows, then along + 1 for the columns. With 10 rows,
  // 13 columns and steps of 3 there are 3 by 4 patches: 4 + 5 knots, 72 bytes, and the profile
  // knots start at entry 4.
  const int32_t across = (rows - 1) / du, along = (columns - 1) / dv;
  if (MemHandleSize(knots) < static_cast<int64_t>(across + along + 2) * 8) return;
  // The first row of control points (the first profile) as curve data.
  const MemHandle row = MemNewHandle(CurveDataSize(columns, 3));
  if (row == 0) {
    PostSurfaceError(kSurfErrMemory);
    return;
  }
  {
    const CurveData rec(MemHandleLock(row));
    rec.SetDegree(dv);
    rec.SetCount(columns);
    rec.SetDimension(3);
    for (int32_t c = 0; c < columns; ++c)
      std::memcpy(rec.Point(c), static_cast<const uint8_t*>(g) + PatchPointOffset(g, 0, c), 3 * sizeof(double));
    auto* table = static_cast<double*>(MemHandleDref(knots));
    ComputeJointParams(rec, rec.Points(), along, table + across + 1);
    MemHandleUnlock(row);
  }
  MemHandleRelease(row);
}

void CSkin::ReleaseCaps() {
  ReleaseMeshField(&startCap);
  ReleaseMeshField(&endCap);
}

void CSkin::TransformGeometry(const double* matrix) {
  // The caps lie where the meshes were: they are made again from the moved meshes.
  ReleaseCaps();
  CPatchSurf::TransformGeometry(matrix);
}

// Caps are made only once both fields are 0, so later draws reuse them until ReleaseCaps runs.
void CSkin::DrawGeometry() {
  CPatchSurf::DrawGeometry();
  if ((surfaceFlags & kPatchSurfCaps) == 0 || facetMesh == 0 || ErrAnyPending()) return;
  // The ends are the first and last rows of the facet mesh: the first and last profile.
  if (startCap == 0 && endCap == 0) {
    startCap = MakeMeshEndCap(facetMesh, nullptr, 0, 0);
    endCap = MakeMeshEndCap(facetMesh, nullptr, 0, -1);
  }
  for (MemHandle cap : {startCap, endCap})
    if (cap != 0) Rdr(&RenderServices::drawFacets, cap);
}

void CSkin::Rebuild() {
  SetTexCoordsStale(1);
  ReleaseCaps();
  double toLocal[16];
  GetWorldToLocalMatrix(toLocal);
  std::vector<MemHandle> data;
  for (CCurve* c : profiles) {
    if (c == nullptr) continue;
    const MemHandle h = c->ToBezierData();
    if (h == 0) {
      // A profile that yields no data without raising an error is left out and the loft uses the
      // rest. A pending error ends the loop and prevents the loft below.
      if (ErrAnyPending()) break;
      continue;
    }
    const CurveDataLock lock(h);
    TransformCurveData(*lock, toLocal);
    data.push_back(h);
  }
  // The old grid and mesh go even when no new loft follows, so a failed rebuild leaves both at 0
  // rather than showing a stale shape.
  if (controlGrid != 0) FreePatchGrid(controlGrid);
  controlGrid = 0;
  if (facetMesh != 0 && MemHandleValid(facetMesh)) MemHandleRelease(facetMesh);
  facetMesh = 0;
  if (!ErrAnyPending() && !data.empty())
    controlGrid = LoftPatches(data.data(), static_cast<int32_t>(data.size()), linear != 0, merge != 0, orient != 0,
                              IsClosedLoft());
  for (MemHandle h : data) ReleaseCurveData(h);
  if (controlGrid != 0) {
    SetUniformKnots();
    void* g = MemHandleLock(controlGrid);
    GridControlBounds(g, bounds);
    std::memcpy(static_cast<uint8_t*>(g) + kPatchOffBounds, bounds, sizeof bounds);
    MemHandle lists = 0;
    // One positive subdivision count is enough to choose the fixed tessellation; with both at 0
    // the object's relative tolerance decides.
    if (facet[0].subdivU > 0 || facet[0].subdivV > 0)
      facetMesh = TessellateFixed(g, static_cast<int16_t>(facet[0].subdivU), static_cast<int16_t>(facet[0].subdivV),
                                  &lists, facetOptions);
    else
      facetMesh = TessellateAdaptive(g, ObjectRelativeTolerance(facetTolerance[0], this), &lists, facetOptions);
    // The grid record holds the handle of its tessellation lists, so the previous lists are
    // released before the new handle overwrites it.
    const MemHandle old = RecordGet<uint32_t>(g, kPatchOffTessLists);
    if (old != 0 && MemHandleValid(old)) MemHandleRelease(old);
    RecordPut<uint32_t>(g, kPatchOffTessLists, lists);
    MemHandleUnlock(controlGrid);
    if (facetMesh != 0) {
      void* m = MemHandleDref(facetMesh);
      RecordPut<int32_t>(m, kMeshOffOptions, facetOptions);
      std::memcpy(static_cast<uint8_t*>(m) + kMeshOffBounds, bounds, sizeof bounds);
    }
  }
  // The request is cleared even if the loft failed; RefacetEditedPart still returns here then,
  // because controlGrid is 0.
  surfaceFlags &= ~(kPatchSurfRefacet | kPatchSurfEdited);
  objFlags |= kObjChangedAndDirty | kObjBoundsDirty;
  if (ErrAnyPending()) ReleaseTessPools();
}
