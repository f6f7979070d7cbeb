/*
 * Keeps an editable curve as a record of local control points in the handle curveData, and edits,
 * picks, draws and evaluates it. Points run joint, handle, handle, joint: index 3j is a joint, 3j
 * - 1 and 3j + 1 are its handles, and an index equal to the point count stands for the object's
 * origin. SetPoint sends an edit on to MoveCurveJoint, MoveHandle or TransformObj according to
 * that index. Work in world space goes through ToBezierData, whose copy the user releases. A curve
 * without data has handle 0, which the methods test before they lock it.
 */
#include "curves/CBezier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/AnimationServices.h"
#include "core/Journal.h"
#include "curves/ArcLength.h"
#include "curves/BezierEval.h"
#include "curves/CurveDataRecord.h"
#include "curves/CurveEdit.h"
#include "curves/CurveFlatten.h"
#include "curves/GeomHelpers.h"
#include "curves/ObjectConversions.h"
#include "model/services/DeformationOps.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelServices.h"
#include "model/RulerFormat.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

// One permanent record shared by all curves, in which DrawPointHandle gathers the segments beside
// a moved point. It stays 0 when BezierModuleInit gets no memory, and that drawing is then left
// out.
MemHandle gScratch = 0;
constexpr int16_t kUndoText = 630;
constexpr int32_t kCornerGrowth = 4;


// The box holds the minimum in its first three reals and the maximum in the last three. It must
// already contain a point, as AddToBounds ensures with point 0.
void Grow(double* box, const double* p) {
  for (int k = 0; k < 3; ++k) {
    box[k] = std::min(box[k], p[k]);
    box[k + 3] = std::max(box[k + 3], p[k]);
  }
}

// Point i in three reals (rational points divided by their weight).
void Point3(const CurveData& rec, int32_t i, double* out) {
  // Missing coordinates become 0, so a planar (3, 4) gives (3, 4, 0). A rational (2, 4, 6, 2)
  // gives (1, 2, 3); a weight of 0 leaves the coordinates undivided.
  const double* p = rec.Point(i);
  const int32_t k = rec.Dimension();
  for (int c = 0; c < 3; ++c) out[c] = c < k ? p[c] : 0.0;
  if (rec.Rational() != 0 && k == 4 && p[3] != 0.0)
    for (int c = 0; c < 3; ++c) out[c] /= p[3];
}

double Dist3(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Adds joint j to the corner list in index form, ascending, once; the list grows by
// four entries. False when it cannot grow (the list is then emptied).
bool AddCornerIndex(const CurveData& rec, int32_t joint) {
  const int32_t count = rec.CornerCount(), capacity = rec.CornerCapacity();
  MemHandle list = rec.CornerHandle();
  if (list == 0 || count >= capacity) {
    const int32_t grown = (list == 0 ? 0 : capacity) + kCornerGrowth;
    // The resize works on a copy of the handle. A missing list starts with 4 entries of 8 bytes; a
    // full list of 4 grows to 8 entries, 64 bytes.
    MemHandle resized = list;
    const bool ok = list == 0 ? (resized = MemNewHandle(grown * 8)) != 0 : MemHandleResize(&resized, grown * 8) == 0;
    if (!ok) {
      ResetErrorHandler(kErrMemory);
      rec.SetCornerCount(0);
      return false;
    }
    list = resized;
    rec.SetCornerHandle(list);
    rec.SetCornerCapacity(grown);
  }
  auto* entries = static_cast<uint8_t*>(MemHandleLock(list));
  int32_t at = 0;
  int16_t v = 0;
  // The first two bytes of an entry hold the joint index. With 2, 5, 9 in the list and joint 7,
  // the scan stops at 9, which then moves up by one entry. A joint already listed leaves the list
  // as it is and counts as success.
  for (; at < count; ++at) {
    std::memcpy(&v, entries + at * 8, 2);
    if (v == joint) {
      MemHandleUnlock(list);
      return true;
    }
    if (v > joint) break;
  }
  std::memmove(entries + (at + 1) * 8, entries + at * 8, static_cast<size_t>(count - at) * 8);
  std::memset(entries + at * 8, 0, 8);
  v = static_cast<int16_t>(joint);
  std::memcpy(entries + at * 8, &v, 2);
  rec.SetCornerCount(count + 1);
  MemHandleUnlock(list);
  return true;
}

// Undo and redo of a handle edit exchange the stored data with the curve's.
void SwapCurveData(CObject* target, uint32_t* data, int32_t*) {
  auto* curve = dynamic_cast<CBezier*>(target);
  if (curve == nullptr) return;
  // Called before the exchange, while the curve still has its former shape.
  curve->InvalidateObj();
  // After the exchange the undo step holds the other version, which is why this one function
  // serves both undo and redo.
  std::swap(curve->curveData, *data);
  curve->objFlags |= kObjChangedAndDirty;
  if (curve->Held()) curve->curveFlags |= kCurveShapeChanged;
  // A shown motion path takes its track along.
  if (curve->Held() && curve->ownerRole == kRoleMotionPath) {
    if (const MotionPathServices* paths = GetMotionPathServices(); paths != nullptr && paths->pathCurveEdited != nullptr)
      paths->pathCurveEdited(curve);
  }
  ModelNotifyObjChanged(curve);
  RefreshCurrentModel();
}

// The step owns whichever version the curve is not using, and that one is released with it.
void FreeCurveData(CObject*, uint32_t* data, int32_t*) {
  ReleaseCurveData(*data);
  *data = 0;
}

}  // namespace

// A second call keeps the record already made. Degree and dimension are set once here, because
// DrawPointHandle writes only the points and the count.
void BezierModuleInit() {
  if (gScratch != 0) return;
  gScratch = MemNewPermHandle(kBezierScratchBytes);
  if (gScratch == 0) return;
  const CurveData rec(MemHandleDref(gScratch));
  rec.SetDegree(3);
  rec.SetDimension(3);
}

void BezierModuleExit() {
  if (gScratch != 0) MemHandleRelease(gScratch);
  gScratch = 0;
}

MemHandle BezierHandleScratch() { return gScratch; }

// Ownership of former passes to the undo step, so the caller must not release it. The curve is
// expected to hold its new data already, since an undo exchanges the two.
void RecordCurveDataUndo(CBezier* curve, MemHandle former) {
  RecordUndoStep(CurrentJournal(), curve, former, SwapCurveData, SwapCurveData, FreeCurveData, kUndoText, 0, 0);
}

// ---- Life -----------------------------------------------------------------------------

void CBezier::InitBezier(TNode* frame, int32_t dimension, int32_t degree, int32_t count, int32_t rational) {
  // A record already held is not resized: only its header is written, so it must have room for
  // count points of this dimension.
  if (curveData == 0) {
    curveData = MemNewHandle(CurveDataSize(count, dimension));
    if (curveData == 0 || ErrAnyPending()) {
      if (curveData != 0) MemHandleRelease(curveData);
      curveData = 0;
      // The object is still initialised after this error, with curveData 0.
      PostError(kErrTools, kToolErrNoMemory);
    }
  }
  if (curveData != 0) {
    const CurveData rec(MemHandleDref(curveData));
    rec.SetDimension(dimension);
    rec.SetDegree(degree);
    rec.SetCount(count);
    rec.SetRational(rational);
  }
  InitCurve(frame);
}

void CBezier::Delete() {
  // A held, fixed curve with an owner stays. The owner has to clear kLinkFixed first, or the call
  // does nothing.
  if ((linkFlags & kLinkFixed) != 0 && Held() && curveOwner != nullptr) return;
  ReleaseCurveData(curveData);
  curveData = 0;
  CCurve::Delete();
}

CObject* CBezier::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CBezier* copy = CloneObjAs(*this);
  if (copy == nullptr) return nullptr;
  // The copy must not keep the source's handle: its Delete, used below when duplication fails,
  // would release the source's data.
  copy->curveData = 0;
  if (curveData != 0) {
    CurveDataLock lock(curveData);
    copy->curveData = DuplicateCurveData(*lock);
    if (copy->curveData == 0) {
      copy->Delete();
      return nullptr;
    }
  }
  return copy;
}

int32_t CBezier::Write(int32_t mode) {
  if (WriteCurveRecord(mode) != 0) return 1;
  if (curveData == 0) {
    // A curve without data stores an empty one, which reads back as it is.
    uint8_t empty[kCurveHeaderSize + kCurveSpareBytes] = {};
    return WriteCurveDataRecord(CurveData(empty));
  }
  CurveDataLock lock(curveData);
  return WriteCurveDataRecord(*lock);
}

int32_t CBezier::Read(int32_t mode) {
  if (ReadCurveRecord(mode) != 0) return 1;
  const MemHandle data = ReadCurveDataRecord();
  if (data == 0) return 1;
  // The old data goes only after the new record has been read, so a failed read of it leaves the
  // former points in place.
  ReleaseCurveData(curveData);
  curveData = data;
  return 0;
}

void CBezier::Remove() {
  if ((linkFlags & kLinkInternal) != 0) return;
  CGObj::Remove();
}

// ---- Attributes -----------------------------------------------------------------------

int32_t CBezier::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return CCurve::GetAttribute(key, out, qualifier);
  switch (key[1]) {
    case kBezierAttrCount: {
      int32_t n = 0;
      GetPointCount(&n);
      std::memcpy(out, &n, sizeof n);
      return 1;
    }
    case kBezierAttrPoint: {
      double p[3] = {0, 0, 0};
      // A negative qualifier answers (0, 0, 0). A tangent handle is answered relative to its
      // joint, the same form SetAttribute takes.
      if (qualifier >= 0) {
        const int32_t part[2] = {kHandlePoint, qualifier};
        GetPointOffset(part, p);
      }
      std::memcpy(out, p, sizeof p);
      return 0;
    }
    case kBezierAttrLength: {
      double length = 0.0;
      if (curveData != 0) {
        CurveDataLock lock(curveData);
        // Measured on the local points, so the object's own matrix has no part in the length. The
        // caller's buffer must have room for kRulerTextSize characters.
        length = CurveDataLength(*lock);
      }
      RealToRuler(length, static_cast<char*>(out), kRulerTextSize);
      return 1;
    }
    default: return CCurve::GetAttribute(key, out, qualifier);
  }
}

int32_t CBezier::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return CCurve::SetAttribute(key, value, qualifier);
  switch (key[1]) {
    case kBezierAttrCount:
    // Count and length cannot be set: the value is ignored and nothing changes.
    case kBezierAttrLength: return 1;
    case kBezierAttrPoint:
      // The point count itself is allowed as an index, because SetPoint takes it as the origin and
      // moves the whole object.
      if (qualifier >= 0 && qualifier <= PointCount()) {
        const int32_t part[2] = {kHandlePoint, qualifier};
        SetPointOffset(part, static_cast<const double*>(value));
      }
      return 0;
    default: return CCurve::SetAttribute(key, value, qualifier);
  }
}

int32_t CBezier::GetAttributeCode(int32_t argument) const {
  return argument == kBezierAttrPoint ? const_cast<CBezier*>(this)->PointCount() : -1;
}

// ---- Own operations -------------------------------------------------------------------

bool CBezier::GetPointCount(int32_t* out) {
  // On false the output is left alone; PointCount relies on this by starting from 0.
  if (curveData == 0) return false;
  *out = CurveData(MemHandleDref(curveData)).Count();
  return true;
}

int32_t CBezier::PointCount() {
  int32_t n = 0;
  GetPointCount(&n);
  return n;
}

int32_t CBezier::GetIndexedPoint(double* out, int32_t index) {
  if (curveData == 0) return 0;
  CurveDataLock lock(curveData);
  if (index < 0 || index >= lock->Count()) return 0;
  // A rational curve copies four reals, with the coordinates as stored and not divided by the
  // weight, so out needs room for the fourth.
  std::memcpy(out, lock->Point(index), (lock->Rational() != 0 ? 4 : 3) * sizeof(double));
  return 1;
}

int32_t CBezier::SetPointCount(const int32_t* count) {
  if (curveData == 0) return 0;
  // The handle is not resized: never a count the handle cannot hold.
  const int32_t k = CurveData(MemHandleDref(curveData)).Dimension();
  // Only the count in the header changes. Raising it brings in whatever the block already holds
  // there, so the caller sets those points itself.
  if (*count < 0 || CurveDataSize(*count, k) > MemHandleSize(curveData)) return 0;
  CurveData(MemHandleDref(curveData)).SetCount(*count);
  return 1;
}

int32_t CBezier::SetIndexedPoint(const double* source, int32_t index) {
  if (curveData == 0) return 0;
  CurveDataLock lock(curveData);
  if (index < 0 || index >= lock->Count()) return 0;
  std::memcpy(lock->Point(index), source, (lock->Rational() != 0 ? 4 : 3) * sizeof(double));
  return 1;
}

void CBezier::BezierPointAt(double t, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  if (curveData == 0) return;
  double p[4] = {0, 0, 0, 0};
  {
    CurveDataLock lock(curveData);
    if (lock->Count() < 1) return;
    // A parameter outside 0 to 1 is taken at the nearer end. The buffer has a fourth real for
    // rational points.
    EvalCurvePoint(*lock, std::clamp(t, 0.0, 1.0), p);
  }
  LocalToWorld(p, out);
}

// Coinciding ends count only for a held curve, while the joined flag makes any curve with data
// count as closed.
bool CBezier::ClosedForEdit() {
  if (curveData == 0) return false;
  CurveDataLock lock(curveData);
  return (Held() && IsCurveDataClosed(*lock)) || (curveFlags & kCurveEndsJoined) != 0;
}

// Moves one tangent handle. Unless the joint is a corner or B is down, the handle on its other
// side is turned to stay in line with it, keeping its own length. Only cubic data of dimension 3
// is edited.
void CBezier::MoveHandle(int32_t i, const double* position) {
  if (curveData == 0) return;
  const bool breakKey = CurveKeyDown('B');
  {
    // This lock ends with its scope because EnsureJointParams below takes the handle's address and
    // can leave it 0.
    CurveDataLock lock(curveData);
    if (lock->Dimension() != 3 || lock->Degree() != 3 || i < 0 || i >= lock->Count()) return;
  }
  // Both handles of a joint give the same j: indices 5 and 7 give 2, whose joint is point 6.
  const int32_t j = (i + 1) / 3, J = 3 * j;
  bool corner = false;
  bool indexForm = false;
  if (CurveData(MemHandleDref(curveData)).CornerCount() > 0 || breakKey) {
    EnsureJointParams(&curveData);
    if (curveData == 0) return;
    const CurveData rec(MemHandleLock(curveData));
    if (rec.JointFlag() != 0) {
      // Corners are stored as parameters, which depend on the joint table. As joint indices they
      // stay valid while the handle's new length changes that table.
      CornerParamsToIndices(rec, rec.JointTable());
      indexForm = true;
      corner = IsCornerIndex(rec, j);
      // With B down a smooth joint is entered in the corner list, so later moves without the key
      // leave its other handle alone too.
      if (!corner && breakKey) {
        AddCornerIndex(rec, j);
        corner = true;
      }
    }
    MemHandleUnlock(curveData);
  }
  const CurveData rec(MemHandleLock(curveData));
  const int32_t n = rec.Count();
  const bool closed = IsCurveDataClosed(rec);
  // With 7 points these are indices 0, 1, 5 and 6, all belonging to an end joint. An end is smooth
  // only when the curve is closed and its tangents continue across the seam.
  if (i <= 1 || i >= n - 2) {
    if (!closed || !EndTangentsContinue(rec)) corner = true;
  }
  // The opposite handle of an end joint lies across the seam of a closed curve.
  int32_t opposite = i < J ? J + 1 : J - 1;
  // On a closed curve of 7 points, handle 1 has its partner at 5 and handle 5 has its partner at
  // 1. An open curve has none, marked by -1.
  if (opposite < 0) opposite = closed ? n - 2 : -1;
  if (opposite >= n) opposite = closed ? 1 : -1;
  double* moved = rec.Point(i);
  std::memcpy(moved, position, 3 * sizeof(double));
  if (!corner && !breakKey && opposite >= 0) {
    const double* pivot = rec.Point(J);
    double* other = rec.Point(opposite);
    // The partner's length is measured before it is turned. With the joint at the origin, the
    // moved handle at (2, 0, 0) and a partner 3 away, the partner goes to (-3, 0, 0). A handle
    // placed on its joint gives no direction, so the partner stays.
    const double away = Dist3(pivot, moved), keep = Dist3(other, pivot);
    if (away > 0.0)
      for (int k = 0; k < 3; ++k) other[k] = pivot[k] + (pivot[k] - moved[k]) * keep / away;
  }
  if (indexForm) {
    // The table follows the new handle lengths; the corners return to parameters.
    if (rec.CornerCount() > 0) {
      ComputeJointParams(rec, rec.Points(), rec.Segments(), rec.JointTable());
      CornerIndicesToParams(rec, rec.JointTable());
    } else {
      rec.SetJointFlag(0);
    }
  }
  MemHandleUnlock(curveData);
}

// ---- Points and handles ---------------------------------------------------------------

void CBezier::GetEditFrame(double* out) const {
  // Without the edit-frame flag the frame is the object's local matrix. With it, the frame has
  // identity axes and sits at the selected point's local position.
  if ((objFlags & kObjEditFrame) == 0) {
    GetLocalMatrix(out);
    return;
  }
  MatIdent(4, out);
  double p[3] = {0, 0, 0};
  const_cast<CBezier*>(this)->GetPoint(currentHandle, p);
  out[12] = p[0];
  out[13] = p[1];
  out[14] = p[2];
}

void CBezier::GetPoint(const int32_t* part, double* out) {
  if (part == nullptr || part[0] != kHandlePoint || curveData == 0) return;
  CurveDataLock lock(curveData);
  const int32_t n = lock->Count();
  // Three stored reals are copied without dividing by a weight. An index outside 0 to n leaves out
  // as it was, which is why callers fill it beforehand.
  if (part[1] >= 0 && part[1] < n) {
    std::memcpy(out, lock->Point(part[1]), 3 * sizeof(double));
  } else if (part[1] == n) {
    out[0] = out[1] = out[2] = 0.0;
  }
}

void CBezier::SetPoint(const int32_t* part, const double* point) {
  if (part == nullptr || part[0] != kHandlePoint || curveData == 0) return;
  const int32_t n = PointCount(), i = part[1];
  if (i < 0 || i > n) return;
  CCurve::SetPoint(part, point);
  objFlags |= kObjHandleMoved;
  if (i == n) {
    double target[3], m[16];
    TransformPoint3(point, localMatrix, target);
    MatIdent(4, m);
    // The origin's new place is the point taken through the local matrix, and the object moves by
    // the difference. With the origin at (5, 0, 0) and no rotation, a point (1, 0, 0) maps to (6,
    // 0, 0), a move of (1, 0, 0).
    for (int k = 0; k < 3; ++k) m[12 + k] = target[k] - localMatrix[12 + k];
    TransformObj(m);
    return;
  }
  // A moved end may land on the other one: the next bounds update joins them.
  if (const AnimationServices* anim = GetAnimationServices();
      anim != nullptr && anim->isAutoKeying != nullptr && anim->isAutoKeying() != 0) {
    // Only noted here; UpdateBounds does the joining and clears both flags.
    if (i == 0) curveFlags |= kCurveFirstMoved;
    if (i == n - 1) curveFlags |= kCurveLastMoved;
  }
  if (i % 3 == 0) {
    const bool closed = ClosedForEdit();
    MoveCurveJoint(&curveData, i / 3, closed, (curveFlags & kCurveSmoothClosed) != 0, point);
  } else {
    MoveHandle(i, point);
  }
  // A shown motion path is its track: the track takes the new shape.
  if (Held() && ownerRole == kRoleMotionPath) {
    if (const MotionPathServices* paths = GetMotionPathServices(); paths != nullptr && paths->pathCurveEdited != nullptr)
      paths->pathCurveEdited(this);
  }
}

void CBezier::GetPointOffset(const int32_t* part, double* out) {
  GetPoint(part, out);
  // Joints and the origin are answered as positions, handles as offsets. With joint 3 at (1, 1, 0)
  // and handle 4 at (3, 1, 0), handle 4 answers (2, 0, 0).
  if (part == nullptr || part[0] != kHandlePoint || part[1] % 3 == 0 || part[1] >= PointCount()) return;
  const int32_t joint[2] = {kHandlePoint, 3 * ((part[1] + 1) / 3)};
  double j[3] = {0, 0, 0};
  GetPoint(joint, j);
  for (int k = 0; k < 3; ++k) out[k] -= j[k];
}

void CBezier::SetPointOffset(const int32_t* part, const double* point) {
  // The reverse of GetPointOffset: the joint's position is added to a handle's offset before
  // SetPoint. The sum is made in a copy, so the caller's point is not changed.
  double p[3] = {point[0], point[1], point[2]};
  if (part != nullptr && part[0] == kHandlePoint && part[1] % 3 != 0 && part[1] < PointCount()) {
    const int32_t joint[2] = {kHandlePoint, 3 * ((part[1] + 1) / 3)};
    double j[3] = {0, 0, 0};
    GetPoint(joint, j);
    for (int k = 0; k < 3; ++k) p[k] += j[k];
  }
  SetPoint(part, p);
}

void CBezier::TransformPoint(const int32_t* part, const double* matrix) {
  if (open != 0) CCurve::TransformPoint(part, matrix);
}

int32_t CBezier::SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) {
  *index = -1;
  if (curveData == 0) return 0;
  const int32_t n = PointCount();
  // The order decides, not the distance: the first candidate within reach wins. Ends come before
  // inner joints, and handles and the origin are tried last, on an open object only.
  std::vector<int32_t> candidates = {0, n - 1};
  for (int32_t i = 3; i < n - 1; i += 3) candidates.push_back(i);
  if (open != 0) {
    for (int32_t i = 0; i < n; ++i)
      if (i % 3 != 0) candidates.push_back(i);
    candidates.push_back(n);
  }
  for (int32_t i : candidates) {
    double local[3] = {0, 0, 0};
    const int32_t part[2] = {kHandlePoint, i};
    GetPoint(part, local);
    int16_t s[2];
    if (LocalToScreen(local, s) == 0 || ScreenPointDist(s, screen) > 2 * kPickRadius) continue;
    LocalToWorld(local, point);
    // A handle answers its joint's parameter: with 7 points there are 2 segments, and index 4
    // belongs to joint 1, so t is 0.5. The minimum of 1 avoids a division by zero for very short
    // data.
    const int32_t segments = std::max(1, (n - 1) / 3);
    *t = i == n ? 0.0 : std::clamp(double((i + 1) / 3) / segments, 0.0, 1.0);
    *index = i;
    return 1;
  }
  return 0;
}

int32_t CBezier::HitPoint(int32_t hit, int32_t* outPart) { return HitControlPoint(hit, outPart); }

// Looks for the two handles beside the currently selected point's joint and, on a hit, makes that
// handle the selected one. Without a hit the selection stays.
int32_t CBezier::HitNeighbourPoint(int32_t hit, const int32_t*, int32_t* outPart) {
  if (open == 0 || currentHandle[0] != kHandlePoint || curveData == 0) return 0;
  const int32_t n = PointCount();
  const int32_t i = currentHandle[1];
  if (n < 4 || i < 0 || i >= n) return 0;
  const int32_t joint = (i + 1) / 3, last = (n - 1) / 3;
  const bool closed = IsClosed() != 0;
  // The handles beside the joint, across the seam of a closed curve.
  const int32_t incoming = joint > 0 ? 3 * joint - 1 : (closed ? n - 2 : -1);
  // With 7 points and closed ends, joint 0 offers handles 5 and 1. On an open curve an end joint
  // has only one handle to offer.
  const int32_t outgoing = joint < last ? 3 * joint + 1 : (closed ? 1 : -1);
  int16_t screen[2];
  // The hit value carries two 16-bit screen coordinates.
  std::memcpy(screen, &hit, sizeof screen);
  for (const int32_t h : {incoming, outgoing}) {
    if (h < 0) continue;
    const int32_t part[2] = {kHandlePoint, h};
    double local[3] = {0, 0, 0};
    GetPoint(part, local);
    int16_t s[2];
    if (LocalToScreen(local, s) == 0 || ScreenPointDist(s, screen) > 2 * kPickRadius) continue;
    currentHandle[1] = h;
    if (outPart != nullptr) {
      outPart[0] = kHandlePoint;
      outPart[1] = h;
    }
    return 1;
  }
  return 0;
}

void CBezier::SelectFirstPoint(const int32_t*) { SelectFirstControlPoint(); }

void CBezier::SelectNextPoint(const int32_t* part) {
  const int32_t n = PointCount();
  if (part == nullptr || part[0] != kHandlePoint || part[1] < 0 || part[1] > n) {
    SelectFirstPoint(part);
    return;
  }
  // Steps from joint to joint, also when a handle is selected: 4 goes to 6. Past the last joint it
  // returns to 0, and a smoothly closed curve skips its last joint because that is the first one
  // again.
  int32_t next = part[1] / 3 * 3 + 3;
  if (next >= n || (next == n - 1 && (curveFlags & kCurveSmoothClosed) != 0)) next = 0;
  currentHandle[0] = kHandlePoint;
  currentHandle[1] = next;
}

int32_t CBezier::GetPointAnchor(const int32_t* part, double*, int32_t) {
  if (part == nullptr || part[0] != kHandlePoint || part[1] < 0 || part[1] > PointCount()) return 0;
  return part[1] % 3 == 0 ? 1 : 0;
}

int32_t CBezier::SnapModeForHit(int32_t hit) { return hit != -1 && open != 0 ? 0 : 1; }

// ---- Bounds and drawing ---------------------------------------------------------------

void CBezier::AddToBounds(int32_t useMatrix, double* box) {
  if (curveData == 0) return;
  {
    CurveDataLock lock(curveData);
    const int32_t n = lock->Count();
    if (n < 1) return;
    for (int32_t i = 0; i < n; ++i) {
      double p[3];
      Point3(*lock, i, p);
      if (useMatrix != 0) MsTransVect(p, p);
      // The first point sets both corners, so the box needs no starting value and keeps nothing it
      // held before. Control points are used instead of the curve itself, so the box may be larger
      // than the drawn shape.
      if (i == 0) {
        std::copy(p, p + 3, box);
        std::copy(p, p + 3, box + 3);
      } else {
        Grow(box, p);
      }
    }
  }
  CGObj::AddToBounds(useMatrix, box);
}

void CBezier::UpdateBounds() {
  if (curveData != 0 && (curveFlags & (kCurveFirstMoved | kCurveLastMoved)) != 0) {
    const bool firstMoved = (curveFlags & kCurveFirstMoved) != 0;
    // Both flags are cleared before the test, so a move gets one attempt at joining, whether or
    // not it succeeds.
    curveFlags &= ~(kCurveFirstMoved | kCurveLastMoved);
    CurveDataLock lock(curveData);
    const int32_t n = lock->Count();
    if (n > 1) {
      double* first = lock->Point(0);
      double* last = lock->Point(n - 1);
      int16_t a[2], b[2];
      // The ends must lie within the pick radius on screen and their local distance must count as
      // zero for FpSign. The copy below then makes them exactly equal.
      if (LocalToScreen(first, a) != 0 && LocalToScreen(last, b) != 0 && ScreenPointDist(a, b) <= kPickRadius &&
          FpSign(Dist3(first, last)) == 0) {
        // The moved end takes the position of the other. When both are marked, the first point
        // gives way.
        if (firstMoved) {
          std::memcpy(first, last, 3 * sizeof(double));
        } else {
          std::memcpy(last, first, 3 * sizeof(double));
        }
      }
    }
  }
  if (curveData != 0 && (curveFlags & kCurveEndsJoined) != 0) {
    CurveDataLock lock(curveData);
    // The joined flag does not outlast the state it describes: once the ends part, it is dropped.
    if (!IsCurveDataClosed(*lock)) curveFlags &= ~kCurveEndsJoined;
  }
  CCurve::UpdateBounds();
}

void CBezier::DrawGeometry() {
  // A held curve that is not open is not drawn by itself; a motion path is the exception.
  if (Held() && open == 0 && ownerRole != kRoleMotionPath) return;
  CGObj::DrawGeometry();
  Rdr(&RenderServices::setClipFlags, -1);
  Rdr(&RenderServices::setColor, objNumber);
  if (curveData != 0) Rdr(&RenderServices::drawBezier, curveData);
  if (open != 0 && Rdr(&RenderServices::getRenderStyle) != OVERLAYRENDER) DrawPointHandles();
}

void CBezier::DrawPointHandles() {
  if (curveData == 0) return;
  Rdr(&RenderServices::setColor, objNumber);
  const auto* up = dynamic_cast<const CGObj*>(parent);
  CurveDataLock lock(curveData);
  // Steps of three visit the joints only. A held curve under an object parent gets markers with
  // the parent's number instead of plain points.
  for (int32_t i = 0; i < lock->Count(); i += 3) {
    if (Held() && up != nullptr) {
      Rdr(&RenderServices::drawMarker, static_cast<const double*>(lock->Point(i)), up->objNumber);
    } else {
      Rdr(&RenderServices::drawPoint, static_cast<const double*>(lock->Point(i)));
    }
  }
  DrawIdLabel();
}

void CBezier::DrawPointHandle(const int32_t* part) {
  if (part == nullptr || part[0] != kHandlePoint || curveData == 0) return;
  const int32_t n = PointCount();
  // The origin index has no handles to show, so the whole curve is drawn.
  if (part[1] == n) {
    DrawGeometry();
    return;
  }
  if (part[1] < 0 || part[1] > n) return;
  Rdr(&RenderServices::setColor, objNumber);
  CurveDataLock lock(curveData);
  const int32_t j = (part[1] + 1) / 3, J = 3 * j, last = (n - 1) / 3;
  const bool closed = (Held() && IsCurveDataClosed(*lock)) || (curveFlags & kCurveSmoothClosed) != 0;
  auto segmentTo = [&](int32_t handle, int32_t joint) {
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(lock->Point(handle)));
    Rdr(&RenderServices::moveTo3D, static_cast<const double*>(lock->Point(handle)));
    Rdr(&RenderServices::lineTo3D, static_cast<const double*>(lock->Point(joint)));
  };
  // The arm before the joint comes first, then the joint, then the arm after it. At an end of a
  // closed curve the missing arm is taken from the other side of the seam.
  if (j > 0) {
    segmentTo(J - 1, J);
  } else if (closed || (curveFlags & kCurveEndsJoined) != 0) {
    segmentTo(n - 2, n - 1);
  }
  Rdr(&RenderServices::drawPoint, static_cast<const double*>(lock->Point(J)));
  if (j < last) {
    segmentTo(J + 1, J);
  } else if (closed) {
    segmentTo(1, 0);
  }
  // Set by SetPoint and cleared here, so the neighbouring segments are redrawn once for each move.
  if ((objFlags & kObjHandleMoved) != 0 && gScratch != 0) {
    objFlags &= ~kObjHandleMoved;
    const CurveData scratch(MemHandleLock(gScratch));
    int32_t count = 0;
    auto copy = [&](int32_t from) {
      // The second segment starts at the point where the first one ended, so that point is left
      // out: 4 points and then 3 make 7. An end joint has one segment and gives 4.
      const int32_t skip = count > 0 ? 1 : 0;
      std::memcpy(scratch.Point(count), lock->Point(from + skip), static_cast<size_t>(4 - skip) * 3 * sizeof(double));
      count += 4 - skip;
    };
    if (j > 0) copy(J - 3);
    if (j < last) copy(J);
    scratch.SetCount(count);
    MemHandleUnlock(gScratch);
    if (count > 0) Rdr(&RenderServices::drawBezier, gScratch);
  }
}

void CBezier::TransformGeometry(const double* matrix) {
  if (curveData == 0) return;
  CurveDataLock lock(curveData);
  TransformCurveData(*lock, matrix);
}

void CBezier::ApplyDeformation() {
  if (curveData == 0) return;
  CGObj::ApplyDeformation();
  double m[16], inverse[16];
  // Without a deformation space for this object the points are left as they are. The matrix m
  // leads into that space and inverse leads back.
  if (!GetObjectDeformSpace(this, m, inverse)) return;
  CurveDataLock lock(curveData);
  const int32_t n = lock->Count(), k = lock->Dimension();
  if (k < 3) return;
  // A weighted point is deformed where it lies (weight divided out) and keeps its weight.
  auto load = [&](int32_t i, double* out) {
    const double* p = lock->Point(i);
    const double w = k == 4 && p[3] != 0.0 ? p[3] : 1.0;
    for (int c = 0; c < 3; ++c) out[c] = p[c] / w;
    TransformPoint3(out, m, out);
  };
  auto store = [&](int32_t i, double* in) {
    double* p = lock->Point(i);
    const double w = k == 4 && p[3] != 0.0 ? p[3] : 1.0;
    TransformPoint3(in, inverse, in);
    for (int c = 0; c < 3; ++c) p[c] = in[c] * w;
  };
  // Each joint takes its two handles along: their offsets from the joint turn with
  // the deformation's frame there.
  for (int32_t j = 0; j < n; j += 3) {
    // The undeformed joint is kept in anchor because both handle offsets are measured from it,
    // while moved is where they are attached again. Each handle belongs to one joint and so is
    // deformed once: with 7 points, joint 3 takes 2 and 4, and joint 6 takes 5.
    double anchor[3], moved[3];
    load(j, anchor);
    VectCopy(3, anchor, moved);
    DeformSpacePoint(moved);
    for (int32_t h : {j - 1, j + 1}) {
      if (h < 0 || h >= n) continue;
      double p[3], v[3];
      load(h, p);
      VectSub(3, p, anchor, v);
      DeformSpaceVector(v, v);
      VectAdd(3, moved, v, p);
      store(h, p);
    }
    store(j, moved);
  }
}

// ---- Curve operations -----------------------------------------------------------------

void CBezier::DerivativeAt(double t, int32_t order, int32_t side, double* out) {
  // Zero is the answer for missing data, an order outside 0 to 2, or a parameter that is not
  // finite.
  out[0] = out[1] = out[2] = 0.0;
  // Cubic segments have no derivative of order 3 or above worth a vector.
  if (curveData == 0 || order < 0 || order >= 3 || !std::isfinite(t)) return;
  double d[3 * kCurveMaxDimension] = {};
  {
    CurveDataLock lock(curveData);
    const CurveData& rec = *lock;
    const int32_t s = rec.Segments();
    if (rec.Count() < 2 || s == 0) return;
    double u = std::clamp(t, 0.0, 1.0);
    int32_t i = 0;
    // Turns the curve parameter into a segment index and rewrites u as the parameter within that
    // segment.
    CurveParamToSegment(&u, rec.Count(), rec.Degree(), &i);
    // At a joint the side picks the segment: before it (negative) or after it.
    if (side < 0 && FpSign(u) == 0 && i >= 1) {
      --i;
      u = 1.0;
    } else if (side > 0 && FpCmp(u, 1.0) == 0 && i < s - 1) {
      ++i;
      u = 0.0;
    }
    SegmentDerivatives(rec, rec.SegmentPoints(i), u, order, d);
    // The derivatives are packed by the record's dimension but read below in steps of three. With
    // dimension 4 the first derivative moves from offset 4 to offset 3.
    if (rec.Dimension() != 3)
      for (int32_t j = 1; j <= order; ++j) VectCopy(3, d + j * rec.Dimension(), d + 3 * j);
  }
  // Order 0 is a position and takes the full transform; higher orders are directions, which the
  // object's translation must not shift.
  if (order == 0) {
    LocalToWorld(d, out);
  } else {
    LocalVectorToWorld(d + 3 * order, out);
  }
}

// The caller owns the returned handle and has to release it; 0 means there was no copy to make.
MemHandle CBezier::ToBezierData() {
  if (curveData == 0) return 0;
  double m[16];
  GetLocalToWorldMatrix(m);
  CurveDataLock lock(curveData);
  return TransformedCurveCopy(*lock, m);
}

int32_t CBezier::IsClosed() {
  if (curveData == 0) return 0;
  CurveDataLock lock(curveData);
  return IsCurveDataClosed(*lock) ? 1 : 0;
}

void CBezier::Flatten(double tolerance, FlattenCallback callback, void* user) {
  // Working on a world copy makes the tolerance a world distance. The copy is locked while the
  // callback runs and released only after the lock's scope has ended.
  MemHandle world = ToBezierData();
  if (world == 0) return;
  {
    CurveDataLock lock(world);
    FlattenCurve(*lock, tolerance, callback, user);
  }
  ReleaseCurveData(world);
}

void CBezier::GetNormal(double* out) {
  out[0] = out[1] = out[2] = 0.0;
  MemHandle world = ToBezierData();
  if (world == 0) return;
  {
    CurveDataLock lock(world);
    // The normal is taken from world points, so the object's matrix is already in it. Without data
    // the zero vector set above remains.
    CurveDataNormal(*lock, out, IsCurveDataClosed(*lock), false);
  }
  ReleaseCurveData(world);
}

void CBezier::Reverse() {
  if (curveData != 0) {
    CurveDataLock lock(curveData);
    ReverseCurveData(*lock);
  }
  // Set for a curve without data too, since the base class still carries out its part of the
  // reversal.
  objFlags |= kObjChangedAndDirty;
  CCurve::Reverse();
}

void CBezier::ShiftOrigin(const double* v) {
  CCurve::ShiftOrigin(v);
  if (curveData == 0) return;
  CurveDataLock lock(curveData);
  // Local points go back by v: with v = (2, 0, 0), a point at (5, 0, 0) becomes (3, 0, 0). The
  // first three reals change and a weight stays.
  for (int32_t i = 0; i < lock->Count(); ++i)
    for (int k = 0; k < 3; ++k) lock->Point(i)[k] -= v[k];
}
