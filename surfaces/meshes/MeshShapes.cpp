// The saved shapes of the two mesh objects: a handle of the points alone (24 bytes a
// point), which an animated mesh's behaviour keeps as the shape its operations start
// from at every time. In a document it follows the behaviour's record behind
// kTagBaseShape: a long (non-zero when points follow), the counts (rows and columns of
// a grid, the vertex count of a polygon list), then the points.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "surfaces/meshes/CMeshSurface.h"
#include "surfaces/SurfaceErrors.h"

namespace {

constexpr int32_t kPointBytes = 24;
// A handle holds at most this many bytes.
constexpr int64_t kMostShapeBytes = 0x7fffffff;

int64_t ShapePointCount(MemHandle snapshot) {
  return snapshot != 0 && MemHandleValid(snapshot) ? MemHandleSize(snapshot) / kPointBytes : 0;
}

void PostBadShape() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

}  // namespace

void CMeshSurface::CaptureShape(MemHandle* snapshot) {
  if (snapshot == nullptr) return;
  const PointArrays a = Arrays();
  if (a.points == nullptr || a.count <= 0 || a.count * kPointBytes > kMostShapeBytes) return;
  const auto bytes = static_cast<int32_t>(a.count * kPointBytes);
  // A shape of another size is of an older form of the mesh: it is made again.
  if (*snapshot != 0 && (!MemHandleValid(*snapshot) || MemHandleSize(*snapshot) != bytes)) FreeShape(snapshot);
  if (*snapshot == 0) {
    *snapshot = MemNewHandle(bytes);
    if (*snapshot == 0) {
      ResetErrorHandler(kErrMemory);
      PostSurfaceError(kSurfErrMemory);
      return;
    }
  }
  std::memcpy(MemHandleDref(*snapshot), a.points, static_cast<size_t>(bytes));
}

void CMeshSurface::FreeShape(MemHandle* snapshot) {
  if (snapshot == nullptr) return;
  if (*snapshot != 0 && MemHandleValid(*snapshot)) MemHandleRelease(*snapshot);
  *snapshot = 0;
}

void CMeshSurface::RestoreShape(MemHandle snapshot) {
  const PointArrays a = Arrays();
  // Points inserted or removed since the shape was saved leave it behind.
  if (a.points == nullptr || a.count <= 0 || ShapePointCount(snapshot) != a.count) return;
  std::memcpy(a.points, MemHandleDref(snapshot), static_cast<size_t>(a.count) * kPointBytes);
  ShapeRestored();
  objFlags |= kObjChangedAndDirty;
}

MemHandle CMeshSurface::CopyShape(MemHandle snapshot) {
  if (snapshot == 0 || !MemHandleValid(snapshot)) return 0;
  const MemHandle copy = MemHandleClone(snapshot);
  if (copy == 0) ResetErrorHandler(kErrMemory);
  return copy;
}

int32_t CMeshSurface::WriteShape(MemHandle snapshot) const {
  const int64_t n = ShapePointCount(snapshot);
  const int32_t present = n > 0 ? 1 : 0;
  if (WriteLongs(&present, 1) != 0) return 1;
  if (present == 0) return 0;
  int32_t counts[2] = {0, 0};
  const int32_t used = ShapeCounts(counts);
  // A shape saved before the mesh gained or lost points keeps its own count.
  if (int64_t{counts[0]} * (used == 2 ? counts[1] : 1) != n) {
    counts[0] = used == 2 ? 1 : static_cast<int32_t>(n);
    counts[1] = static_cast<int32_t>(n);
  }
  if (WriteLongs(counts, used) != 0) return 1;
  return WriteReals(static_cast<const double*>(MemHandleDref(snapshot)), static_cast<int32_t>(3 * n)) != 0 ? 1 : 0;
}

int32_t CMeshSurface::ReadShape(MemHandle* out) const {
  *out = 0;
  int32_t present = 0;
  if (ReadLongs(&present, 1) != 0) return 1;
  if (present == 0) return 0;
  int32_t counts[2] = {1, 1};
  int32_t none[2] = {0, 0};
  const int32_t used = ShapeCounts(none);
  if (ReadLongs(counts, used) != 0) return 1;
  const int64_t n = int64_t{counts[0]} * (used == 2 ? counts[1] : 1);
  const int32_t stream = GetInputStream();
  const int64_t left = stream < 0 ? 0 : GetStreamLength(stream) - GetStreamPosition(stream);
  if (counts[0] < 1 || counts[1] < 1 || n * kPointBytes > left || n * kPointBytes > kMostShapeBytes) {
    PostBadShape();
    return 1;
  }
  const MemHandle snapshot = MemNewHandle(static_cast<int32_t>(n * kPointBytes));
  if (snapshot == 0) {
    ResetErrorHandler(kErrMemory);
    PostSurfaceError(kSurfErrMemory);
    return 1;
  }
  auto* points = static_cast<double*>(MemHandleDref(snapshot));
  if (ReadReals(points, static_cast<int32_t>(3 * n)) != 0 ||
      !std::all_of(points, points + 3 * n, [](double v) { return std::isfinite(v); })) {
    if (!ErrAnyPending()) PostBadShape();
    MemHandleRelease(snapshot);
    return 1;
  }
  *out = snapshot;
  return 0;
}

const BaseStateKind* CMeshSurface::GetBaseStateKind() const {
  static const BaseStateKind kind{&CMeshSurface::FreeShape, &CMeshSurface::CopyShape};
  return &kind;
}
void CMeshSurface::SaveBaseState(MemHandle* state) { CaptureShape(state); }
void CMeshSurface::FreeBaseState(MemHandle* state) { FreeShape(state); }
void CMeshSurface::RestoreBaseState(MemHandle state) { RestoreShape(state); }
MemHandle CMeshSurface::CloneBaseState(MemHandle state) { return CopyShape(state); }

// As for patch surfaces: nothing stands for none, so documents of meshes animated
// before meshes kept a base state read as they were written.
int32_t CMeshSurface::WriteBaseState(MemHandle state) {
  if (ShapePointCount(state) == 0) return 0;
  return WriteBaseStateTag() != 0 ? 1 : WriteShape(state);
}

int32_t CMeshSurface::ReadBaseState(MemHandle* state) {
  *state = 0;
  bool follows = false;
  if (ReadBaseStateTag(&follows) != 0) return 1;
  return follows ? ReadShape(state) : 0;
}
