// The spline tool's words: a Bezier curve drawn click by click, each click a joint
// with one undo step, a drag after a click its tangent, and the end that makes the
// construction a model object (or a line, for one straight segment).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/CObject.h"
#include "core/Journal.h"
#include "core/ObjectHelpers.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CurveData.h"
#include "curves/CurveEdit.h"
#include "curves/SplineTool.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/editing/ToolOutline.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

constexpr int32_t kCapacityStep = 10;
constexpr int32_t kRingSize = 25;
constexpr int16_t kUndoTextAddPoint = 629;
constexpr int32_t kSplineErrNoMemory = 3;

// The curve's points run joint, handle, handle, joint, so its count is 0, 1, 4, 7 and so on, with
// joints at 0, 3, 6. While the next click is awaited, the slot just past the count may already
// hold the last joint's outgoing handle.
struct SplineToolState {
  KeptObject<CBezier> curve;
  int32_t capacity = 0;
  // The last joint has a dragged tangent, which the next point must keep instead of smoothing the
  // joint.
  bool tangentPending = false;
  // Goes with tangentPending but is also cleared when the last point moves; SplineTangentSet asks
  // for both.
  bool tangentSet = false;
  // The outgoing handle was set alone and must not be mirrored. Stays on until the next point is
  // added.
  bool breakJoint = false;
  bool loop = false;
  // The tool's steps now applied in the journal; the end discards that many.
  int32_t steps = 0;
  // For each recent joint, whether it was added with a tangent pending, so that undo can restore
  // the flag. It wraps round, so only the last 25 are kept.
  bool ring[kRingSize] = {};
  int32_t top = 0;
};
SplineToolState gSpline;

void Copy3(const double* a, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k];
}

void Changed(CBezier* curve) {
  curve->objFlags |= kObjChangedAndDirty;
  curve->UpdateBounds();
}

// Deletes the curve only while it has no parent; an attached one belongs to the model tree.
void Forget() {
  if (CBezier* curve = gSpline.curve.Get(); curve != nullptr && curve->parent == nullptr) curve->Delete();
  gSpline = SplineToolState{};
}

// Room for count + 4 points, grown by ten at a time; false (13/3, the curve gone) when
// memory runs out.
bool EnsureRoom(CBezier* curve, int32_t count) {
  // Adding a point writes up to index n + 2. With room for 10, a count of 4 passes (8 < 10), while
  // 7 does not (11) and grows the room to 20, or 40 + 480 bytes. One growth is enough, as the
  // count rises by three at most.
  if (count + 4 < gSpline.capacity) return true;
  gSpline.capacity += kCapacityStep;
  // The resize may move the data, so callers close their CurveDataLock first and lock again
  // afterwards. On false the curve is deleted and they must return without touching it.
  if (MemHandleResize(&curve->curveData, 40 + gSpline.capacity * 24) != 0) {
    PostError(kErrTools, kSplineErrNoMemory);
    curve->Delete();
    gSpline.curve = nullptr;
    return false;
  }
  return true;
}

void RedrawView() {
  if (CGModel* model = GetCurrentModel()) model->Refresh();
}

void UndoSplinePoint(CObject* target, uint32_t*, int32_t*) {
  --gSpline.steps;
  CBezier* curve = gSpline.curve.Get();
  if (curve == nullptr || target != curve) return;
  CurveDataLock lock(curve->curveData);
  const int32_t n = lock->Count();
  if (n <= 1) return;
  // Steps back to the slot written when this point was added, from 0 round to 24.
  gSpline.top = gSpline.top == 0 ? kRingSize - 1 : gSpline.top - 1;
  gSpline.tangentPending = gSpline.ring[gSpline.top];
  gSpline.tangentSet = false;
  // Only the count drops, 7 to 4 or 4 to 1. The coordinates remain in the data, which is why redo
  // can bring the point back by raising the count.
  lock->SetCount(n == 4 ? 1 : n - 3);
  if (n == 4) lock->SetDegree(0);
  curve->objFlags |= kObjChangedAndDirty;
  RedrawView();
}

void RedoSplinePoint(CObject* target, uint32_t*, int32_t*) {
  ++gSpline.steps;
  CBezier* curve = gSpline.curve.Get();
  if (curve == nullptr || target != curve) return;
  CurveDataLock lock(curve->curveData);
  const int32_t n = lock->Count();
  lock->SetCount(n == 0 ? 1 : n + 3);
  if (n >= 1) lock->SetDegree(3);
  gSpline.top = (gSpline.top + 1) % kRingSize;
  gSpline.tangentPending = true;
  gSpline.tangentSet = false;
  curve->objFlags |= kObjChangedAndDirty;
  RedrawView();
}

}  // namespace

void StartSplineTool() {
  Forget();
  auto* curve = CObject::New<CBezier>();
  if (curve == nullptr) return;
  curve->InitBezier(nullptr, 3, 3, kCapacityStep, 0);
  // Curve data that could not be allocated leaves the tool without a curve, and the other entries
  // then do nothing.
  if (curve->curveData == 0) {
    curve->Delete();
    return;
  }
  {
    CurveDataLock lock(curve->curveData);
    // The curve starts empty with degree 0; the degree becomes 3 with the second joint, when there
    // is a segment.
    lock->SetCount(0);
    lock->SetDegree(0);
  }
  gSpline.curve = curve;
  gSpline.capacity = kCapacityStep;
}

CBezier* SplineToolCurve() { return gSpline.curve.Get(); }

void AddSplinePoint(const double* a) {
  CBezier* curve = gSpline.curve.Get();
  if (curve == nullptr) return;
  RecordUndoStep(CurrentJournal(), curve, 0, RedoSplinePoint, UndoSplinePoint, nullptr, kUndoTextAddPoint, 0, 0);
  ++gSpline.steps;
  int32_t n = 0;
  {
    CurveDataLock lock(curve->curveData);
    n = lock->Count();
  }
  if (!EnsureRoom(curve, n)) return;
  {
    CurveDataLock lock(curve->curveData);
    const CurveData& rec = *lock;
    if (n == 0) {
      Copy3(a, rec.Point(0));
      rec.SetCount(1);
      rec.SetDegree(0);
    } else if (n == 1) {
      rec.SetDegree(3);
      rec.SetCount(4);
      Copy3(a, rec.Point(3));
      // SetSplineTangent has already put the dragged handle in point 1, so only the second handle
      // is missing. It goes halfway between that handle and the new joint.
      if (gSpline.tangentPending) {
        MidPoint(3, rec.Point(1), rec.Point(3), rec.Point(2));
        rec.SetFlags(rec.Flags() & ~kCurveFlagStraight);
      } else {
        // Without a tangent the handles lie at the thirds: from 0 to 9 they are 3 and 6. The
        // straight flag lets the end turn this segment into a line object.
        for (int k = 0; k < 3; ++k) {
          const double third = (a[k] - rec.Point(0)[k]) / 3;
          rec.Point(1)[k] = rec.Point(0)[k] + third;
          rec.Point(2)[k] = rec.Point(1)[k] + third;
        }
        rec.SetFlags(rec.Flags() | kCurveFlagStraight);
      }
    } else {
      const double* last = rec.Point(n - 1);
      // The last joint is smoothed between its two neighbours, which rewrites its incoming handle
      // too. For n = 4 the neighbours are point 0 and the new joint, and the handles are points 2
      // and 4.
      if (!gSpline.tangentPending) {
        SmoothHandles(3, rec.Point(n - 4), last, a, rec.Point(n - 2), rec.Point(n));
      } else if (!gSpline.breakJoint) {
        // The outgoing handle mirrors the dragged incoming one: incoming 2 and joint 3 give 4. For
        // a broken joint, point n already holds the dragged handle and stays.
        for (int k = 0; k < 3; ++k) rec.Point(n)[k] = last[k] + (last[k] - rec.Point(n - 2)[k]);
      }
      Copy3(a, rec.Point(n + 2));
      MidPoint(3, rec.Point(n), a, rec.Point(n + 1));
      rec.SetCount(n + 3);
      rec.SetFlags(rec.Flags() & ~kCurveFlagStraight);
    }
  }
  Changed(curve);
  // Keeps the flag this point was added with before it is cleared below; undo reads it from this
  // slot.
  gSpline.ring[gSpline.top] = gSpline.tangentPending;
  gSpline.top = (gSpline.top + 1) % kRingSize;
  gSpline.ring[gSpline.top] = false;
  gSpline.tangentPending = gSpline.tangentSet = gSpline.breakJoint = false;
}

void ReplaceSplinePoint(const double* a) {
  CBezier* curve = gSpline.curve.Get();
  if (curve == nullptr) return;
  {
    CurveDataLock lock(curve->curveData);
    const CurveData& rec = *lock;
    const int32_t n = rec.Count();
    if (n == 0) return;
    Copy3(a, rec.Point(n - 1));
    if (n >= 4) {
      double in[3];
      // With a single segment there is no earlier joint, so the start stands in for it and the
      // handle found is replaced below.
      const double* before = n >= 7 ? rec.Point(n - 7) : rec.Point(n - 4);
      // The incoming handle goes to a local and is dropped, so moving the last point does not
      // reshape the segment before it.
      SmoothHandles(3, before, rec.Point(n - 4), a, in, rec.Point(n - 3));
      if (n < 7) {
        // The first joint has no joint before it: its handle points a third of the way.
        for (int k = 0; k < 3; ++k) rec.Point(n - 3)[k] = rec.Point(n - 4)[k] + (a[k] - rec.Point(n - 4)[k]) / 3;
      }
      MidPoint(3, rec.Point(n - 3), a, rec.Point(n - 2));
    }
  }
  Changed(curve);
  gSpline.tangentSet = false;
}

void SetSplineTangent(const double* a, int32_t breakArg) {
  CBezier* curve = gSpline.curve.Get();
  if (curve == nullptr) return;
  double last[3] = {0, 0, 0};
  int32_t n = 0;
  {
    CurveDataLock lock(curve->curveData);
    n = lock->Count();
    if (n > 0) Copy3(lock->Point(n - 1), last);
  }
  int16_t s0[2], s1[2];
  // A drag still within the pick radius of the joint counts as a click and sets no tangent. When
  // either point has no screen position, the test is skipped.
  if (n > 0 && WorldToScreenPoint(last, s0) != 0 && WorldToScreenPoint(a, s1) != 0 &&
      ScreenPointDist(s0, s1) < kPickRadius)
    return;
  gSpline.breakJoint = breakArg != 0 || gSpline.breakJoint;
  if (n == 0) {
    ReplaceSplinePoint(a);
    return;
  }
  if (!EnsureRoom(curve, n)) return;
  {
    CurveDataLock lock(curve->curveData);
    const CurveData& rec = *lock;
    // The first joint's handle goes into point 1 while the count stays 1; AddSplinePoint finds it
    // there.
    if (n == 1) {
      Copy3(a, rec.Point(1));
    } else {
      rec.SetFlags(rec.Flags() & ~kCurveFlagStraight);
      const double* l = rec.Point(n - 1);
      // A broken joint keeps its incoming handle and stores the dragged one past the count.
      // Otherwise the drag is mirrored into the incoming handle: joint 3 dragged to 5 gives 1, and
      // the next point mirrors that back to 5.
      if (gSpline.breakJoint) {
        Copy3(a, rec.Point(n));
      } else {
        for (int k = 0; k < 3; ++k) rec.Point(n - 2)[k] = l[k] + (l[k] - a[k]);
      }
    }
  }
  gSpline.tangentPending = gSpline.tangentSet = true;
}

int32_t SplineTangentSet() { return gSpline.tangentPending && gSpline.tangentSet ? 1 : 0; }

void LastSplinePoint(double* out) {
  out[0] = out[1] = out[2] = 0.0;
  CBezier* curve = gSpline.curve.Get();
  if (curve == nullptr) return;
  CurveDataLock lock(curve->curveData);
  if (lock->Count() > 0) Copy3(lock->Point(lock->Count() - 1), out);
}

void EndSplineTool() {
  CBezier* curve = gSpline.curve.Get();
  if (curve == nullptr) return;
  // The outline gives way to the curve made, or to nothing.
  ClearToolOutline();
  // Must come before the count is read, since it can remove segments and everything below depends
  // on what is left.
  RemoveDegenerateSegments(&curve->curveData);
  int32_t n = 0, flags = 0;
  double p0[3] = {0, 0, 0}, p3[3] = {0, 0, 0};
  {
    CurveDataLock lock(curve->curveData);
    n = lock->Count();
    flags = lock->Flags();
    if (n >= 4) {
      Copy3(lock->Point(0), p0);
      Copy3(lock->Point(3), p3);
    }
  }
  if (n <= 3) {
    Forget();
    return;
  }
  // One straight segment becomes a line object. The tool's steps are discarded first, as they
  // refer to the curve that Forget then deletes.
  if ((flags & kCurveFlagStraight) != 0 && n == 4) {
    DiscardUndoSteps(CurrentJournal(), gSpline.steps);
    gSpline.steps = 0;
    MakeLineObject(p0, p3, 0);
    Forget();
    return;
  }
  CGObj* root = ModelObjectRoot();
  if (root == nullptr) {
    Forget();
    return;
  }
  {
    CurveDataLock lock(curve->curveData);
    RebuildCornerList(*lock);
    int16_t a[2], b[2];
    // Ends that meet on the screen within twice the pick radius are made to coincide exactly, by
    // copying the first point over the last.
    if (curve->LocalToScreen(lock->Point(0), a) != 0 && curve->LocalToScreen(lock->Point(n - 1), b) != 0 &&
        ScreenPointDist(a, b) < 2 * kPickRadius) {
      Copy3(lock->Point(0), lock->Point(n - 1));
    }
  }
  if (gSpline.loop) SmoothCurveClosure(curve->curveData, &curve->curveFlags);
  double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3];
  GetWPOrientation(origin, x, y);
  VectCross(x, y, z);
  // The working plane's axes with the first joint as origin, one axis to a row.
  const double frame[16] = {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, p0[0], p0[1], p0[2], 1};
  double inverse[16];
  // The points go through the inverse of the matrix the curve receives, so it does not move in the
  // model: with p0 = (10,0,0) and standard axes, (13,0,0) becomes (3,0,0) locally. If the frame
  // has no inverse, both points and matrix stay as they are.
  if (MatInvert(4, frame, inverse) == 0) {
    ObjLock(curve);
    std::memcpy(curve->localMatrix, frame, sizeof frame);
    ObjUnlock(curve);
    curve->TransformGeometry(inverse);
  }
  curve->Attach(root, 1);
  UpdateObjectTransform(curve);
  // The point steps leave the journal before the adding of the object is recorded, so one undo
  // removes the whole curve.
  DiscardUndoSteps(CurrentJournal(), gSpline.steps);
  gSpline.curve = nullptr;
  // The state is cleared directly, not by Forget, because the curve lives on in the model.
  gSpline = SplineToolState{};
  RecordAddObjectUndo(curve);
  curve->objFlags |= kObjChangedAndDirty;
  curve->Activate();
  if (CurrentModel() != nullptr && DrawSelectedObjs() != 0) RefreshCurrentModel();
}

// Has no effect until the end, which then smooths the closure; a new start clears it.
void LoopSplineTool() { gSpline.loop = true; }

void ResetSplineTool() { Forget(); }

namespace {

ScriptResult ISplineTool(ScriptCall&) {
  StartSplineTool();
  return {};
}
ScriptResult AddSplinePt(ScriptCall& call) {
  double p[3];
  // An argument that is no coordinate leaves the curve unchanged.
  if (call.GetCoordinates(0, p, 3)) AddSplinePoint(p);
  return {};
}
ScriptResult ReplaceSplinePt(ScriptCall& call) {
  double p[3];
  if (call.GetCoordinates(0, p, 3)) ReplaceSplinePoint(p);
  return {};
}
ScriptResult SetSplineTan(ScriptCall& call) {
  double p[3];
  if (call.GetCoordinates(0, p, 3)) SetSplineTangent(p, call.Long(1));
  return {};
}
// The curve so far as the tool's outline over the picture (a single joint as a
// cross), in place of the one shown before.
ScriptResult DrawSplineObj(ScriptCall&) {
  CBezier* curve = gSpline.curve.Get();
  if (curve == nullptr) return {};
  int32_t n = 0;
  double first[3] = {0, 0, 0};
  {
    CurveDataLock lock(curve->curveData);
    n = lock->Count();
    if (n > 0) Copy3(lock->Point(0), first);
  }
  if (n == 0) return {};
  CGModel* model = GetCurrentModel();
  // All the checks come before the outline is begun, so a call that cannot draw leaves the one on
  // show in place.
  if (model == nullptr || model->currentView == nullptr) return {};
  BeginToolOutline();
  if (n == 1) {
    ToolOutlineMark(first);
  } else {
    CollectObjectOutline(curve);
  }
  ShowToolOutline(curve);
  return {};
}
ScriptResult EndSplineToolWord(ScriptCall&) {
  EndSplineTool();
  return {};
}
ScriptResult LoopSpline(ScriptCall&) {
  LoopSplineTool();
  return {};
}
ScriptResult SplineTanSet(ScriptCall&) { return ScriptLong(SplineTangentSet()); }
ScriptResult LastSplinePt(ScriptCall& call) {
  double p[3];
  LastSplinePoint(p);
  call.SetReals(0, p, 3);
  return {};
}

const ScriptNativeBinding kSplineWords[] = {
    {"ISplineTool", ISplineTool},   {"AddSplinePt", AddSplinePt},         {"ReplaceSplinePt", ReplaceSplinePt},
    {"SetSplineTan", SetSplineTan}, {"DrawSplineObj", DrawSplineObj},     {"EndSplineTool", EndSplineToolWord},
    {"LoopSpline", LoopSpline},     {"SplineTanSet", SplineTanSet},       {"LastSplinePt", LastSplinePt},
};

}  // namespace

void BindSplineToolWords() { BindScriptNatives(kSplineWords, static_cast<int32_t>(std::size(kSplineWords))); }
// Also drops a curve still being built, since no word could finish it any more.
void UnbindSplineToolWords() {
  UnbindScriptNatives(kSplineWords, static_cast<int32_t>(std::size(kSplineWords)));
  ResetSplineTool();
}
