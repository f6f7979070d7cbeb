/*
 * Stores a curve as a chain of 3D points in one relocatable block and carries its editing, undo,
 * streaming, drawing and output. The handle, the point count and the room in points belong
 * together: AddPoint and GrowPoints extend them, and nearly everything else reaches a point
 * through Pt. A saved shape is a second small block that owns its own copy of the points; the base
 * shape methods create, restore, clone and stream it, and the undo step swaps it with the live
 * points. An edit through SetPoint leaves flags behind that later calls consume: EndJoin, run from
 * UpdateBounds, for moved ends, and DrawPointHandle for the segments beside a moved point.
 */
#include "curves/CPolyline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/AnimationServices.h"
#include "core/DriverTable.h"
#include "core/Journal.h"
#include "curves/GeomHelpers.h"
#include "curves/ObjectConversions.h"
#include "model/services/DeformationOps.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"

// Shared by the whole class, not held per polyline; ResetPolylineClassValues puts both back to
// these starting values.
DDNode* CPolyLine::classDictEntry = nullptr;
int32_t CPolyLine::dictFieldCount = -1;

namespace {

constexpr int32_t kAttrKind = 15;
constexpr int16_t kUndoText = 630;
// Three doubles make 24 bytes, so a store with room for 10 points takes 240 bytes.
constexpr int32_t kPointBytes = 3 * static_cast<int32_t>(sizeof(double));
// Snapshot: count (16 bits), capacity (16 bits), the handle of the point copy.
constexpr int32_t kSnapshotBytes = 8;

double Dist3(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Meant for data that was read without a stream error but holds values out of range; code and
// subcode carry the same number.
void PostBadRecord() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

// Working copy of a snapshot block. The store belongs to the block it was loaded from, so changing
// a field here has no effect until StoreSnapshot writes it back.
struct Snapshot {
  int16_t count = 0;
  int16_t capacity = 0;
  MemHandle store = 0;
};

// The offsets 0, 2 and 4 must agree with StoreSnapshot and add up to kSnapshotBytes.
Snapshot LoadSnapshot(MemHandle h) {
  Snapshot s;
  const auto* b = static_cast<const uint8_t*>(MemHandleDref(h));
  std::memcpy(&s.count, b, 2);
  std::memcpy(&s.capacity, b + 2, 2);
  std::memcpy(&s.store, b + 4, 4);
  return s;
}

void StoreSnapshot(MemHandle h, const Snapshot& s) {
  auto* b = static_cast<uint8_t*>(MemHandleDref(h));
  std::memcpy(b, &s.count, 2);
  std::memcpy(b + 2, &s.capacity, 2);
  std::memcpy(b + 4, &s.store, 4);
}

// A new handle holding the first `bytes` of the source (0 bytes: an empty handle).
MemHandle CopyStore(MemHandle source, int32_t bytes) {
  // At least one byte is requested, so a result of 0 means that the allocation failed and not that
  // there was nothing to copy.
  const MemHandle h = MemNewHandle(std::max(bytes, 1));
  if (h == 0) return 0;
  if (source != 0 && bytes > 0) std::memcpy(MemHandleDref(h), MemHandleDref(source), static_cast<size_t>(bytes));
  return h;
}

// The point copy goes first, because its handle can only be found inside the snapshot block.
void ReleaseSnapshot(MemHandle h) {
  if (h == 0) return;
  const Snapshot s = LoadSnapshot(h);
  if (s.store != 0) MemHandleRelease(s.store);
  MemHandleRelease(h);
}

// Cleanup for a journal step: frees whichever points the step holds at that time, the former ones
// or, after an undo, the undone ones.
void FreeSnapshotStep(CObject*, uint32_t* data, int32_t*) {
  ReleaseSnapshot(*data);
  *data = 0;
}

}  // namespace

// Undo and redo of a handle edit exchange the snapshot with the polyline's points.
void SwapPolylineSnapshot(CObject* target, uint32_t* data, int32_t*) {
  // One function serves undo and redo because an exchange applied twice gives the first state
  // again. Only handles change places, so nothing is allocated and the swap cannot run out of
  // memory halfway.
  auto* line = dynamic_cast<CPolyLine*>(target);
  if (line == nullptr || *data == 0) return;
  // Called before the swap, while the object still has the points it is about to lose.
  line->InvalidateObj();
  Snapshot s = LoadSnapshot(*data);
  const Snapshot mine{static_cast<int16_t>(line->pointCount), static_cast<int16_t>(line->capacity), line->points};
  line->pointCount = s.count;
  line->capacity = s.capacity;
  line->points = s.store;
  // From here the journal's block owns the points just taken off the polyline, and the polyline
  // owns those the block held.
  StoreSnapshot(*data, mine);
  line->objFlags |= kObjChangedAndDirty;
  if (line->Held()) line->curveFlags |= kCurveShapeChanged;
  ModelNotifyObjChanged(line);
  RefreshCurrentModel();
}

// The former shape must be a snapshot block in the layout of SaveBaseShape. The step frees it
// through FreeSnapshotStep, so the caller must not release it after handing it over.
void RecordPolylineUndo(CPolyLine* polyline, MemHandle former) {
  RecordUndoStep(CurrentJournal(), polyline, former, SwapPolylineSnapshot, SwapPolylineSnapshot, FreeSnapshotStep,
                 kUndoText, 0, 0);
}

void ResetPolylineClassValues() {
  CPolyLine::classDictEntry = nullptr;
  CPolyLine::dictFieldCount = -1;
}

// ---- Life -----------------------------------------------------------------------------

double* CPolyLine::Pt(int32_t i) const { return static_cast<double*>(MemHandleDref(points)) + 3 * i; }

// Empties the polyline but keeps a store that already has room, so a repeated call does not
// allocate again.
void CPolyLine::InitPolyline(TNode* parent) {
  pointCount = 0;
  if (capacity == 0) GrowPoints(kPolylineGrowth);
  InitCurve(parent);
  objFlags |= kObjChanged;
}

// Enlarges the room by n points, not to n points: with room for 40 and n = 10 the block becomes 50
// * 24 = 1200 bytes. Capacity changes only after the memory is there. On failure, or beyond
// kPolylineMaxPoints, an error is posted and the existing points stay usable, so callers have to
// compare count and capacity again.
void CPolyLine::GrowPoints(int32_t n) {
  if (n < 1) return;
  const int32_t grown = (points == 0 ? 0 : capacity) + n;
  if (grown <= kPolylineMaxPoints) {
    if (points == 0) {
      points = MemNewHandle(grown * kPointBytes);
      if (points != 0) {
        capacity = grown;
        return;
      }
    } else if (MemHandleResize(&points, grown * kPointBytes) == 0) {
      capacity = grown;
      return;
    }
  }
  // The store keeps its points and its room: a count beyond the room it claims
  // would read past the block. Later points are not taken.
  ResetErrorHandler(kErrMemory);
  PostError(kErrTools, kToolErrNoMemory);
  if (points == 0) capacity = 0;
}

// Appends a point unless its distance to the last one counts as zero, so a caller cannot assume
// that each call raises the count. The capacity is tested again after growing, because GrowPoints
// reports failure only through the error system.
void CPolyLine::AddPoint(const double* p) {
  if (pointCount >= capacity) GrowPoints(kPolylineGrowth);
  if (capacity == 0 || points == 0 || pointCount >= capacity) return;
  if (pointCount >= 1 && FpSign(Dist3(Pt(pointCount - 1), p)) == 0) return;
  std::memcpy(Pt(pointCount), p, kPointBytes);
  ++pointCount;
}

// A fixed polyline still held by an owner ignores the call and keeps its points. Otherwise the
// handle and the counts are cleared before the base class takes over, so nothing can reach the
// released block.
void CPolyLine::Delete() {
  if ((linkFlags & kLinkFixed) != 0 && Held() && curveOwner != nullptr) return;
  if (points != 0) MemHandleRelease(points);
  points = 0;
  pointCount = capacity = 0;
  CCurve::Delete();
}

CObject* CPolyLine::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CPolyLine* copy = CloneObjAs(*this);
  if (copy == nullptr) return nullptr;
  // Two objects must not own one block. The handle is cleared before anything can fail, since
  // Delete on the copy would otherwise release the points of the original.
  copy->points = 0;
  copy->capacity = copy->pointCount = 0;
  if (points != 0 && pointCount > 0) {
    copy->points = CopyStore(points, pointCount * kPointBytes);
    if (copy->points == 0) {
      copy->Delete();
      return nullptr;
    }
    // The copy gets no spare room: a source with 7 points in a store for 20 gives a capacity of 7,
    // and the next AddPoint has to grow it.
    copy->pointCount = copy->capacity = pointCount;
  }
  return copy;
}

// Writes the curve record, then version and point count, then the coordinates in one run; Read
// depends on this order. Returns 1 on failure and 0 on success, and spare room is not written.
int32_t CPolyLine::Write(int32_t mode) {
  if (WriteCurveRecord(mode) != 0) return 1;
  const int32_t n = points != 0 ? pointCount : 0;
  const int32_t head[2] = {kPolylineRecordVersion, n};
  if (WriteLongs(head, 2) != 0) return 1;
  return n > 0 && WriteReals(Pt(0), 3 * n) != 0 ? 1 : 0;
}

int32_t CPolyLine::Read(int32_t mode) {
  if (ReadCurveRecord(mode) != 0) return 1;
  int32_t head[2];
  if (ReadLongs(head, 2) != 0) return 1;
  const int32_t n = head[1];
  // The count comes from the stream, so it is bounded before it controls the loop.
  if (n < 0 || n > kPolylineMaxPoints) {
    PostBadRecord();
    return 1;
  }
  // A store that already exists is reused; its old points are simply overwritten.
  pointCount = 0;
  if (capacity == 0) GrowPoints(kPolylineGrowth);
  // Points are read one at a time, so the store only grows as far as the stream
  // really holds points.
  for (int32_t i = 0; i < n; ++i) {
    double p[3];
    if (ReadReals(p, 3) != 0) return 1;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      PostBadRecord();
      return 1;
    }
    const int32_t before = pointCount;
    AddPoint(p);
    // An unchanged count alone is no failure, because AddPoint also skips a point that repeats the
    // one before. Only together with a pending error does it end the read, so the final count may
    // be lower than the count in the record.
    if (pointCount == before && ErrAnyPending()) return 1;
  }
  return 0;
}

int32_t CPolyLine::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CPolyLine::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// ---- Attributes -----------------------------------------------------------------------

int32_t CPolyLine::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  // The layout of the output depends on the key: text of up to 16 bytes for the point count and 32
  // for the length, a raw integer for the capacity, three doubles for a point. The caller must
  // supply a buffer of that size.
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return CCurve::GetAttribute(key, out, qualifier);
  switch (key[1]) {
    case kPolylineAttrPointCount:
      std::snprintf(static_cast<char*>(out), 16, "%d", pointCount);
      return 1;
    case kPolylineAttrCapacity:
      std::memcpy(out, &capacity, sizeof capacity);
      return 1;
    case kPolylineAttrPoint: {
      double p[3] = {0, 0, 0};
      // A negative qualifier names no point and yields zeros, as does an index past the last
      // point, through GetPoint.
      if (qualifier >= 0) {
        const int32_t part[2] = {kHandlePoint, qualifier};
        GetPoint(part, p);
      }
      std::memcpy(out, p, sizeof p);
      return 0;
    }
    case kPolylineAttrLength: {
      double length = 0.0;
      double m[16];
      // The length is measured between points taken to world space, so a scale in the object's
      // matrices counts: a local length of 3 under a uniform scale of 2 gives 6.
      GetLocalToWorldMatrix(m);
      double prev[3] = {0, 0, 0};
      for (int32_t i = 0; i < pointCount && points != 0; ++i) {
        double w[3];
        TransformPoint3(Pt(i), m, w);
        if (i > 0) length += Dist3(prev, w);
        std::copy(w, w + 3, prev);
      }
      std::snprintf(static_cast<char*>(out), 32, "%g", length);
      return 1;
    }
    default: return CCurve::GetAttribute(key, out, qualifier);
  }
}

int32_t CPolyLine::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return CCurve::SetAttribute(key, value, qualifier);
  switch (key[1]) {
    // Count and length follow from the points, so a new value is accepted without effect.
    case kPolylineAttrPointCount:
    case kPolylineAttrLength: return 1;
    case kPolylineAttrCapacity: {
      // Only a value the store really holds: the field never claims room it lacks.
      int32_t v = 0;
      std::memcpy(&v, value, sizeof v);
      // With 480 bytes in the store, 20 is the highest value that passes, as 21 * 24 = 504. The
      // lower limit keeps the count from exceeding the room.
      if (points != 0 && v >= pointCount && v <= kPolylineMaxPoints && v * kPointBytes <= MemHandleSize(points))
        SetPointCapacity(static_cast<int16_t>(v));
      return 1;
    }
    case kPolylineAttrPoint:
      if (qualifier >= 0) {
        if (const AnimationServices* anim = GetAnimationServices(); anim != nullptr && anim->setKeyAtCurrentTime)
          anim->setKeyAtCurrentTime(this, key, value, qualifier, 1);
        const int32_t part[2] = {kHandlePoint, qualifier};
        SetPoint(part, static_cast<const double*>(value));
      }
      return 0;
    default: return CCurve::SetAttribute(key, value, qualifier);
  }
}

// Only the point attribute has one element per point; -1 answers for the others.
int32_t CPolyLine::GetAttributeCode(int32_t argument) const {
  return argument == kPolylineAttrPoint ? pointCount : -1;
}

// ---- Points -----------------------------------------------------------------------------

void CPolyLine::LocalPointAt(double t, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  if (points == 0 || pointCount < 1) return;
  if (pointCount == 1) {
    std::memcpy(out, Pt(0), kPointBytes);
    return;
  }
  // Each segment takes the same share of the parameter, whatever its length. With 5 points there
  // are 4 segments: t = 0.6 gives k = 2 and u = (0.6 - 0.5) * 4 = 0.4, so the result lies 40% of
  // the way from point 2 to point 3.
  const int32_t segments = pointCount - 1;
  int32_t k = static_cast<int32_t>(t * segments);
  // At t = 1 the product equals the segment count, one too many; clamping selects the last segment
  // with u = 1, its end point. A t outside 0..1 extends the first or last segment in a straight
  // line.
  k = std::clamp(k, 0, segments - 1);
  const double u = (t - static_cast<double>(k) / segments) * segments;
  const double* a = Pt(k);
  const double* b = Pt(k + 1);
  for (int c = 0; c < 3; ++c) out[c] = a[c] + (b[c] - a[c]) * u;
}

// The limit is the capacity and not the point count, so slots past the last point can be reached
// as well. SetIndexedPoint has the same limit and leaves the count alone.
int32_t CPolyLine::GetIndexedPoint(double* out, int32_t index) const {
  if (points == 0 || index < 0 || index >= capacity) return 0;
  std::memcpy(out, Pt(index), kPointBytes);
  return 1;
}

int32_t CPolyLine::SetIndexedPoint(const double* p, int32_t index) {
  if (points == 0 || index < 0 || index >= capacity) return 0;
  std::memcpy(Pt(index), p, kPointBytes);
  return 1;
}

// Moves the origin onto the first point without moving the shape, provided the local frame was the
// identity before, because the translation is replaced and not added to. Points (5,0,0) and
// (7,1,0) become (0,0,0) and (2,1,0) with the origin at (5,0,0).
void RecentrePolyline(CPolyLine* line) {
  if (line == nullptr || line->points == 0 || line->pointCount < 1) return;
  double first[3];
  // A copy is needed, since the loop at the end turns point 0 into zero on its first pass and
  // would then subtract nothing from the rest.
  std::memcpy(first, line->Pt(0), sizeof first);
  ObjLock(line);
  for (int k = 0; k < 3; ++k) line->localMatrix[12 + k] = first[k];
  // The cached view matrix and its inverse depend on the local matrix just changed, so both are
  // renewed here. A view matrix that cannot be inverted gets the identity as its inverse.
  if (auto* up = dynamic_cast<CGObj*>(line->parent)) {
    double parentView[16], view[16], inverse[16];
    up->GetViewSpaceMatrix(parentView);
    MatMul4(line->localMatrix, parentView, view);
    line->SetViewSpaceMatrix(view);
    if (MatInvert(4, view, inverse) != 0) MatIdent(4, inverse);
    line->SetViewSpaceInverse(inverse);
  }
  ObjUnlock(line);
  for (int32_t i = 0; i < line->pointCount; ++i)
    for (int k = 0; k < 3; ++k) line->Pt(i)[k] -= first[k];
}

// ---- Base shape -------------------------------------------------------------------------

void CPolyLine::SaveBaseShape(MemHandle* snapshot) {
  if (snapshot == nullptr) return;
  if (*snapshot == 0) {
    *snapshot = MemNewHandle(kSnapshotBytes);
    if (*snapshot == 0) {
      ResetErrorHandler(kErrMemory);
      return;
    }
  } else {
    Snapshot old = LoadSnapshot(*snapshot);
    if (old.store != 0) MemHandleRelease(old.store);
    // The cleared handle is written back at once, so that a failed copy further down, which
    // releases the whole snapshot, does not free the old points twice.
    old.store = 0;
    StoreSnapshot(*snapshot, old);
  }
  Snapshot s{static_cast<int16_t>(pointCount), static_cast<int16_t>(capacity), 0};
  if (points != 0) {
    // The whole block is copied, spare room included, so the capacity recorded beside it stays
    // true for the copy.
    s.store = CopyStore(points, MemHandleSize(points));
    if (s.store == 0) {
      ResetErrorHandler(kErrMemory);
      ReleaseSnapshot(*snapshot);
      *snapshot = 0;
      return;
    }
  }
  StoreSnapshot(*snapshot, s);
}

void CPolyLine::FreeBaseShape(MemHandle* snapshot) {
  if (snapshot == nullptr) return;
  ReleaseSnapshot(*snapshot);
  *snapshot = 0;
}

// The snapshot keeps its own copy and can be restored repeatedly. One whose counts do not fit its
// store is ignored and the polyline stays as it is.
void CPolyLine::RestoreBaseShape(MemHandle snapshot) {
  if (snapshot == 0) return;
  const Snapshot s = LoadSnapshot(snapshot);
  const int32_t bytes = s.store != 0 ? MemHandleSize(s.store) : 0;
  // Never more points than the copy holds.
  if (s.count < 0 || s.capacity < s.count || s.capacity * kPointBytes > bytes) return;
  // A block of equal size is overwritten in place. Otherwise the new copy is made before the old
  // block is released, so a failed allocation leaves the polyline intact.
  if (points == 0 || MemHandleSize(points) != bytes) {
    const MemHandle fresh = CopyStore(s.store, bytes);
    if (fresh == 0) {
      ResetErrorHandler(kErrMemory);
      PostError(kErrTools, kToolErrNoMemory);
      return;
    }
    if (points != 0) MemHandleRelease(points);
    points = fresh;
  } else if (bytes > 0) {
    std::memcpy(MemHandleDref(points), MemHandleDref(s.store), static_cast<size_t>(bytes));
  }
  pointCount = s.count;
  capacity = s.capacity;
  objFlags |= kObjChangedAndDirty;
}

// The clone gets its own points, so either snapshot can be freed without touching the other. Its
// store is cut to the recorded capacity, which may be less than the size of the source block.
MemHandle CPolyLine::CloneBaseShape(MemHandle snapshot) {
  if (snapshot == 0) return 0;
  Snapshot s = LoadSnapshot(snapshot);
  const MemHandle copy = MemNewHandle(kSnapshotBytes);
  if (copy == 0) {
    ResetErrorHandler(kErrMemory);
    return 0;
  }
  if (s.store != 0) {
    s.store = CopyStore(s.store, std::max<int32_t>(s.capacity, 0) * kPointBytes);
    if (s.store == 0) {
      ResetErrorHandler(kErrMemory);
      MemHandleRelease(copy);
      return 0;
    }
  }
  StoreSnapshot(copy, s);
  return copy;
}

int32_t CPolyLine::WriteBaseShape(MemHandle snapshot) {
  const int32_t exists = snapshot != 0 ? 1 : 0;
  // A leading 1 or 0 tells ReadBaseShape whether a snapshot follows, so an absent one can be
  // streamed too.
  if (WriteLongs(&exists, 1) != 0) return 1;
  if (snapshot == 0) return 0;
  const Snapshot s = LoadSnapshot(snapshot);
  const int32_t capacityPoints = s.store != 0 ? std::max<int32_t>(s.capacity, 0) : 0;
  const int32_t head[2] = {s.count, capacityPoints};
  if (WriteLongs(head, 2) != 0) return 1;
  // All the room is written, not only the counted points; ReadBaseShape accordingly reads as many
  // points as the capacity says.
  return capacityPoints > 0 && WriteReals(static_cast<const double*>(MemHandleDref(s.store)), 3 * capacityPoints) != 0
             ? 1
             : 0;
}

int32_t CPolyLine::ReadBaseShape(MemHandle* out) {
  *out = 0;
  int32_t exists = 0;
  if (ReadLongs(&exists, 1) != 0) return 1;
  if (exists == 0) return 0;
  int32_t head[2];
  if (ReadLongs(head, 2) != 0) return 1;
  const int32_t count = head[0], cap = head[1];
  if (cap < 0 || cap > kPolylineMaxPoints || count < 0 || count > cap) {
    PostBadRecord();
    return 1;
  }
  // The points are read before anything of their size is kept.
  const MemHandle snapshot = MemNewHandle(kSnapshotBytes);
  const MemHandle store = MemNewHandle(std::max(cap, 1) * kPointBytes);
  if (snapshot == 0 || store == 0) {
    if (snapshot != 0) MemHandleRelease(snapshot);
    if (store != 0) MemHandleRelease(store);
    ResetErrorHandler(kErrMemory);
    PostError(kErrTools, kToolErrNoMemory);
    return 1;
  }
  // Now the snapshot owns the store, so a failure in the loop releases both with a single call.
  StoreSnapshot(snapshot, Snapshot{static_cast<int16_t>(count), static_cast<int16_t>(cap), store});
  for (int32_t i = 0; i < cap; ++i) {
    double p[3];
    if (ReadReals(p, 3) != 0 || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      // A failed read may have posted its own error, which is kept; a value that is not finite has
      // none yet.
      if (!ErrAnyPending()) PostBadRecord();
      ReleaseSnapshot(snapshot);
      return 1;
    }
    std::memcpy(static_cast<double*>(MemHandleDref(store)) + 3 * i, p, sizeof p);
  }
  *out = snapshot;
  return 0;
}

// ---- Bounds and handles -----------------------------------------------------------------

void CPolyLine::AddToBounds(int32_t useMatrix, double* box) {
  if (points == 0 || pointCount < 1) {
    std::fill(box, box + 6, 0.0);
    return;
  }
  for (int32_t i = 0; i < pointCount; ++i) {
    double p[3];
    std::memcpy(p, Pt(i), sizeof p);
    if (useMatrix != 0) MsTransVect(p, p);
    for (int k = 0; k < 3; ++k) {
      if (i == 0 || p[k] < box[k]) box[k] = p[k];
      if (i == 0 || p[k] > box[k + 3]) box[k + 3] = p[k];
    }
  }
  CGObj::AddToBounds(useMatrix, box);
}

// Closes the chain when an end marked by SetPoint was left near the other one. The marks are
// cleared before the tests, so each move gets one attempt. The moved end jumps onto the one that
// stayed; if both are marked, the first takes the place of the last.
void CPolyLine::EndJoin() {
  if ((curveFlags & (kCurveFirstMoved | kCurveLastMoved)) == 0) return;
  const bool firstMoved = (curveFlags & kCurveFirstMoved) != 0;
  curveFlags &= ~(kCurveFirstMoved | kCurveLastMoved);
  if (points == 0 || pointCount < 2) return;
  double* first = Pt(0);
  double* last = Pt(pointCount - 1);
  int16_t a[2], b[2];
  if (LocalToScreen(first, a) == 0 || LocalToScreen(last, b) == 0) return;
  // Being close on screen is not enough, since ends far apart in depth can fall on the same pixel;
  // the distance in space has to count as zero as well.
  if (ScreenPointDist(a, b) > kPickRadius || FpRSign(Dist3(first, last)) != 0) return;
  if (firstMoved) {
    std::memcpy(first, last, kPointBytes);
  } else {
    std::memcpy(last, first, kPointBytes);
  }
}

void CPolyLine::UpdateBounds() {
  // The ends are joined first, so the bounds are computed from the final points.
  EndJoin();
  CCurve::UpdateBounds();
}

// With the edit frame flag set, the frame is unrotated and centred on the current handle;
// otherwise it is the object's own local matrix.
void CPolyLine::GetEditFrame(double* out) const {
  if ((objFlags & kObjEditFrame) == 0) {
    GetLocalMatrix(out);
    return;
  }
  MatIdent(4, out);
  double p[3] = {0, 0, 0};
  const_cast<CPolyLine*>(this)->GetPoint(currentHandle, p);
  std::copy(p, p + 3, out + 12);
}

// The output is zeroed first, so the origin handle, whose index equals the point count, yields the
// local origin.
void CPolyLine::GetPoint(const int32_t* part, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  if (part == nullptr || part[0] != kHandlePoint || points == 0) return;
  if (part[1] >= 0 && part[1] < pointCount) std::memcpy(out, Pt(part[1]), kPointBytes);
}

void CPolyLine::SetPoint(const int32_t* part, const double* point) {
  if (part == nullptr || part[0] != kHandlePoint) return;
  CCurve::SetPoint(part, point);
  objFlags |= kObjHandleMoved;
  // Asked before any coordinate changes, so the answer describes the shape as it was before the
  // edit.
  const bool closed = IsClosed() != 0;
  const int32_t n = pointCount, i = part[1];
  if (i < 0 || i > n || points == 0) return;
  // The index after the last point is the origin handle, which moves the whole object. With the
  // local origin at (10,0,0), no rotation or scale and point (2,0,0), the target is (12,0,0) and
  // the object shifts by (2,0,0).
  if (i == n) {
    double target[3], m[16];
    TransformPoint3(point, localMatrix, target);
    MatIdent(4, m);
    for (int k = 0; k < 3; ++k) m[12 + k] = target[k] - localMatrix[12 + k];
    TransformObj(m);
    return;
  }
  if (const AnimationServices* anim = GetAnimationServices();
      anim != nullptr && anim->isAutoKeying != nullptr && anim->isAutoKeying() != 0) {
    if (i == 0) curveFlags |= kCurveFirstMoved;
    if (i == n - 1) curveFlags |= kCurveLastMoved;
  }
  double delta[3];
  for (int k = 0; k < 3; ++k) delta[k] = point[k] - Pt(i)[k];
  std::memcpy(Pt(i), point, kPointBytes);
  // In a closed chain the first and last points stand for one corner. The opposite end is shifted
  // by the same delta and not overwritten, so a tiny gap between them keeps its size.
  if (closed && (i == 0 || i == n - 1)) {
    double* other = Pt(i == 0 ? n - 1 : 0);
    for (int k = 0; k < 3; ++k) other[k] += delta[k];
  }
  currentHandle[0] = part[0];
  currentHandle[1] = i;
}

// The upper limit includes the point count itself, because that index is the origin handle.
void CPolyLine::TransformPoint(const int32_t* part, const double* matrix) {
  if (open == 0 || part == nullptr || part[0] != kHandlePoint || part[1] < 0 || part[1] > pointCount) return;
  CCurve::TransformPoint(part, matrix);
}

int32_t CPolyLine::HitPoint(int32_t hit, int32_t* outPart) { return HitControlPoint(hit, outPart); }

void CPolyLine::SelectHandle(int32_t index, int32_t extend) {
  currentHandle[0] = kHandlePoint;
  currentHandle[1] = index;
  auto* model = dynamic_cast<CGModel*>(CurrentModel());
  if (model != nullptr && model->selection != nullptr) model->selection->SelectPart(this, kHandlePoint, index, extend);
}

// The rectangle holds the lower x and y, then the upper x and y, and points on its edge count as
// inside. Points that cannot be projected are skipped. Each hit extends the selection, and the
// last one remains the current handle.
int32_t CPolyLine::HitPointsInRect(const int16_t* rect) {
  if (open == 0 || points == 0 || pointCount < 1) return 0;
  currentHandle[0] = currentHandle[1] = 0;
  int32_t taken = 0;
  for (int32_t i = 0; i < pointCount; ++i) {
    int16_t s[2];
    if (LocalToScreen(Pt(i), s) == 0) continue;
    if (s[0] < rect[0] || s[0] > rect[2] || s[1] < rect[1] || s[1] > rect[3]) continue;
    SelectHandle(i, 1);
    taken = 1;
  }
  return taken;
}

void CPolyLine::SelectFirstPoint(const int32_t*) { SelectHandle(0, 1); }

void CPolyLine::SelectNextPoint(const int32_t* part) {
  if (part == nullptr || part[0] != kHandlePoint) {
    SelectFirstPoint(part);
    return;
  }
  int32_t next = part[1] + 1;
  if (next >= pointCount) next = 0;
  // The new index is written back into the caller's handle so that the next call continues from
  // there; the array passed in must therefore be writable. After the last point it wraps to 0.
  auto* handle = const_cast<int32_t*>(part);
  handle[1] = next;
  SelectHandle(next, 1);
}

// ---- Drawing and output -----------------------------------------------------------------

void CPolyLine::DrawSegment(int32_t a, int32_t b) {
  Rdr(&RenderServices::moveTo3D, static_cast<const double*>(Pt(a)));
  Rdr(&RenderServices::lineTo3D, static_cast<const double*>(Pt(b)));
}

void CPolyLine::DrawGeometry() {
  // A held polyline that is not open draws nothing itself, unless it serves as a trim curve.
  if (Held() && open == 0 && ownerRole != kRoleTrim) return;
  if (points == 0 || pointCount < 1) return;
  CGObj::DrawGeometry();
  Rdr(&RenderServices::setClipFlags, -1);
  Rdr(&RenderServices::setColor, objNumber);
  Rdr(&RenderServices::moveTo3D, static_cast<const double*>(Pt(0)));
  for (int32_t i = 1; i < pointCount; ++i) Rdr(&RenderServices::lineTo3D, static_cast<const double*>(Pt(i)));
  if (open != 0 && Rdr(&RenderServices::getRenderStyle) != OVERLAYRENDER) DrawPointHandles();
}

void CPolyLine::DrawPointHandles() {
  if (points == 0) return;
  Rdr(&RenderServices::setColor, objNumber);
  const auto* up = dynamic_cast<const CGObj*>(parent);
  for (int32_t i = 0; i < pointCount; ++i) {
    if (Held() && up != nullptr) {
      Rdr(&RenderServices::drawMarker, static_cast<const double*>(Pt(i)), up->objNumber);
    } else {
      Rdr(&RenderServices::drawPoint, static_cast<const double*>(Pt(i)));
    }
  }
  DrawIdLabel();
}

void CPolyLine::DrawPointHandle(const int32_t* part) {
  if (part == nullptr || part[0] != kHandlePoint || points == 0) return;
  const int32_t n = pointCount, i = part[1];
  if (i < 0 || i > n) return;
  // The origin handle stands for the whole object, so all of it is drawn.
  if (i == n) {
    DrawGeometry();
    DrawIdLabel();
    return;
  }
  Rdr(&RenderServices::setColor, objNumber);
  Rdr(&RenderServices::drawPoint, static_cast<const double*>(Pt(i)));
  if ((objFlags & kObjHandleMoved) == 0 || i != currentHandle[1]) return;
  // Clearing the flag makes the neighbouring segments a one-time extra after SetPoint; later calls
  // draw just the point.
  objFlags &= ~kObjHandleMoved;
  const bool closed = IsClosed() != 0;
  if (i > 0) {
    DrawSegment(i - 1, i);
  } else if (closed) {
    // The last point of a closed chain repeats point 0, so the true neighbour is n - 2. With 5
    // points, moving point 0 draws 3-0 and 0-1, and moving point 4 draws 3-4 and 1-4.
    DrawSegment(n - 2, 0);
  }
  if (i < n - 1) {
    DrawSegment(i, i + 1);
  } else if (closed) {
    DrawSegment(1, n - 1);
  }
}

// Sends the points as one path in local coordinates. Held polylines are left out, and construction
// geometry goes out only on request. The driver's entries are all checked before NewPath, so a
// path is never begun that could not be ended.
void CPolyLine::SendPathToDriver(int32_t exportConstr) {
  if (points == 0 || pointCount < 1 || Held()) return;
  if ((linkFlags & kLinkConstruction) != 0 && exportConstr == 0) return;
  DriverTable* driver = CurrentDriverTable();
  if (driver == nullptr || driver->NewPath == nullptr || driver->MoveTo == nullptr || driver->LineTo == nullptr ||
      driver->EndPath == nullptr)
    return;
  auto at = [this](int32_t i) { return Point3{Pt(i)[0], Pt(i)[1], Pt(i)[2]}; };
  driver->NewPath();
  const Point3 first = at(0);
  driver->MoveTo(&first);
  for (int32_t i = 1; i < pointCount; ++i) {
    const Point3 p = at(i);
    driver->LineTo(&p);
  }
  driver->EndPath();
}

void CPolyLine::TransformGeometry(const double* matrix) {
  if (points == 0) return;
  // Source and target are the same point, so TransformPoint3 has to read all three coordinates
  // before it writes any.
  for (int32_t i = 0; i < pointCount; ++i) TransformPoint3(Pt(i), matrix, Pt(i));
}

void CPolyLine::ApplyDeformation() {
  if (points == 0 || pointCount == 0) return;
  CGObj::ApplyDeformation();
  // The points lie one after another in the block, so they can be passed as one array starting at
  // point 0; the test above ensures that this point exists.
  DeformObjectPoints(this, Pt(0), pointCount, 3);
}
