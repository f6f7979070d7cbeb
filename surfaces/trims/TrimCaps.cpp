/*
 * Closes the open ends of patch surfaces with flat patch surfaces cut to shape by trim curves. The
 * script word gathers the selected patch surfaces and hands them to MakeTrimCaps, which for each
 * end checks that the end rows are closed, collects their outline from the facet meshes and has
 * BuildTrimCap lay a rectangular patch over it with one switched-on trim a contour. The surface's
 * own drawn caps are then dropped and the new ones recorded in one undo block. Two cap grid sizes
 * are also kept here for scripts, cached in file variables and written through to the preferences.
 */
#include "surfaces/trims/TrimCaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/BlockUndo.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/GeometryHelpers.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelServices.h"
#include "model/words/WordArguments.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/generated/CSkin.h"
#include "surfaces/generated/CSweep.h"
#include "surfaces/facets/HoleBridging.h"
#include "surfaces/SurfaceHelpers.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimApply.h"
#include "surfaces/trims/TrimCurve.h"
#include "surfaces/trims/TrimmedMeshes.h"

namespace {

// Undo text of capping.
constexpr int16_t kUndoTextTrimCaps = 630;
// The cap's object flag, and every move, rotate and range lock.
constexpr int32_t kCapObjFlag = 0x2;
constexpr int32_t kCapAllLocks = 127;
// Display bits the surface's own caps used.
constexpr int32_t kCapDisplayBits = 0x30000;
// The texture mapping a cap takes.
constexpr int32_t kCapMapType = 3;

// Twice the signed area of a contour's (u, v) points, the closing pair left out.
double CapUVArea2(const std::vector<double>& uv) {
  // The loop sums the edges between neighbours and the line after it adds the edge from the last
  // point to the first, which comes to zero when the last point repeats the first. Positive means
  // counter-clockwise: (0,0), (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2.
  const size_t n = uv.size() / 2;
  double a = 0;
  for (size_t i = 0; i + 1 < n; ++i) a += uv[2 * i] * uv[2 * i + 3] - uv[2 * i + 2] * uv[2 * i + 1];
  if (n > 0) a += uv[2 * (n - 1)] * uv[1] - uv[0] * uv[2 * (n - 1) + 1];
  return a;
}

void ReleaseCapHandle(MemHandle* h) {
  // The handle is zeroed even when it was no longer valid, so a second call does nothing.
  if (*h != 0 && MemHandleValid(*h)) MemHandleRelease(*h);
  *h = 0;
}

// The surface's own drawn caps, of whichever kind it is.
void DropOwnCaps(CPatchSurf* surface) {
  ReleaseCapHandle(&surface->startCap);
  ReleaseCapHandle(&surface->endCap);
  surface->surfaceFlags &= ~kPatchSurfCaps;
  surface->renderLevel &= ~kCapDisplayBits;
}

void ListCapSurface(CGObj* object, void* user) {
  // Objects of other kinds are passed over but stay selected.
  if (auto* s = dynamic_cast<CPatchSurf*>(object)) static_cast<std::vector<CPatchSurf*>*>(user)->push_back(s);
}

ScriptResult MakeTrimCapsWord(ScriptCall&) {
  std::vector<CPatchSurf*> surfaces;
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->selection == nullptr) return {};
  model->selection->ForEachSelected(&ListCapSurface, &surfaces);
  if (surfaces.empty()) return {};
  if (MakeTrimCaps(surfaces) > 0) RefreshCurrentModel();
  return {};
}

// The cap grid sizes kept for scripts, read from the preferences at first use.
int32_t gTrimCapRows = -1, gTrimCapColumns = -1;
constexpr int32_t kTrimCapDefaultSize = 10;

// A cached -1 means not read yet. The default is put back after a failed read because the host was
// given the address of the value and may have changed it.
int32_t TrimCapSize(int32_t* cached, const char* preference) {
  if (*cached == -1) {
    const ModelHostOps* host = GetModelHostOps();
    int32_t value = kTrimCapDefaultSize;
    if (host == nullptr || host->preferenceInt == nullptr || host->preferenceInt(preference, &value) == 0)
      value = kTrimCapDefaultSize;
    *cached = value;
  }
  return *cached;
}

// Sizes below 2 are raised to 2 before the comparison, so setting 1 when 2 is current writes no
// preference.
void SetTrimCapSize(int32_t* cached, const char* preference, int32_t value) {
  value = std::max(value, 2);
  if (value == TrimCapSize(cached, preference)) return;
  *cached = value;
  WordWritePreference(preference, value);
}

ScriptResult SetTrimCapRowsWord(ScriptCall& call) {
  SetTrimCapSize(&gTrimCapRows, "TrimCapRows", call.Long(0));
  return {};
}
ScriptResult GetTrimCapRowsWord(ScriptCall&) { return ScriptLong(TrimCapSize(&gTrimCapRows, "TrimCapRows")); }
ScriptResult SetTrimCapColsWord(ScriptCall& call) {
  SetTrimCapSize(&gTrimCapColumns, "TrimCapCols", call.Long(0));
  return {};
}
ScriptResult GetTrimCapColsWord(ScriptCall&) { return ScriptLong(TrimCapSize(&gTrimCapColumns, "TrimCapCols")); }

const ScriptNativeBinding kTrimCapWords[] = {
    {"MakeTrimCaps", MakeTrimCapsWord},
    {"SetTrimCapRows", SetTrimCapRowsWord},
    {"GetTrimCapRows", GetTrimCapRowsWord},
    {"SetTrimCapCols", SetTrimCapColsWord},
    {"GetTrimCapCols", GetTrimCapColsWord},
};

}  // namespace

// An end can be capped only if its row closes on itself in every part; one open row, missing grid
// or grid too small refuses the whole end.
bool EndRowsClosed(CPatchSurf* surface, bool last) {
  if (surface == nullptr) return false;
  for (int32_t part = 0; part < surface->PartCount(); ++part) {
    const MemHandle h = surface->PartGrid(part);
    if (h == 0) return false;
    const void* g = MemHandleDref(h);
    const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
    if (rows < 1 || columns < 2) return false;
    // The size check above keeps this index in range: with 7 rows the last end reads row 6, the
    // other row 0.
    const int32_t row = last ? rows - 1 : 0;
    const auto* bytes = static_cast<const uint8_t*>(g);
    const auto* first = reinterpret_cast<const double*>(bytes + PatchPointOffset(g, row, 0));
    const auto* end = reinterpret_cast<const double*>(bytes + PatchPointOffset(g, row, columns - 1));
    if (FpRSign(VectDist(3, first, end)) != 0) return false;
  }
  // A surface without parts also gets here; its outline is then empty and BuildTrimCap turns it
  // down.
  return true;
}

// Contours are joined in part order, and that order matters: BuildTrimCap takes the first as the
// outer outline and those after it as holes.
std::vector<ContourPoint> CollectCapOutline(CPatchSurf* surface, bool last) {
  std::vector<ContourPoint> outline;
  if (surface == nullptr) return outline;
  for (int32_t part = 0; part < surface->PartCount(); ++part) {
    const MemHandle mesh = surface->PartMesh(part);
    if (mesh == 0) continue;
    const std::vector<ContourPoint> row = BuildMeshCapContour(MemHandleDref(mesh), last ? 1 : 0);
    outline.insert(outline.end(), row.begin(), row.end());
  }
  return outline;
}

// Turns the outline into a plane, spans its bounding box with a 4 by 4 point grid turned back into
// place, and trims that patch along the contours. Answers null for fewer than three points, an
// outline without a normal or extent, or a failure on the way.
CPatchSurf* BuildTrimCap(CPatchSurf* surface, const std::vector<ContourPoint>& outline) {
  if (surface == nullptr || outline.size() < 3) return nullptr;
  const auto count = static_cast<int32_t>(outline.size());
  double normal[3];
  ContourNormal(outline.data(), count, normal);
  if (FpRSign(VectMag(3, normal)) == 0) return nullptr;
  double toPlane[16], back[16];
  MatFromNormal(nullptr, normal, toPlane);
  if (MatInvert(4, toPlane, back) != 0) return nullptr;
  std::vector<ContourPoint> flat(outline);
  for (ContourPoint& p : flat) {
    const double at[3] = {p.x, p.y, p.z};
    VectXform(3, at, toPlane, &p.x);
  }
  double box[6];
  ContourBounds(flat.data(), count, box);
  const double x0 = box[0], y0 = box[1], x1 = box[3], y1 = box[4];
  const double w = x1 - x0, h = y1 - y0;
  // Both sides are divisors further down, so a box without width or height is refused here.
  if (FpRSign(w) == 0 || FpRSign(h) == 0) return nullptr;
  // Halfway between the lowest and highest z, so an outline that is not quite flat lies evenly
  // about the cap.
  const double zm = (box[2] + box[5]) / 2;
  MemHandle grid = NewPatchGrid(3, 3, 4, 4, 0);
  if (grid == 0) return nullptr;
  void* g = MemHandleLock(grid);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      // Points a third of the box apart, so a width of 6 from x0 = 0 gives columns at 0, 2, 4 and
      // 6. The even spacing lets the trims below use plain fractions of the box as (u, v).
      const double inPlane[3] = {x0 + c * w / 3, y0 + r * h / 3, zm};
      double p[3];
      VectXform(3, inPlane, back, p);
      std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, sizeof p);
    }
  UpdatePatchGridBounds(g);
  MemHandleUnlock(grid);
  auto* cap = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  if (cap == nullptr) {
    // No surface has been given the grid yet, so it must be released by hand.
    ReleasePatchGrid(grid);
    return nullptr;
  }
  cap->InitPatchSurf(surface, grid);
  cap->objFlags |= kCapObjFlag;
  cap->lockFlags = kCapAllLocks;
  cap->material = surface->material;
  // The surface still has its own cap bits at this point, since MakeTrimCaps drops them only after
  // building; the mask keeps them off the cap.
  cap->renderLevel = surface->renderLevel & ~kCapDisplayBits;
  MatCopy(4, surface->viewMatrix, cap->viewMatrix);
  MatCopy(4, surface->viewInverse, cap->viewInverse);
  cap->UpdateBounds();
  // One trim a contour, its (u, v) across the cap's square: u along y, v along x.
  for (int32_t start = 0; start < count && !ErrAnyPending();) {
    // A contour runs up to the next start code: starts at 0 and 40 among 60 points give 0 to 39
    // and 40 to 59.
    int32_t end = start + 1;
    while (end < count && flat[static_cast<size_t>(end)].code != kContourStart) ++end;
    std::vector<double> points, uv;
    for (int32_t k = start; k < end; ++k) {
      const ContourPoint& o = outline[static_cast<size_t>(k)];
      const ContourPoint& f = flat[static_cast<size_t>(k)];
      points.insert(points.end(), {o.x, o.y, o.z});
      // With w = 4, h = 2 and the box at the origin, the flat point (1, 1) becomes (0.5, 0.25).
      // The clamp keeps rounding from pushing border points outside the patch.
      uv.insert(uv.end(), {std::clamp((f.y - y0) / h, 0.0, 1.0), std::clamp((f.x - x0) / w, 0.0, 1.0)});
    }
    // Closed on the cap: the last point repeats the first.
    if (uv.size() >= 4 && (uv[0] != uv[uv.size() - 2] || uv[1] != uv[uv.size() - 1])) {
      points.insert(points.end(), {points[0], points[1], points[2]});
      uv.insert(uv.end(), {uv[0], uv[1]});
    }
    // Trims keep the side on their right: the outline runs clockwise in (u, v) to
    // keep its inside, each hole counter-clockwise to keep its outside.
    const bool reverse = (CapUVArea2(uv) > 0) == (start == 0);
    auto* trim = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
    if (trim == nullptr) break;
    trim->InitTrim(nullptr, 0, 0, 4);
    for (size_t k = 0; k < uv.size() / 2; ++k) trim->AddPointUV(&points[3 * k], &uv[2 * k]);
    // Turned are a first contour with positive area and a later one whose area is not positive.
    if (reverse) trim->Reverse();
    trim->patchSelector = 0;
    // Switched on directly, without a trim undo step, because MakeTrimCaps records the cap as a
    // whole.
    trim->trimFlags |= kTrimActive;
    trim->objFlags |= kObjTrimApplied;
    trim->linkFlags |= kLinkFixed;
    trim->visible &= ~kObjVisible;
    AttachSurfaceTrim(cap, trim);
    cap->trimState |= kSurfTrimmed;
    start = end;
  }
  // A pending error also ends the loop above early, so a cap that may lack contours is taken off
  // and deleted rather than handed back.
  if (ErrAnyPending()) {
    cap->Detach(nullptr, nullptr);
    cap->Delete();
    return nullptr;
  }
  cap->SetSurfaceMapType(kCapMapType);
  // The shorter side sets a reduced scale and the offset centres it: w = 2 and h = 4 give a U
  // scale of 0.5 and an offset of 0.25.
  if (h >= w) {
    cap->SetTextureScaleU(w / h);
    cap->SetTextureOffset((1 - w / h) / 2, 0);
  } else {
    cap->SetTextureScaleV(h / w);
    cap->SetTextureOffset(0, (1 - h / w) / 2);
  }
  RetessellateTrimmedSurface(cap);
  cap->SetTexCoordsStale(1);
  return cap;
}

// Counts every surface handled, even one that got no new cap, since its own caps are dropped
// either way.
int32_t MakeTrimCaps(const std::vector<CPatchSurf*>& surfaces) {
  int32_t changed = 0;
  BeginBlockUndo(kUndoTextTrimCaps);
  for (CPatchSurf* s : surfaces) {
    if (s == nullptr) continue;
    CPatchSurf* caps[2] = {nullptr, nullptr};
    for (int32_t k = 0; k < 2; ++k) {
      // The last row's cap goes into caps[0] and the first row's into caps[1], the order in which
      // the undo record receives them.
      const bool last = k == 0;
      if (!EndRowsClosed(s, last)) continue;
      caps[k] = BuildTrimCap(s, CollectCapOutline(s, last));
      // A failed end leaves the other end to try.
      if (caps[k] == nullptr && ErrAnyPending()) {
        // An error left pending would stop BuildTrimCap's contour loop at the next end and make it
        // discard that cap too.
        ResetErrorHandler(kErrMemory);
        ResetErrorHandler(kErrTools);
      }
    }
    DropOwnCaps(s);
    if (caps[0] != nullptr || caps[1] != nullptr) RecordTrimCapsUndo(s, caps[0], caps[1]);
    ModelNotifyObjChanged(s);
    ++changed;
  }
  EndBlockUndo();
  return changed;
}

void InstallTrimCapWords() { BindScriptNatives(kTrimCapWords, static_cast<int32_t>(std::size(kTrimCapWords))); }

void RemoveTrimCapWords() { UnbindScriptNatives(kTrimCapWords, static_cast<int32_t>(std::size(kTrimCapWords))); }
