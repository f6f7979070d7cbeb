#include <algorithm>
#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

// Shape snapshots: a handle of {long count; handle of count grid handles}, entry 0
// a copy of the first grid, entry k one of part grid k (0 where there was none).

namespace {

MemHandle* ShapeEntries(MemHandle snapshot, int32_t* count) {
  auto* head = static_cast<int32_t*>(MemHandleDref(snapshot));
  *count = head[0];
  MemHandle entries = 0;
  std::memcpy(&entries, head + 1, sizeof entries);
  return entries == 0 ? nullptr : static_cast<MemHandle*>(MemHandleDref(entries));
}

// An empty snapshot of `count` entries; 0 with 13/32 when memory runs out.
MemHandle ShapeNew(int32_t count) {
  const MemHandle entries = MemNewHandle(std::max(count, 1) * static_cast<int32_t>(sizeof(MemHandle)));
  const MemHandle head = entries == 0 ? 0 : MemNewHandle(8);
  if (head == 0) {
    if (entries != 0) MemHandleRelease(entries);
    PostSurfaceError(kSurfErrMemory);
    return 0;
  }
  std::memset(MemHandleDref(entries), 0, static_cast<size_t>(std::max(count, 1)) * sizeof(MemHandle));
  auto* h = static_cast<int32_t*>(MemHandleDref(head));
  h[0] = count;
  std::memcpy(h + 1, &entries, sizeof entries);
  return head;
}

bool ShapeStreamFailed() {
  return ErrGet(kErrStreamIO) != 0 || ErrGet(kErrMemory) != 0 || ErrGet(kErrTools) != 0;
}

// The least a grid record takes in a stream: ten longs and the six bounds.
constexpr int64_t kShapeGridRecordBytes = 10 * 4 + 6 * 8;
// Grids are numbered by 16 bits in point picks.
constexpr int32_t kShapeMostGrids = 0x10000;

}  // namespace

void CPatchSurf::CaptureShape(MemHandle* snapshot) {
  const int32_t count = PartCount();
  if (*snapshot == 0) {
    *snapshot = ShapeNew(count);
    if (*snapshot == 0) return;
  }
  int32_t stored = 0;
  MemHandle* entries = ShapeEntries(*snapshot, &stored);
  for (int32_t k = 0; k < std::min(stored, count) && entries != nullptr; ++k) {
    const MemHandle grid = PartGrid(k);
    if (grid == 0 && k > 0) continue;
    if (entries[k] != 0) FreePatchGrid(entries[k]);
    entries[k] = grid == 0 ? 0 : ClonePatchGrid(MemHandleDref(grid));
    if (grid != 0 && entries[k] == 0) {
      PostSurfaceError(kSurfErrMemory);
      return;
    }
  }
}

void CPatchSurf::FreeShape(MemHandle* snapshot) {
  if (*snapshot == 0) return;
  int32_t count = 0;
  MemHandle* entries = ShapeEntries(*snapshot, &count);
  auto* head = static_cast<int32_t*>(MemHandleDref(*snapshot));
  MemHandle block = 0;
  std::memcpy(&block, head + 1, sizeof block);
  for (int32_t k = 0; k < count && entries != nullptr; ++k)
    if (entries[k] != 0) FreePatchGrid(entries[k]);
  if (block != 0) MemHandleRelease(block);
  MemHandleRelease(*snapshot);
  *snapshot = 0;
}

void CPatchSurf::RestoreShape(MemHandle snapshot) {
  if (snapshot == 0) return;
  int32_t count = 0;
  MemHandle* entries = ShapeEntries(snapshot, &count);
  for (int32_t k = 0; k < std::min(count, PartCount()) && entries != nullptr; ++k) {
    if (entries[k] == 0) continue;
    const MemHandle copy = ClonePatchGrid(MemHandleDref(entries[k]));
    if (copy == 0) {
      PostSurfaceError(kSurfErrMemory);
      break;
    }
    MemHandle& slot = k == 0 ? controlGrid : parts[static_cast<size_t>(k - 1)].grid;
    if (slot != 0) FreePatchGrid(slot);
    slot = copy;
  }
  objFlags |= kObjChangedAndDirty;
  surfaceFlags |= kPatchSurfRefacet;
  surfaceFlags &= ~kPatchSurfEdited;
  if (!ErrAnyPending()) Rebuild();
}

MemHandle CPatchSurf::CopyShape(MemHandle snapshot) {
  if (snapshot == 0) return 0;
  int32_t count = 0;
  ShapeEntries(snapshot, &count);
  MemHandle copy = ShapeNew(count);
  if (copy == 0) return 0;
  for (int32_t k = 0; k < count; ++k) {
    int32_t n = 0;
    const MemHandle* from = ShapeEntries(snapshot, &n);
    if (from == nullptr || from[k] == 0) continue;
    const MemHandle grid = ClonePatchGrid(MemHandleDref(from[k]));
    if (grid == 0) {
      FreeShape(&copy);
      return 0;
    }
    ShapeEntries(copy, &n)[k] = grid;
  }
  return copy;
}

int32_t CPatchSurf::WriteShape(MemHandle snapshot) {
  const int32_t present = snapshot != 0 ? 1 : 0;
  if (WriteLongs(&present, 1) != 0) return 1;
  if (present == 0) return 0;
  int32_t count = 0;
  ShapeEntries(snapshot, &count);
  if (WriteLongs(&count, 1) != 0) return 1;
  for (int32_t k = 0; k < count; ++k) {
    int32_t n = 0;
    const MemHandle* entries = ShapeEntries(snapshot, &n);
    const MemHandle grid = entries != nullptr ? entries[k] : 0;
    if (grid != 0) {
      WritePatchGrid(MemHandleLock(grid));
      MemHandleUnlock(grid);
    } else {
      WriteEmptyPatchGrid();
    }
    if (ShapeStreamFailed()) return 1;
  }
  return 0;
}

int32_t CPatchSurf::ReadShape(MemHandle* out) {
  *out = 0;
  int32_t present = 0, count = 0;
  if (ReadLongs(&present, 1) != 0) return 1;
  if (present == 0) return 0;
  if (ReadLongs(&count, 1) != 0) return 1;
  const int32_t stream = GetInputStream();
  const int64_t left = stream < 0 ? 0 : GetStreamLength(stream) - GetStreamPosition(stream);
  if (count < 1 || count > kShapeMostGrids || int64_t{count} * kShapeGridRecordBytes > left) {
    ErrRecord record;
    record.severity = kSevError;
    record.code = record.subcode = kStreamErrBadData;
    ErrSet(kErrStreamIO, &record);
    return 1;
  }
  MemHandle snapshot = ShapeNew(count);
  if (snapshot == 0) return 1;
  for (int32_t k = 0; k < count; ++k) {
    const MemHandle grid = ReadPatchGrid();
    if (ShapeStreamFailed()) {
      if (grid != 0) FreePatchGrid(grid);
      FreeShape(&snapshot);
      return 1;
    }
    int32_t n = 0;
    ShapeEntries(snapshot, &n)[k] = grid;
  }
  *out = snapshot;
  return 0;
}

const BaseStateKind* CPatchSurf::GetBaseStateKind() const {
  static const BaseStateKind kind{&CPatchSurf::FreeShape, &CPatchSurf::CopyShape};
  return &kind;
}
void CPatchSurf::SaveBaseState(MemHandle* state) { CaptureShape(state); }
void CPatchSurf::FreeBaseState(MemHandle* state) { FreeShape(state); }
void CPatchSurf::RestoreBaseState(MemHandle state) { RestoreShape(state); }
MemHandle CPatchSurf::CloneBaseState(MemHandle state) { return CopyShape(state); }
// The base state goes after the behaviour's record only when there is one, behind
// its own tag: a behaviour that keeps none (and every one of a document from before
// surfaces kept a base state) is followed straight away by the rest of the owner's
// record, and the behaviour then takes its base from the surface when it next runs.
int32_t CPatchSurf::WriteBaseState(MemHandle state) {
  if (state == 0) return 0;
  return WriteBaseStateTag() != 0 ? 1 : WriteShape(state);
}

int32_t CPatchSurf::ReadBaseState(MemHandle* state) {
  *state = 0;
  bool follows = false;
  if (ReadBaseStateTag(&follows) != 0) return 1;
  return follows ? ReadShape(state) : 0;
}
