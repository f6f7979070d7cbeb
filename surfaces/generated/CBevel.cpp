/*
 * Holds the parameters of a bevelled extrusion, streams them, answers attribute keys for them and
 * rebuilds the surface from its curves. Rebuild takes the direction from the ends of the path,
 * turns the profile and each hole into a patch grid in local space, and tessellates each grid into
 * a mesh. The setters change fields only, so new values show in the geometry after the next
 * Rebuild. Reading, writing and unknown attribute keys pass to CPatchSurf and not to CSweep,
 * because the sweep's scales have no part in a bevel.
 */
#include "surfaces/generated/CBevel.h"

#include <cmath>
#include <cstring>

#include "core/LinkStream.h"
#include "curves/CCurve.h"
#include "curves/CurveData.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "surfaces/generated/BevelGrid.h"
#include "surfaces/patches/CBezSurf.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

DDNode* CBevel::classDictEntry = nullptr;
int32_t CBevel::dictFieldCount = -1;

namespace {

constexpr int32_t kAttrKind = 15;

// A handle that is no longer valid is not released, but it is still set to 0, so a second call
// does nothing.
void ReleaseMesh(MemHandle* h) {
  if (*h != 0 && MemHandleValid(*h)) MemHandleRelease(*h);
  *h = 0;
}

void ReleaseGrid(MemHandle* h) {
  if (*h != 0) FreePatchGrid(*h);
  *h = 0;
}

void PostBadData() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

}  // namespace

// The tag must match exactly, so null and an object with another tag both give null.
CBevel* AsBevel(CObject* object) {
  return object != nullptr && object->GetTag() == kTagBevel ? static_cast<CBevel*>(object) : nullptr;
}

CBevel::CBevel(const CBevel& source)
    : CSweep(source),
      inset(source.inset),
      depth(source.depth),
      front(source.front),
      back(source.back),
      hard(source.hard) {}

// The flags are reduced to 0 or 1 here, which lets later code compare and stream them as they are.
// The fields are set before InitSweep runs.
void CBevel::InitBevel(TNode* parent, int32_t holeCount, int32_t frontOn, int32_t backOn, int32_t hardOn,
                       double insetSize, double depthSize) {
  front = frontOn != 0 ? 1 : 0;
  back = backOn != 0 ? 1 : 0;
  hard = hardOn != 0 ? 1 : 0;
  inset = insetSize;
  depth = depthSize;
  InitSweep(parent, holeCount, 0);
}

int32_t CBevel::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CBevel::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// Nothing is copied while an error is pending. A caller must expect null then, and also when the
// copy or its geometry fails.
CObject* CBevel::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CBevel* copy = CloneSurfaceAs(*this);
  if (copy == nullptr) return nullptr;
  return CopyGeometryInto(copy) ? copy : nullptr;
}

// The five bevel fields come first; the sweep's scales are not kept.
int32_t CBevel::Write(int32_t mode) {
  // Three longs (front, back, hard), then two reals (inset, depth), then the patch surface. Read
  // takes them in the same order, so a change here needs the same change there.
  const int32_t flags[3] = {front, back, hard};
  const double sizes[2] = {inset, depth};
  if (WriteLongs(flags, 3) != 0 || WriteReals(sizes, 2) != 0) return 1;
  return CPatchSurf::Write(mode);
}

int32_t CBevel::Read(int32_t mode) {
  int32_t flags[3];
  double sizes[2];
  if (ReadLongs(flags, 3) != 0 || ReadReals(sizes, 2) != 0) return 1;
  // Both sizes are checked before a field is assigned, so an infinity or NaN in the stream leaves
  // the bevel's own fields as they were.
  if (!std::isfinite(sizes[0]) || !std::isfinite(sizes[1])) {
    PostBadData();
    return 1;
  }
  front = flags[0] != 0 ? 1 : 0;
  back = flags[1] != 0 ? 1 : 0;
  hard = flags[2] != 0 ? 1 : 0;
  inset = sizes[0];
  depth = sizes[1];
  // The scales are not in the stream, so they are set to 1.0, which leaves the ends unscaled.
  startScale = endScale = 1.0;
  return CPatchSurf::Read(mode);
}

// The caller's buffer must fit the key: an int32_t for the three flags, a double for inset and
// depth. The result is 1 when a value was written.
int32_t CBevel::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key != nullptr && key[0] == kAttrKind && out != nullptr) {
    switch (key[1]) {
      case kBevelAttrFront:
        *static_cast<int32_t*>(out) = front;
        return 1;
      case kBevelAttrBack:
        *static_cast<int32_t*>(out) = back;
        return 1;
      case kBevelAttrHard:
        *static_cast<int32_t*>(out) = hard;
        return 1;
      case kBevelAttrInset:
        *static_cast<double*>(out) = inset;
        return 1;
      case kBevelAttrDepth:
        *static_cast<double*>(out) = depth;
        return 1;
      // These keys are refused here, so they don't fall through to the base class.
      case kSweepAttrStartScale:
      case kSweepAttrEndScale:
        return 0;
      default:
        break;
    }
  }
  return CPatchSurf::GetAttribute(key, out, qualifier);
}

// The field only: the surface follows at its next rebuild.
int32_t CBevel::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key != nullptr && key[0] == kAttrKind && value != nullptr) {
    switch (key[1]) {
      case kBevelAttrFront:
        front = *static_cast<const int32_t*>(value) != 0 ? 1 : 0;
        return 1;
      case kBevelAttrBack:
        back = *static_cast<const int32_t*>(value) != 0 ? 1 : 0;
        return 1;
      case kBevelAttrHard:
        hard = *static_cast<const int32_t*>(value) != 0 ? 1 : 0;
        return 1;
      case kBevelAttrInset:
      case kBevelAttrDepth: {
        const double v = *static_cast<const double*>(value);
        // An infinity or NaN is refused with 0 and the old value stays.
        if (!std::isfinite(v)) return 0;
        (key[1] == kBevelAttrInset ? inset : depth) = v;
        return 1;
      }
      case kSweepAttrStartScale:
      case kSweepAttrEndScale:
        return 0;
      default:
        break;
    }
  }
  return CPatchSurf::SetAttribute(key, value, qualifier);
}

// Rebuilds the outer grid and one grid per hole from the curves, in the surface's local space.
// Without a profile or a path it returns before touching the existing geometry.
void CBevel::Rebuild() {
  if (profile == nullptr || path == nullptr) return;
  SetTexCoordsStale(1);
  // The bevel makes no caps here, so those left from before are dropped.
  ReleaseMesh(&startCap);
  ReleaseMesh(&endCap);
  double toLocal[16], pw[3], qw[3], p[3], q[3], direction[3];
  GetWorldToLocalMatrix(toLocal);
  // Only the two ends of the path matter. If they lie at (0,0,1) and (0,0,6) in local space, the
  // direction is (0,0,5).
  path->PointAt(0.0, pw);
  path->PointAt(1.0, qw);
  VectXform(3, pw, toLocal, p);
  VectXform(3, qw, toLocal, q);
  VectSub(3, q, p, direction);
  // Makes the grid and mesh of one curve. The old pair is released first, so a failure leaves zero
  // handles and not stale geometry.
  auto build = [&](CCurve* curve, MemHandle* grid, MemHandle* mesh) {
    ReleaseGrid(grid);
    ReleaseMesh(mesh);
    const MemHandle data = curve != nullptr ? curve->ToBezierData() : 0;
    if (data == 0) {
      PostSurfaceError(kSurfErrMemory);
      return;
    }
    {
      // The inner scope ends the lock before the data is handed to MakeBevelPatches.
      const CurveDataLock lock(data);
      TransformCurveData(*lock, toLocal);
    }
    *grid = MakeBevelPatches(data, direction, inset, depth, hard != 0, front != 0, back != 0);
    if (*grid == 0) return;
    void* g = MemHandleLock(*grid);
    MemHandle lists = 0;
    // One subdivision above 0 is enough for a fixed tessellation: U 4 with V 0 takes it, while 0
    // and 0 go by the tolerance.
    if (facet[0].subdivU > 0 || facet[0].subdivV > 0)
      *mesh = TessellateFixed(g, static_cast<int16_t>(facet[0].subdivU), static_cast<int16_t>(facet[0].subdivV),
                              &lists, facetOptions);
    else
      *mesh = TessellateAdaptive(g, facetTolerance[0], &lists, facetOptions);
    // The grid's earlier tessellation lists are released before the new handle overwrites the only
    // reference used here.
    const MemHandle old = RecordGet<uint32_t>(g, kPatchOffTessLists);
    if (old != 0 && MemHandleValid(old)) MemHandleRelease(old);
    RecordPut<uint32_t>(g, kPatchOffTessLists, lists);
    MemHandleUnlock(*grid);
    if (*mesh != 0) RecordPut<int32_t>(MemHandleDref(*mesh), kMeshOffOptions, facetOptions);
  };
  build(profile, &controlGrid, &facetMesh);
  // Parts and holes share their index. The loop stops at the first error, so the holes after it
  // are not built.
  parts.resize(holes.size());
  for (size_t i = 0; i < holes.size() && !ErrAnyPending(); ++i) build(holes[i], &parts[i].grid, &parts[i].mesh);
  if (controlGrid != 0) {
    void* g = MemHandleDref(controlGrid);
    // The bounds come from the outer grid alone and are copied to the grid and to each part's
    // mesh.
    GridControlBounds(g, bounds);
    std::memcpy(static_cast<uint8_t*>(g) + kPatchOffBounds, bounds, sizeof bounds);
    for (int32_t i = 0; i < PartCount(); ++i)
      if (const MemHandle m = PartMesh(i))
        std::memcpy(static_cast<uint8_t*>(MemHandleDref(m)) + kMeshOffBounds, bounds, sizeof bounds);
  }
  surfaceFlags &= ~(kPatchSurfRefacet | kPatchSurfEdited);
  objFlags |= kObjBoundsDirty;
  if (ErrAnyPending()) ReleaseTessPools();
}
