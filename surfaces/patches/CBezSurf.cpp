/*
 * Keeps a surface's Bezier control grid and answers questions about it: the position at a
 * parameter pair, single control points, and the bounds. A global parameter is first turned into a
 * patch index and a local parameter, then that patch's points are copied into a PatchNet and
 * evaluated, and the local result goes to world space. Weighted points are stored multiplied by
 * their weight, so the paths that hand out positions divide it out.
 */
#include "surfaces/patches/CBezSurf.h"

#include <algorithm>
#include <cstring>

#include "core/PropertyList.h"
#include "platform/korvath/Memory.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

DDNode* CBezSurf::classDictEntry = nullptr;
int32_t CBezSurf::dictFieldCount = -1;

namespace {

constexpr int32_t kAttrKind = 15;

int32_t GridPointCount(const void* grid) {
  return RecordGet<int16_t>(grid, kPatchOffRows) * RecordGet<int16_t>(grid, kPatchOffColumns);
}

// Points are addressed by the grid's own stride: a weighted grid holds four reals a
// point, premultiplied, and its points are read and written as positions.
double* ControlPointAt(MemHandle handle, int32_t index, double* weight) {
  // The range test also covers an empty grid. The weight is written only when a point is returned,
  // so callers test the pointer first.
  void* g = handle != 0 ? MemHandleDref(handle) : nullptr;
  if (g == nullptr || index < 0 || index >= GridPointCount(g)) return nullptr;
  const int32_t values = RecordGet<int16_t>(g, kPatchOffValues);
  auto* p = reinterpret_cast<double*>(static_cast<uint8_t*>(g) + kPatchHeaderSize + int64_t{index} * values * 8);
  *weight = values == 4 && p[3] != 0.0 ? p[3] : 1.0;
  return p;
}

}  // namespace

// Neighbouring patches share their border points, so 7 points in steps of 3 make (7 - 1) / 3 = 2
// patches. There t = 0.75 gives x = 1.5, which is patch 1 at local 0.5. At t = 1, x = 2 would name
// a patch past the end, so the index is held at 1 and the local parameter becomes 1.0.
void GlobalToPatch(double t, int32_t count, int32_t step, int32_t* patch, double* local) {
  const int32_t patches = step > 0 ? std::max(1, (count - 1) / step) : 1;
  const double x = std::clamp(t, 0.0, 1.0) * patches;
  int32_t a = static_cast<int32_t>(x);
  if (a >= patches) a = patches - 1;
  *patch = a;
  *local = x - a;
}

void GridPointAt(void* grid, double u, double v, double* out) {
  int32_t a = 0, b = 0;
  double lu = 0, lv = 0;
  GlobalToPatch(u, RecordGet<int16_t>(grid, kPatchOffRows), RecordGet<int16_t>(grid, kPatchOffUStep), &a, &lu);
  GlobalToPatch(v, RecordGet<int16_t>(grid, kPatchOffColumns), RecordGet<int16_t>(grid, kPatchOffVStep), &b, &lv);
  PatchNet net;
  if (!LoadPatchNet(grid, a, b, &net)) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  EvalPatchPoint(net, lu, lv, out);
}

// The first point seeds both corners, so the box needs no preset; with no points it is left
// untouched. A point must have 3 or 4 values to fit q.
void GridControlBounds(void* grid, double* box) {
  const int32_t values = RecordGet<int16_t>(grid, kPatchOffValues);
  const int32_t n = GridPointCount(grid);
  const auto* p = reinterpret_cast<const uint8_t*>(grid) + kPatchHeaderSize;
  for (int32_t i = 0; i < n; ++i) {
    double q[4];
    std::memcpy(q, p + int64_t{i} * values * 8, static_cast<size_t>(values) * 8);
    if (values == 4 && q[3] != 0.0)
      for (int k = 0; k < 3; ++k) q[k] /= q[3];
    for (int k = 0; k < 3; ++k) {
      if (i == 0 || q[k] < box[k]) box[k] = q[k];
      if (i == 0 || q[k] > box[k + 3]) box[k + 3] = q[k];
    }
  }
}

// Each handle is zeroed once released, so a second call finds nothing to free here.
void CBezSurf::Delete() {
  if (facetMesh != 0 && MemHandleValid(facetMesh)) MemHandleRelease(facetMesh);
  facetMesh = 0;
  if (controlGrid != 0) FreePatchGrid(controlGrid);
  controlGrid = 0;
  CSurface::Delete();
}

int32_t CBezSurf::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CBezSurf::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// For a control point the qualifier is its index; a negative one yields the origin and returns 0,
// as for no point.
int32_t CBezSurf::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return PropertyListGet(this, key, out, qualifier);
  if (key[1] != kBezSurfAttrControlPoint) return GetObjProperty(key, out, qualifier);
  auto* p = static_cast<double*>(out);
  if (qualifier < 0) {
    p[0] = p[1] = p[2] = 0.0;
    return 0;
  }
  return GetControlPoint(p, qualifier);
}

int32_t CBezSurf::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return PropertyListSet(this, key, value, qualifier);
  if (key[1] != kBezSurfAttrControlPoint) return SetObjProperty(key, value, qualifier);
  if (qualifier < 0) return 0;
  return SetControlPoint(static_cast<const double*>(value), qualifier);
}

void CBezSurf::AddToBounds(int32_t useMatrix, double* box) {
  if (controlGrid == 0) {
    std::fill(box, box + 6, 0.0);
    return;
  }
  // A Bezier surface with positive weights lies inside the hull of its control points, so their
  // box holds it without any evaluation.
  if (useMatrix == 0) {
    void* g = MemHandleLock(controlGrid);
    if (g != nullptr) GridControlBounds(g, box);
    MemHandleUnlock(controlGrid);
  }
  CSurface::AddToBounds(useMatrix, box);
}

void CBezSurf::EvalGridPoint(double u, double v, double* out) {
  double local[3] = {0, 0, 0};
  if (controlGrid != 0) {
    void* g = MemHandleLock(controlGrid);
    if (g != nullptr) GridPointAt(g, u, v, local);
    MemHandleUnlock(controlGrid);
  }
  LocalToWorld(local, out);
}

int32_t CBezSurf::GetControlPoint(double* out, int32_t index) {
  double w = 1.0;
  const double* p = ControlPointAt(controlGrid, index, &w);
  if (p == nullptr) return 0;
  for (int32_t k = 0; k < 3; ++k) out[k] = p[k] / w;
  return 1;
}

// The stored weight stays as it is: position (1, 2, 3) on a point of weight 2 is stored as (2, 4,
// 6, 2), and GetControlPoint divides it back. Facets and stored bounds are not refreshed here.
int32_t CBezSurf::SetControlPoint(const double* in, int32_t index) {
  double w = 1.0;
  double* p = ControlPointAt(controlGrid, index, &w);
  if (p == nullptr) return 0;
  for (int32_t k = 0; k < 3; ++k) p[k] = in[k] * w;
  return 1;
}
