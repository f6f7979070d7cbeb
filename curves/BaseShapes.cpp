// The base-shape snapshots of Bezier curves and lines: the shape an animated curve
// returns to, kept by its behaviour and streamed in the behaviour's record.

#include <cmath>
#include <cstring>

#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/GeomHelpers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace {

constexpr int32_t kSnapshotHead = 4;  // dimension and count, 16 bits each
// Start then end, three reals each, without a head: a line's size is fixed.
constexpr int32_t kLineSnapshotBytes = 6 * 8;

// For data that could be read but makes no valid shape; it is reported as a stream error.
void PostBadShapeRecord() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

// Copied to and from the handle as raw bytes, so the order and width of the fields are the layout
// and must add up to kSnapshotHead.
struct ShapeHead {
  int16_t dimension = 0;
  int16_t count = 0;
};

// The head of a Bezier snapshot, checked against the bytes the handle holds.
bool ReadHead(MemHandle snapshot, ShapeHead* head) {
  if (snapshot == 0 || !MemHandleValid(snapshot)) return false;
  const int32_t size = MemHandleSize(snapshot);
  if (size < kSnapshotHead) return false;
  std::memcpy(head, MemHandleDref(snapshot), sizeof *head);
  // Dimension 3 and count 4 need 4 + 96 = 100 bytes; a larger handle is accepted too. head is
  // filled even when the check fails, so only a true result makes it usable.
  return head->dimension >= 1 && head->dimension <= kCurveMaxDimension && head->count >= 0 &&
         kSnapshotHead + head->count * head->dimension * 8 <= size;
}

double* ShapePoints(MemHandle snapshot) {
  return reinterpret_cast<double*>(static_cast<uint8_t*>(MemHandleDref(snapshot)) + kSnapshotHead);
}

MemHandle CopyHandle(MemHandle h) {
  // A missing or stale handle gives 0, the same as a failed copy.
  if (h == 0 || !MemHandleValid(h)) return 0;
  const MemHandle copy = MemHandleClone(h);
  if (copy == 0) ResetErrorHandler(kErrMemory);
  return copy;
}

}  // namespace

// ---- Bezier curve -------------------------------------------------------------------

void CBezier::SaveBaseShape(MemHandle* snapshot) {
  if (snapshot == nullptr || curveData == 0) return;
  CurveDataLock lock(curveData);
  const int32_t k = lock->Dimension(), n = lock->Count();
  ShapeHead old;
  // A snapshot of the same dimension and count is overwritten in place; any other is freed here
  // and allocated anew at the right size.
  if (*snapshot != 0 && (!ReadHead(*snapshot, &old) || old.dimension != k || old.count != n)) FreeBaseShape(snapshot);
  if (*snapshot == 0) {
    *snapshot = MemNewHandle(kSnapshotHead + n * k * 8);
    if (*snapshot == 0) {
      ResetErrorHandler(kErrMemory);
      PostError(kErrTools, kToolErrNoMemory);
      return;
    }
  }
  const ShapeHead head{static_cast<int16_t>(k), static_cast<int16_t>(n)};
  std::memcpy(MemHandleDref(*snapshot), &head, sizeof head);
  // The head is written first, and its size places the points behind it.
  std::memcpy(ShapePoints(*snapshot), lock->Points(), static_cast<size_t>(n) * k * 8);
}

void CBezier::FreeBaseShape(MemHandle* snapshot) {
  if (snapshot == nullptr) return;
  // Zeroed in every case, so freeing twice does no harm to the same variable.
  if (*snapshot != 0 && MemHandleValid(*snapshot)) MemHandleRelease(*snapshot);
  *snapshot = 0;
}

void CBezier::RestoreBaseShape(MemHandle snapshot) {
  ShapeHead head;
  if (curveData == 0 || !ReadHead(snapshot, &head)) return;
  // Snapshots are taken from the same curve: the data is not resized, and one that
  // has no room for them is left alone.
  if (CurveDataSize(head.count, head.dimension) > MemHandleSize(curveData)) return;
  {
    CurveDataLock lock(curveData);
    lock->SetCount(head.count);
    lock->SetDimension(head.dimension);
    std::memcpy(lock->Points(), ShapePoints(snapshot), static_cast<size_t>(head.count) * head.dimension * 8);
  }
  // Reached only after the points were copied; a rejected snapshot leaves the object unmarked.
  objFlags |= kObjChangedAndDirty;
}

MemHandle CBezier::CloneBaseShape(MemHandle snapshot) { return CopyHandle(snapshot); }

int32_t CBezier::WriteBaseShape(MemHandle snapshot) {
  ShapeHead head;
  const bool exists = ReadHead(snapshot, &head);
  // The stream holds a flag, then dimension and count, then the reals: a curve of 4 points in 3
  // dimensions gives 1, 3, 4 and 12 reals. A missing or invalid snapshot is written as a lone 0
  // and is no error. ReadBaseShape depends on this order.
  const int32_t flag = exists ? 1 : 0;
  if (WriteLongs(&flag, 1) != 0) return 1;
  if (!exists) return 0;
  const int32_t longs[2] = {head.dimension, head.count};
  if (WriteLongs(longs, 2) != 0) return 1;
  // An empty curve ends after its count. The result is 1 for a failed write and 0 otherwise.
  return head.count > 0 && WriteReals(ShapePoints(snapshot), head.count * head.dimension) != 0 ? 1 : 0;
}

int32_t CBezier::ReadBaseShape(MemHandle* out) {
  *out = 0;
  int32_t flag = 0;
  if (ReadLongs(&flag, 1) != 0) return 1;
  // Success without a snapshot: the caller gets 0 as result and a null handle.
  if (flag == 0) return 0;
  int32_t longs[2];
  if (ReadLongs(longs, 2) != 0) return 1;
  const int32_t k = longs[0], n = longs[1];
  // The head keeps both numbers in 16 bits, hence the limit of 0x7fff. The test precedes the
  // allocation because the size is computed from them.
  if (k < 1 || k > kCurveMaxDimension || n < 0 || n > 0x7fff) {
    PostBadShapeRecord();
    return 1;
  }
  const MemHandle snapshot = MemNewHandle(kSnapshotHead + n * k * 8);
  if (snapshot == 0) {
    ResetErrorHandler(kErrMemory);
    PostError(kErrTools, kToolErrNoMemory);
    return 1;
  }
  const ShapeHead head{static_cast<int16_t>(k), static_cast<int16_t>(n)};
  std::memcpy(MemHandleDref(snapshot), &head, sizeof head);
  for (int32_t i = 0; i < n * k; ++i) {
    double v = 0.0;
    // Values are checked one by one, and the first bad one discards the whole snapshot, so *out
    // never receives a half-read shape.
    if (ReadReals(&v, 1) != 0 || !std::isfinite(v)) {
      // A failed read may have left its own error, which is kept; a value that is not finite has
      // none, so one is posted.
      if (!ErrAnyPending()) PostBadShapeRecord();
      MemHandleRelease(snapshot);
      return 1;
    }
    // Copied as bytes because the points begin 4 bytes into the handle, which need not suit the
    // alignment of a double.
    std::memcpy(ShapePoints(snapshot) + i, &v, sizeof v);
  }
  *out = snapshot;
  return 0;
}

// ---- Line ---------------------------------------------------------------------------

void CLine::SaveBaseShape(MemHandle* snapshot) {
  if (snapshot == nullptr) return;
  if (*snapshot != 0 && (!MemHandleValid(*snapshot) || MemHandleSize(*snapshot) < kLineSnapshotBytes)) *snapshot = 0;
  if (*snapshot == 0) {
    *snapshot = MemNewHandle(kLineSnapshotBytes);
    // An error pending at this point also gives the new handle up, so the caller finds 0 and not
    // an unfilled snapshot.
    if (*snapshot == 0 || ErrAnyPending()) {
      if (*snapshot != 0) MemHandleRelease(*snapshot);
      *snapshot = 0;
      return;
    }
  }
  auto* p = static_cast<double*>(MemHandleDref(*snapshot));
  // Start fills reals 0 to 2 and end reals 3 to 5; restoring, writing and reading rely on that
  // order.
  std::memcpy(p, start, sizeof start);
  std::memcpy(p + 3, end, sizeof end);
}

void CLine::FreeBaseShape(MemHandle* snapshot) {
  if (snapshot == nullptr) return;
  if (*snapshot != 0 && MemHandleValid(*snapshot)) MemHandleRelease(*snapshot);
  *snapshot = 0;
}

void CLine::RestoreBaseShape(MemHandle snapshot) {
  // A snapshot too small for both points is ignored, and the line stays as it is.
  if (snapshot == 0 || !MemHandleValid(snapshot) || MemHandleSize(snapshot) < kLineSnapshotBytes) return;
  const auto* p = static_cast<const double*>(MemHandleDref(snapshot));
  std::memcpy(start, p, sizeof start);
  std::memcpy(end, p + 3, sizeof end);
  objFlags |= kObjChangedAndDirty;
}

MemHandle CLine::CloneBaseShape(MemHandle snapshot) { return CopyHandle(snapshot); }

int32_t CLine::WriteBaseShape(MemHandle snapshot) {
  const bool exists = snapshot != 0 && MemHandleValid(snapshot) && MemHandleSize(snapshot) >= kLineSnapshotBytes;
  // The flag alone marks a missing snapshot; otherwise six reals follow, with no dimension or
  // count as a Bezier curve has.
  const int32_t flag = exists ? 1 : 0;
  if (WriteLongs(&flag, 1) != 0) return 1;
  if (!exists) return 0;
  return WriteReals(static_cast<const double*>(MemHandleDref(snapshot)), 6) != 0 ? 1 : 0;
}

int32_t CLine::ReadBaseShape(MemHandle* out) {
  *out = 0;
  int32_t flag = 0;
  if (ReadLongs(&flag, 1) != 0) return 1;
  if (flag == 0) return 0;
  // All six values are read and checked on the stack before the allocation, so a failure up to
  // there has nothing to release.
  double p[6];
  if (ReadReals(p, 6) != 0) return 1;
  for (const double v : p)
    if (!std::isfinite(v)) {
      PostBadShapeRecord();
      return 1;
    }
  const MemHandle snapshot = MemNewHandle(kLineSnapshotBytes);
  if (snapshot == 0) {
    ResetErrorHandler(kErrMemory);
    PostError(kErrTools, kToolErrNoMemory);
    return 1;
  }
  std::memcpy(MemHandleDref(snapshot), p, sizeof p);
  *out = snapshot;
  return 0;
}

