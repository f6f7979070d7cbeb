// Patch boundaries put in through a picked point of a patch surface and taken out
// through a joint, with the knots and the trims' parameters that follow them.
#include <algorithm>
#include <iterator>
#include <cstring>
#include <vector>

#include "curves/BezierEval.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelServices.h"
#include "model/services/SurfacePointOps.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/ObjectRegistry.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/patches/PatchPointWords.h"
#include "surfaces/patches/PatchBoundaries.h"
#include "script/Registration.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimCurve.h"

namespace {

// A hit this close to a patch boundary, in pixels, lands on it.
constexpr int32_t kBoundarySnapPixels = 8;

// Plain numbers copied from the record, so they stay usable after the grid's block has moved, but
// they describe the old shape once a boundary has gone in or out. The degrees are raised to at
// least 1 because they are used as divisors.
struct BoundaryGrid {
  int32_t rows = 0, columns = 0, degU = 1, degV = 1, patchesU = 0, patchesV = 0;
  explicit BoundaryGrid(const void* g)
      : rows(RecordGet<int16_t>(g, kPatchOffRows)),
        columns(RecordGet<int16_t>(g, kPatchOffColumns)),
        degU(std::max<int32_t>(1, RecordGet<int16_t>(g, kPatchOffUStep))),
        degV(std::max<int32_t>(1, RecordGet<int16_t>(g, kPatchOffVStep))),
        patchesU(PatchCountU(g)),
        patchesV(PatchCountV(g)) {}
};

// The patch of a whole-surface parameter and the local parameter in it.
int32_t PatchOf(double* t, int32_t count, int32_t degree) {
  // t is replaced by the local parameter, so callers pass a copy when they still need the
  // whole-surface value.
  int32_t patch = 0;
  CurveParamToSegment(t, count, degree, &patch);
  return patch;
}

// A parameter of n patches after a boundary goes in at local t0 of patch k (n + 1
// patches then).
double RemapParam(double p, int32_t count, int32_t degree, int32_t n, int32_t k, double t0) {
  double t = p;
  // With two patches and a split at t0 = 0.5 of patch 0, p = 0.125 has local 0.25 and becomes (0 +
  // 0.25 / 0.5) / 3 = 1/6. The split itself, p = 0.25, becomes 1/3, and p = 0.75 in patch 1
  // becomes 2.5 / 3. Dividing by t0 and 1 - t0 needs t0 strictly between 0 and 1.
  const int32_t a = PatchOf(&t, count, degree);
  const double after = n + 1.0;
  if (a < k) return (a + t) / after;
  if (a > k) return (a + 1 + t) / after;
  if (FpCmp(t0, t) <= 0) return (a + 1 + (t - t0) / (1.0 - t0)) / after;
  return (a + t / t0) / after;
}

// False at either end of a patch, within the FpSign and FpCmp tolerance: a boundary already runs
// there and nothing has to be split.
bool Inside(double local) { return FpSign(local) != 0 && FpCmp(local, 1.0) != 0; }

void ReleaseTessLists(void* g) {
  const MemHandle lists = RecordGet<uint32_t>(g, kPatchOffTessLists);
  if (lists != 0) MemHandleRelease(lists);
  // The field is cleared so that the released handle is not used or released a second time.
  RecordPut<uint32_t>(g, kPatchOffTessLists, 0);
}

// Replaces the grid's knot table; an empty list frees it (even knots).
bool PutKnots(MemHandle grid, const std::vector<double>& knots) {
  MemHandle block = 0;
  if (!knots.empty()) {
    // The new block is allocated before the old one is released, so when memory runs out the grid
    // keeps its present table.
    block = MemNewHandle(static_cast<int32_t>(knots.size() * sizeof(double)));
    if (block == 0) {
      PostSurfaceError(kSurfErrMemory);
      return false;
    }
    std::memcpy(MemHandleDref(block), knots.data(), knots.size() * sizeof(double));
  }
  void* g = MemHandleDref(grid);
  if (const MemHandle old = RecordGet<uint32_t>(g, kPatchOffKnots); old != 0) MemHandleRelease(old);
  RecordPut<uint32_t>(g, kPatchOffKnots, block);
  return true;
}

std::vector<double> ReadKnots(const void* g, const BoundaryGrid& s) {
  const MemHandle block = RecordGet<uint32_t>(g, kPatchOffKnots);
  if (block == 0) return {};
  const auto* k = static_cast<const double*>(MemHandleDref(block));
  // One block holds patchesU + 1 knots for u followed by patchesV + 1 for v. The shape passed in
  // must therefore be the one the table was made for.
  return std::vector<double>(k, k + s.patchesU + 1 + s.patchesV + 1);
}

int32_t gSurfPtEditMode = 1;

// SetSurfSnapMode(i): 1 to 3, anything else leaves the mode.
ScriptResult SetSurfSnapModeWord(ScriptCall& call) {
  const int32_t mode = call.Long(0);
  if (mode >= 1 && mode <= 3) SetSurfSnapMode(mode);
  return {};
}
ScriptResult GetSurfSnapModeWord(ScriptCall&) { return ScriptLong(GetSurfSnapMode()); }
ScriptResult GetSurfPtEditModeWord(ScriptCall&) { return ScriptLong(GetSurfPtEditMode()); }
// SetSurfPtEditMode(i): answers its argument.
ScriptResult SetSurfPtEditModeWord(ScriptCall& call) {
  // The setter replaces a value outside 0 to 2 by 1, so an argument of 7 stores 1 while the script
  // gets 7 back.
  SetSurfPtEditMode(call.Long(0));
  return ScriptLong(call.Long(0));
}

const ScriptNativeBinding kPatchPointWords[] = {
    {"GetSurfSnapMode", GetSurfSnapModeWord},
    {"SetSurfSnapMode", SetSurfSnapModeWord},
    {"GetSurfPtEditMode", GetSurfPtEditModeWord},
    {"SetSurfPtEditMode", SetSurfPtEditModeWord},
};

int32_t InsertSurfacePointOp(CGObj* o, int32_t index, double u, double v, const double* point, int32_t* out) {
  auto* s = dynamic_cast<CSurface*>(o);
  // The result is preset to -1, so an object that is no surface reports no new point.
  if (out != nullptr) *out = -1;
  return s != nullptr ? s->InsertControlPoint(index, u, v, point, out) : 0;
}
int32_t RemoveSurfacePointOp(CGObj* o, int32_t index) {
  auto* s = dynamic_cast<CSurface*>(o);
  return s != nullptr ? s->RemoveControlPoint(index) : 0;
}
int32_t PatchCountOp(CGObj* o) {
  auto* s = dynamic_cast<CPatchSurf*>(o);
  // The tag is tested as well as the class, so an object of a derived class with another tag also
  // answers -1.
  return s != nullptr && s->GetTag() == kTagPatchSurf ? s->CountBezierPatches() : -1;
}
const SurfacePointOps kSurfacePointOps{&InsertSurfacePointOp, &RemoveSurfacePointOp, &PatchCountOp};
const SurfacePointOps* gPreviousPointOps = nullptr;

}  // namespace

int32_t GetSurfPtEditMode() { return gSurfPtEditMode; }
void SetSurfPtEditMode(int32_t mode) { gSurfPtEditMode = mode < 0 || mode > 2 ? 1 : mode; }

void InstallPatchPointWords() {
  gSurfPtEditMode = 1;
  BindScriptNatives(kPatchPointWords, static_cast<int32_t>(std::size(kPatchPointWords)));
  // The table that was active before is kept so that RemovePatchPointWords can put it back.
  gPreviousPointOps = SetSurfacePointOps(&kSurfacePointOps);
}

void RemovePatchPointWords() {
  UnbindScriptNatives(kPatchPointWords, static_cast<int32_t>(std::size(kPatchPointWords)));
  // The earlier table is restored only while this one is still active; one installed later by
  // other code stays in place.
  if (GetSurfacePointOps() == &kSurfacePointOps) SetSurfacePointOps(gPreviousPointOps);
  gPreviousPointOps = nullptr;
}

// Moves the trim points of one part to the parameters they have after the split. Bit 1 of split
// stands for u and bit 2 for v. It reads the grid's shape itself, so it must run before the
// boundary goes in, and u and v must be the same values the split is made with.
void CPatchSurf::RemapTrimsForInsert(double u, double v, int32_t split, int32_t part) {
  const MemHandle grid = PartGrid(part);
  if (trims.empty() || grid == 0 || (split & 3) == 0) return;
  const BoundaryGrid s(MemHandleDref(grid));
  double t0u = u, t0v = v;
  const int32_t ku = PatchOf(&t0u, s.rows, s.degU), kv = PatchOf(&t0v, s.columns, s.degV);
  auto remap = [&](double* uv) {
    if ((split & 1) != 0) uv[0] = RemapParam(uv[0], s.rows, s.degU, s.patchesU, ku, t0u);
    if ((split & 2) != 0) uv[1] = RemapParam(uv[1], s.columns, s.degV, s.patchesV, kv, t0v);
  };
  for (ObjectId id : trims) {
    // Ids that no longer name an object are skipped, as are trims on other parts, whose parameters
    // do not change.
    auto* trim = ValidObjectId(id) ? dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(id))) : nullptr;
    if (trim == nullptr || trim->PatchPart() != part) continue;
    // A chain holds its points span by span, so it is handled before the plain trim's uvStore is
    // looked at.
    if (auto* chain = dynamic_cast<CTrimChain*>(trim)) {
      for (int32_t sp = 0; sp < chain->SpanCount(); ++sp)
        for (int32_t i = 0; i < chain->Spans()[sp].count; ++i) remap(chain->SpanUV(sp, i));
      continue;
    }
    if (trim->uvStore == 0) continue;
    for (int32_t i = 0; i < trim->pointCount; ++i) remap(trim->UV(i));
  }
}

// Splits the patch under the hit in u, v or both, then selects the corner at that place. Order
// matters: trims and knots are worked out from the old shape, then the grid is changed, then the
// point index is formed from the new shape. Returns 0 when refused and 1 otherwise, also when the
// hit lay on an existing corner and nothing was split.
int32_t CPatchSurf::InsertControlPoint(int32_t hitIndex, double u, double v, const double* world, int32_t* index) {
  if (GetTag() != kTagPatchSurf) return InsertControlPoint(u, v, index);
  if (index != nullptr) *index = -1;
  if (ErrAnyPending() || hitIndex < 0 || world == nullptr) return 0;
  const int32_t part = (hitIndex >> 16) & 0xffff;
  const MemHandle grid = PartGrid(part);
  // Written as a negation so that parameters that are not numbers are refused too.
  if (grid == 0 || !(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)) return 0;
  const BoundaryGrid before(MemHandleDref(grid));
  // A hit near a boundary lands on it (one direction at most), judged on the screen
  // on the part's own grid.
  double local[3];
  int16_t hitPixel[2];
  if (WorldToLocal(world, local) != 0 && LocalToScreen(local, hitPixel) != 0) {
    auto nearBoundary = [&](double t, int32_t count, int32_t degree, int32_t patches) {
      double l = t;
      const int32_t k = PatchOf(&l, count, degree);
      // Gives the nearer boundary of the hit's own patch. With 4 patches, t = 0.3 is patch 1 at
      // local 0.2 and gives 1/4; t = 0.45 is local 0.8 and gives 2/4.
      return (k + (l > 0.5 ? 1 : 0)) / static_cast<double>(patches);
    };
    auto lands = [&](double su, double sv) {
      double p[3];
      int16_t q[2];
      GridPointAt(MemHandleDref(grid), su, sv, p);
      return LocalToScreen(p, q) != 0 && ScreenPointDist(q, hitPixel) <= kBoundarySnapPixels;
    };
    const double su = nearBoundary(u, before.rows, before.degU, before.patchesU);
    const double sv = nearBoundary(v, before.columns, before.degV, before.patchesV);
    // u is tried first and v only if u did not land, so one hit can be moved in one direction at
    // most.
    if (lands(su, v))
      u = su;
    else if (lands(u, sv))
      v = sv;
  }
  double lu = u, lv = v;
  // Taken after the snap, so a snapped direction has a local value of 0 or 1 and is not split.
  const int32_t pu = PatchOf(&lu, before.rows, before.degU), pv = PatchOf(&lv, before.columns, before.degV);
  const bool splitU = Inside(lu), splitV = Inside(lv);
  ReleaseTessLists(MemHandleDref(grid));
  RemapTrimsForInsert(u, v, (splitU ? 1 : 0) | (splitV ? 2 : 0), part);
  // Knots: the new boundary's knot between its patch's two.
  std::vector<double> knots = ReadKnots(MemHandleDref(grid), before);
  if (!knots.empty()) {
    const int32_t vFirst = before.patchesU + 1;
    // The v knot goes in first: a u knot put in earlier would push the v section along and make
    // vFirst wrong. With u knots 0, 1 and v knots 0, 0.5, 1, splitting v patch 1 at 0.5 puts 0.75
    // at index 4.
    if (splitV) {
      const double k0 = knots[vFirst + pv], k1 = knots[vFirst + pv + 1];
      knots.insert(knots.begin() + vFirst + pv + 1, k0 + (k1 - k0) * lv);
    }
    if (splitU) knots.insert(knots.begin() + pu + 1, knots[pu] + (knots[pu + 1] - knots[pu]) * lu);
  }
  if (splitV && InsertPatchBoundaryV(grid, pv, lv) != 0) return 0;
  // The v split changed only the columns, so pu and lu still hold for the rows.
  if (splitU && InsertPatchBoundaryU(grid, pu, lu) != 0) return 0;
  if ((splitU || splitV) && !knots.empty() && !PutKnots(grid, knots)) return 0;
  SetObjOpen(1);
  const BoundaryGrid after(MemHandleDref(grid));
  // The corner to select is the far boundary of the patch if it was split, where the new boundary
  // now is, or if the hit lies at local 1; otherwise it is the near one.
  const int32_t bu = pu + (splitU || FpCmp(lu, 1.0) == 0 ? 1 : 0);
  const int32_t bv = pv + (splitV || FpCmp(lv, 1.0) == 0 ? 1 : 0);
  // The part sits in the upper 16 bits and row * columns + column in the lower. With degree 3, 7
  // columns and bu = bv = 1, the point is 3 * 7 + 3 = 24.
  const int32_t editPoint = (part << 16) | (after.degU * after.columns * bu + after.degV * bv);
  picked[0] = kPatchPointKind;
  picked[1] = editPoint;
  if (CGSelect* selection = ModelSelection(GetCurrentModel()))
    selection->SelectPart(this, kPatchPointKind, editPoint, 0);
  // The caller gets an index only for a boundary that was really added; a hit on an existing
  // corner leaves -1.
  if ((splitU || splitV) && index != nullptr) *index = editPoint;
  // The grid changed shape: every facet of the part is cut again.
  surfaceFlags |= kPatchSurfRefacet;
  surfaceFlags &= ~kPatchSurfEdited;
  editedPoint = -1;
  UpdatePatchGridBounds(MemHandleDref(grid));
  NoteChanged();
  return 1;
}

// Takes out the inner boundaries through the given point, both of them at an inner corner. A point
// on the outer edge in both directions removes nothing, yet the call still returns 1.
int32_t CPatchSurf::RemoveControlPoint(int32_t index) {
  if (index < 0 || ErrAnyPending()) return 0;
  const int32_t part = (index >> 16) & 0xffff;
  const MemHandle grid = PartGrid(part);
  if (grid == 0) return 0;
  const BoundaryGrid s(MemHandleDref(grid));
  const int32_t point = index & 0xffff;
  if (point >= s.rows * s.columns) return 0;
  // Row and column are rounded down to a boundary. In a cubic grid of 7 columns, point 24 is row
  // 3, column 3, and gives boundary 1 in both directions.
  const int32_t bu = point / s.columns / s.degU, bv = point % s.columns / s.degV;
  const bool innerU = bu > 0 && bu < s.patchesU, innerV = bv > 0 && bv < s.patchesV;
  std::vector<double> knots = ReadKnots(MemHandleDref(grid), s);
  if (!knots.empty()) {
    // Erasing the v knot first keeps its offset valid. With two patches each way, v boundary 1 is
    // at 2 + 1 + 1 = 4, behind three u knots and the first v knot.
    if (innerV) knots.erase(knots.begin() + s.patchesU + 1 + bv);
    if (innerU) knots.erase(knots.begin() + bu);
  }
  if (innerV && RemovePatchBoundaryV(grid, bv) != 0) return 0;
  if (innerU && RemovePatchBoundaryU(grid, bu) != 0) return 0;
  if ((innerU || innerV) && !knots.empty() && !PutKnots(grid, knots)) return 0;
  ReleaseTessLists(MemHandleDref(grid));
  // The current point may no longer exist.
  picked[0] = picked[1] = 0;
  surfaceFlags |= kPatchSurfRefacet;
  surfaceFlags &= ~kPatchSurfEdited;
  // Point numbers depend on the column count, so a remembered one could name another point after
  // the change.
  editedPoint = -1;
  UpdatePatchGridBounds(MemHandleDref(grid));
  NoteChanged();
  return 1;
}
