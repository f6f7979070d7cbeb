/*
 * Implements script words that make construction segments and edit curves and surfaces: trimming,
 * breaking, filleting, adding or removing control points and moving a curve's start. The words
 * take their input from the current snap set, or from earlier sets through SnapSetBefore, and
 * reach the geometry through tables of function pointers that are tested before use. Most edits
 * change a copy, which takes the original's place in the tree, while the original is handed to an
 * undo record. Scripts can call the words once BindConstructionWords has run, and the surface
 * point words also need a table set through SetSurfacePointOps.
 */
#include "model/words/ConstructionWords.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "core/BlockUndo.h"
#include "core/CObject.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/CurveServices.h"
#include "model/GeometryHelpers.h"
#include "model/services/SnapTargets.h"
#include "model/editing/Snapping.h"
#include "model/services/SurfacePointOps.h"
#include "model/ModelErrors.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "script/Registration.h"

namespace {

// Half the length of a construction segment.
constexpr double kHalfSegment = 3.0;
constexpr TypeTag kTagPolyMesh = MakeTag("MESH");
constexpr TypeTag kTagPolyList = MakeTag("PLST");

double Length(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

bool IsZero(const double* v) { return FpRSign(Length(v)) == 0; }

// v scaled to the half segment; v must not be zero.
void ToHalfSegment(double* v) {
  // A vector (0, 4, 0) gives a scale of 0.75 and becomes (0, 3, 0). A zero vector would divide by
  // zero, which is why the segment builders put the horizontal in its place before they call this.
  const double scale = kHalfSegment / Length(v);
  for (int i = 0; i < 3; ++i) v[i] *= scale;
}

void Cross(const double* a, const double* b, double* out) {
  // The products are collected in c first, so out may be the same array as a or b.
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  for (int i = 0; i < 3; ++i) out[i] = c[i];
}

// Without a registered table this gives an empty one, so callers test only the entry they need and
// never the table itself. The registered table is asked for on each call, so one that is set later
// takes effect.
const SnapObjectOps& Ops() {
  static const SnapObjectOps kNone{};
  const SnapObjectOps* ops = GetSnapObjectOps();
  return ops != nullptr ? *ops : kNone;
}

bool IsCurve(CGObj* o) { return o != nullptr && Ops().isCurve != nullptr && Ops().isCurve(o) != 0; }

// The direction of a constrained segment through the record; false when a curve's
// tangent and normal give none.
bool ConstraintDirection(const SnapRecord& record, int32_t constraint, double* d) {
  CGObj* object = record.object.Get();
  // The horizontal is the starting value, so it also stands for every case that no branch below
  // overwrites: an unlisted constraint, a tangent on something that is no curve, or a
  // perpendicular without an object.
  GetWPHorizontal(d);
  if (constraint == kSnapAlongVertical) {
    GetWPVertical(d);
  } else if (constraint == kSnapAlongNormal) {
    GetWPNormal(d);
  } else if (constraint == kSnapTangent && IsCurve(object)) {
    if (Ops().derivativeAt != nullptr) Ops().derivativeAt(object, record.t, d);
  } else if (constraint == kSnapPerpendicular && object != nullptr) {
    if (IsCurve(object)) {
      // The cross product is at right angles to both the tangent and the curve's normal: tangent
      // (1, 0, 0) and normal (0, 0, 1) give (0, -1, 0). If an entry is missing or the two are
      // parallel the result is zero. This is the one case where the function returns false instead
      // of falling back to the horizontal.
      double tangent[3] = {}, normal[3] = {};
      if (Ops().derivativeAt != nullptr) Ops().derivativeAt(object, record.t, tangent);
      if (Ops().curveNormal != nullptr) Ops().curveNormal(object, normal);
      Cross(tangent, normal, d);
      return !IsZero(d);
    }
    // For a surface the direction is the normal at the snapped point, from the cross product of
    // its two tangents. Meshes and polygon lists don't take this path and keep the horizontal set
    // at the top.
    if (!ObjectDerivesFrom(object, kTagPolyMesh) && !ObjectDerivesFrom(object, kTagPolyList) &&
        Ops().surfaceTangents != nullptr) {
      double du[3] = {}, dv[3] = {};
      Ops().surfaceTangents(object, record.t, record.v, record.index, du, dv);
      Cross(du, dv, d);
      if (IsZero(d)) GetWPHorizontal(d);
    }
  }
  // A tangent of zero length still gives a segment: along the horizontal.
  if (IsZero(d)) GetWPHorizontal(d);
  return true;
}

// The segment through the current snap along the constraint; 0 when it has none.
int32_t ConstrainedSegment(int32_t constraint, double* first, double* second) {
  int32_t count = 0;
  // Only the first record of the set counts. With the point (1, 2, 0) and a horizontal of (1, 0,
  // 0) the ends become (-2, 2, 0) and (4, 2, 0). On a return of 0 neither output has been written.
  const SnapRecord* set = CurrentSnapSet(&count);
  if (set == nullptr || count == 0) return 0;
  double d[3];
  if (!ConstraintDirection(set[0], constraint, d)) return 0;
  ToHalfSegment(d);
  for (int i = 0; i < 3; ++i) {
    first[i] = set[0].point[i] - d[i];
    second[i] = set[0].point[i] + d[i];
  }
  return 1;
}

// The segment through the current snap at an angle (degrees) in the working plane.
int32_t AngleSegment(double degrees, double* first, double* second) {
  int32_t count = 0;
  const SnapRecord* set = CurrentSnapSet(&count);
  if (set == nullptr || count == 0) return 0;
  double d[3];
  // Here first lies on the side the angle points to, the reverse of ConstrainedSegment, where
  // first is the point minus the direction.
  WPlaneAngleToVec(degrees, d);
  if (IsZero(d)) GetWPHorizontal(d);
  ToHalfSegment(d);
  for (int i = 0; i < 3; ++i) {
    first[i] = set[0].point[i] + d[i];
    second[i] = set[0].point[i] - d[i];
  }
  return 1;
}

// The segment between the set-aside snap and the current one, centred between them.
int32_t TwoSnapSegment(int32_t constraint, double* first, double* second) {
  int32_t aCount = 0, bCount = 0;
  SnapRecord* a = SnapSetBefore(-1, &aCount);
  SnapRecord* b = SnapSetBefore(0, &bCount);
  if (a == nullptr || aCount == 0 || bCount == 0) return 0;
  // With a constraint and both snaps on one object, the segment goes through a single snap instead
  // of between two. RestoreSnap has to come first, because ConstrainedSegment reads the current
  // snap set afresh.
  if (constraint != 0 && a[0].object.Get() != nullptr && a[0].object.Get() == b[0].object.Get()) {
    RestoreSnap();
    return ConstrainedSegment(constraint, first, second);
  }
  // The distance between the snaps sets only the direction and the middle, never the length. Snaps
  // at (0, 0, 0) and (10, 0, 0) give d = (3, 0, 0) and a middle of (5, 0, 0), so the ends are (8,
  // 0, 0) and (2, 0, 0).
  double d[3] = {b[0].point[0] - a[0].point[0], b[0].point[1] - a[0].point[1], b[0].point[2] - a[0].point[2]};
  if (IsZero(d)) GetWPHorizontal(d);
  ToHalfSegment(d);
  for (int i = 0; i < 3; ++i) {
    const double middle = (a[0].point[i] + b[0].point[i]) / 2.0;
    first[i] = middle + d[i];
    second[i] = middle - d[i];
  }
  return 1;
}

// Arguments 0 and 1 are the mode and the constraint; arguments 2 and 3 are points that are both
// read and written. They are written back only on success, so a script that gets 0 still has the
// values it passed in.
ScriptResult ConstructionLineWord(ScriptCall& call) {
  double first[3], second[3];
  if (!call.GetCoordinates(2, first, 3) || !call.GetCoordinates(3, second, 3)) return ScriptLong(0);
  const int32_t mode = call.Long(0), constraint = call.Long(1);
  int32_t written = 0;
  if (mode == 1) {
    written = ConstrainedSegment(constraint, first, second);
  } else if (mode == 2) {
    // Two exactly equal points mean that there is no second place to aim for, so mode 2 then acts
    // like mode 1.
    const bool same = first[0] == second[0] && first[1] == second[1] && first[2] == second[2];
    written = same ? ConstrainedSegment(constraint, first, second) : TwoSnapSegment(constraint, first, second);
  } else {
    // In the remaining modes the first coordinate of argument 2 carries the angle in degrees. It
    // is passed by value, so overwriting first inside the call does no harm.
    written = AngleSegment(first[0], first, second);
  }
  if (written == 0) return ScriptLong(0);
  call.SetReals(2, first, 3);
  call.SetReals(3, second, 3);
  return ScriptLong(1);
}

// ConstrainedSegment takes its point from the current snap set, so the working plane's origin is
// projected to a pixel and snapped there before any line is made. If the origin has no screen
// position or the snap fails, nothing is drawn and no undo step is opened.
ScriptResult MakeDefaultConstrsWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  const CurveServices* curves = GetCurveServices();
  if (model == nullptr || curves == nullptr || curves->makeConstrLine == nullptr) return {};
  double origin[3], h[3], v[3], snapped[3];
  GetWPOrientation(origin, h, v);
  int16_t pixel[2];
  if (WorldToScreenPoint(origin, pixel) == 0 || Snap(pixel, snapped) == 0) return {};
  // The three lines are one undo step.
  BeginBlockUndo(kUndoUpdateTextId);
  for (int32_t constraint : {kSnapAlongHorizontal, kSnapAlongVertical, kSnapAlongNormal}) {
    double first[3], second[3];
    if (ConstrainedSegment(constraint, first, second) != 0) curves->makeConstrLine(first, second);
  }
  EndBlockUndo();
  model->RedrawModel();
  return {};
}

// ---- Trimming, breaking, control points and the start of closed curves ----

// Tool errors of this work.
constexpr int32_t kToolErrTrimConstruction = 100;
constexpr int32_t kToolErrTrimRoot = 65;
constexpr int32_t kToolErrBreakRoot = 66;
constexpr int32_t kToolErrAddPointRoot = 67;
constexpr int32_t kToolErrRemovePointConstruction = 62;
constexpr int32_t kToolErrRemovePointRoot = 68;
// Animated objects keep their points: their tracks key the points by index.
constexpr int32_t kAnimErrAddPointAnimated = 47;
constexpr int32_t kAnimErrRemovePointAnimated = 46;
// The presence of a behaviour is the whole test; what it contains isn't looked at.
bool IsAnimatedObject(const CGObj* object) { return object->behaviour != nullptr; }
constexpr TypeTag kTagBezierTag = MakeTag("BEZI");
constexpr TypeTag kTagCurveClass = MakeTag("CURV");

// This goes by the object's class tag and needs no table, whereas IsCurve asks the registered snap
// operations and says no when there are none.
bool IsCurveObject(const CGObj* o) { return o != nullptr && ObjectDerivesFrom(o, kTagCurveClass); }
bool IsConstructionObject(const CGObj* o) { return (o->linkFlags & kLinkConstruction) != 0; }
bool IsInternal(const CGObj* o) { return (o->linkFlags & kLinkInternal) != 0; }
bool IsRoot(CGModel* model, const CGObj* o) { return model->GetObjectRoot() == o; }

// The first record of the set `back` steps back whose object is the curve.
bool ParameterIn(int32_t back, const CGObj* curve, double* t) {
  // A step count of 0 means the current set, 1 the one before it, and so on. t is written only
  // when a record matches, so callers must check the result before they use it.
  int32_t count = 0;
  const SnapRecord* set = SnapSetBefore(back, &count);
  for (int32_t i = 0; set != nullptr && i < count; ++i)
    if (set[i].object.Get() == curve) {
      *t = set[i].t;
      return true;
    }
  return false;
}

// The copy placed where the curve was, the curve out of the tree (still owned by the
// caller, who records it).
CGObj* PutCopyInPlace(CGObj* curve, CGObj* copy) {
  // The parent and the index must be read before Detach, since the curve no longer has them
  // afterwards. Attaching at the same index keeps the order of the siblings.
  TNode* parent = curve->parent;
  const int32_t position = GetNodeIndex(curve);
  curve->Detach(nullptr, nullptr);
  copy->Attach(parent, position);
  return copy;
}

// An object that still has a parent belongs to the tree and is left alone; null is accepted.
void DisposeDetached(CGObj* o) {
  if (o != nullptr && o->parent == nullptr) o->DeleteTree();
}

// Removes the part of the curve between a and b that holds c (or everything outside
// the span when c lies outside it); 1 when the curve was trimmed.
int32_t TrimCurveRange(CGModel* model, CGObj* curve, double a, double b, double c) {
  if (FpCmp(a, b) == 0) return 0;
  // The bounds may have been snapped in either order: a = 0.8 and b = 0.2 give lo = 0.2 and hi =
  // 0.8. A span from 0 to 1 is the whole curve and has no cut inside it, so the next test refuses
  // it.
  const double lo = std::min(a, b), hi = std::max(a, b);
  if (FpSign(lo) == 0 && FpCmp(hi, 1.0) == 0) return 0;
  model->NotifyObjChanged(curve);
  // Trim curves of surfaces are trimmed with their surface.
  if (IsInternal(curve)) return 0;
  const CurveServices* curves = GetCurveServices();
  if (curves == nullptr || curves->editCopy == nullptr || curves->trimBetween == nullptr) return 0;
  CGObj* copy = curves->editCopy(curve);
  if (copy == nullptr) return 0;
  // The place is remembered here as well as in PutCopyInPlace, because joining may discard the
  // copy, and the second piece then has to go into the same slot.
  TNode* parent = curve->parent;
  const int32_t position = GetNodeIndex(curve);
  PutCopyInPlace(curve, copy);
  CGObj* second = curves->trimBetween(copy, lo, hi, c);
  // A closed polyline cut inside its span gives two pieces that meet at the closing point.
  if (second != nullptr && curves->joinPolylines != nullptr) {
    // A result of 1 means that copy holds the joined curve and second can go. With 2 it is second
    // that survives, so copy leaves the tree, is deleted, and second takes both its position and
    // its variable. With any other result both pieces stay, and second is attached right after
    // copy below.
    const int32_t joined = curves->joinPolylines(copy, second);
    if (joined == 1) {
      DisposeDetached(second);
      second = nullptr;
    } else if (joined == 2) {
      copy->Detach(nullptr, nullptr);
      copy->DeleteTree();
      copy = second;
      second = nullptr;
      copy->Attach(parent, position);
    }
  }
  // The pieces stand where the curve stood, the kept one first.
  copy->objFlags |= kObjChangedAndDirty;
  if (second != nullptr) {
    second->Attach(parent, position + 1);
    second->objFlags |= kObjChangedAndDirty;
  }
  // The original curve left the tree when the copy took its place and isn't deleted here; it goes
  // to the undo record together with the one or two pieces that replaced it.
  RecordTrimUndo(curve, copy, second);
  model->DeselectAllObjs();
  model->RedrawModel();
  return 1;
}

// Takes three snaps on one curve: the two older ones bound the span, and the latest shows which
// part is to go. A construction object posts an error but returns 1, while the other refusals
// return 0.
ScriptResult TrimObjectWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  CGObj* curve = model != nullptr ? FindCommonSnapObject(3) : nullptr;
  if (!IsCurveObject(curve)) return ScriptLong(0);
  if (IsConstructionObject(curve)) {
    PostError(kErrTools, kToolErrTrimConstruction);
    return ScriptLong(1);
  }
  if (IsRoot(model, curve)) {
    PostError(kErrTools, kToolErrTrimRoot);
    return ScriptLong(0);
  }
  if (model->selection != nullptr) model->selection->DeselectObj(curve);
  model->NotifyObjChanged(curve);
  double a = 0.0, b = 0.0, c = 0.0;
  if (!ParameterIn(0, curve, &c) || !ParameterIn(1, curve, &b) || !ParameterIn(2, curve, &a)) return ScriptLong(0);
  return ScriptLong(TrimCurveRange(model, curve, a, b, c));
}

ScriptResult BreakObjectsWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  int32_t count = 0;
  SnapRecord* set = CurrentSnapSet(&count);
  if (model == nullptr || set == nullptr || count == 0) return {};
  // The first record decides for the whole set: a snap at or beyond either end of its curve beeps
  // and breaks nothing, not even the other objects in the set.
  const double t0 = set[0].t;
  if (FpSign(t0) <= 0 || FpCmp(t0, 1.0) >= 0) {
    pBeeper(10);
    return {};
  }
  const CurveServices* curves = GetCurveServices();
  // The set's objects first: breaking changes the tree the records point into.
  std::vector<std::pair<CGObj*, double>> hits;
  // Records on surfaces go in as null and are passed over in the loop, as are parameters outside
  // the range.
  for (int32_t i = 0; i < count; ++i) hits.emplace_back(set[i].surface != 0 ? nullptr : set[i].object.Get(), set[i].t);
  for (const auto& [object, t] : hits) {
    if (object == nullptr || !(t > 0.0 && t <= 1.0)) continue;
    if (IsInternal(object)) {
      pBeeper(10);
      continue;
    }
    if (IsConstructionObject(object)) {
      // With several objects under the snap a construction is skipped silently, since the others
      // may still be broken; the beep is for when it was the only one.
      if (count == 1) pBeeper(10);
      continue;
    }
    if (IsRoot(model, object)) {
      PostError(kErrTools, kToolErrBreakRoot);
      continue;
    }
    if (!IsCurveObject(object) || curves == nullptr || curves->editCopy == nullptr || curves->splitAt == nullptr)
      continue;
    if (model->selection != nullptr) model->selection->DeselectObj(object);
    CGObj* copy = curves->editCopy(object);
    if (copy == nullptr) continue;
    PutCopyInPlace(object, copy);
    // The split shortens the copy, which already stands in the tree, and hands back the rest. That
    // piece is attached directly behind the copy, so the two halves stay neighbours. Each broken
    // curve gets its own undo record.
    CGObj* second = curves->splitAt(copy, t);
    copy->objFlags |= kObjChangedAndDirty;
    if (second != nullptr) {
      second->Attach(copy->parent, GetNodeIndex(copy) + 1);
      second->objFlags |= kObjChangedAndDirty;
    }
    RecordBreakUndo(object, copy, second);
    model->RedrawModel();
  }
  return {};
}

// ---- Fillets ----

constexpr int32_t kToolErrFilletNoCurve = 23;
constexpr int32_t kToolErrFilletFailed = 24;
constexpr int32_t kToolErrFilletRoot = 69;
// The radius of the last fillet, the next one's unless a script gives another.
double gFilletRadius = 0.25;

// The first record of the set `back` steps back whose object is a curve and no
// construction; it leaves the selection.
SnapRecord* FilletPick(CGModel* model, int32_t back) {
  // The result points into the snap set itself, so it is good only as long as that set is. When no
  // record fits, the error is posted here and callers just return.
  int32_t count = 0;
  SnapRecord* set = SnapSetBefore(back, &count);
  for (int32_t i = 0; set != nullptr && i < count; ++i) {
    CGObj* o = set[i].object.Get();
    if (!IsCurveObject(o) || IsConstructionObject(o)) continue;
    if (model->selection != nullptr) model->selection->DeselectObj(o);
    return &set[i];
  }
  PostError(kErrTools, kToolErrFilletNoCurve);
  return nullptr;
}

// Has the shape that trimToFillet expects of its callback, so fillet trims run through
// TrimCurveRange with the same checks, copies and undo records as an ordinary trim.
int32_t TrimForFillet(CGObj* curve, double u, double v, double w) {
  CGModel* model = GetCurrentModel();
  return model != nullptr ? TrimCurveRange(model, curve, u, v, w) : 0;
}

ScriptResult MakeFilletWord(ScriptCall& call) {
  CGModel* model = GetCurrentModel();
  double r = 0.0;
  // A radius that RealIn refuses leaves the remembered one unchanged. An accepted radius is kept
  // at once, even if the fillet then fails for lack of curves or a solution.
  if (!call.RealIn(0, 0.0, kScriptCoordinateLimit, &r)) return {};
  gFilletRadius = r;
  const CurveServices* curves = GetCurveServices();
  if (model == nullptr || curves == nullptr || curves->solveFillet == nullptr || curves->trimToFillet == nullptr ||
      curves->makeCtrArc == nullptr)
    return {};
  SnapRecord* first = FilletPick(model, 0);
  if (first == nullptr) return {};
  SnapRecord* second = FilletPick(model, 1);
  if (second == nullptr) return {};
  CGObj* a = first->object.Get();
  CGObj* b = second->object.Get();
  if (IsRoot(model, a) || IsRoot(model, b)) {
    PostError(kErrTools, kToolErrFilletRoot);
    return {};
  }
  double ta = 0.0, tb = 0.0, centre[3], pa[3], pb[3];
  // The snapped parameters and the radius go in; the parameters on both curves, the centre and the
  // arc's two ends come out. The tree hasn't been changed at this point, so a failure can simply
  // return.
  if (curves->solveFillet(a, first->t, b, second->t, gFilletRadius, 10.0 * FpGetEps(), &ta, &tb, centre, pa, pb) ==
      0) {
    PostError(kErrTools, kToolErrFilletFailed);
    return {};
  }
  double ca[3], cb[3], n[3];
  for (int i = 0; i < 3; ++i) {
    ca[i] = pa[i] - centre[i];
    cb[i] = pb[i] - centre[i];
  }
  // The normal of the arc's plane, turning from pa to pb: with the centre at the origin, pa (1, 0,
  // 0) and pb (0, 1, 0) give (0, 0, 1).
  Cross(ca, cb, n);
  // The arc and both trims are one step.
  BeginFilletUndo();
  // The arc comes first and the curves are trimmed only if it was made, so a failed arc leaves
  // both of them whole. EndFilletUndo runs either way and closes the step.
  if (curves->makeCtrArc(centre, pa, pb, n) != nullptr) curves->trimToFillet(a, pa, ta, b, pb, tb, centre, n, &TrimForFillet);
  EndFilletUndo();
  model->RedrawModel();
  return {};
}

// The first record of the current set whose object is no construction.
SnapRecord* FirstEditableRecord() {
  // Unlike FilletPick this accepts surfaces, leaves the selection alone and posts no error, so
  // each caller answers a null in its own way.
  int32_t count = 0;
  SnapRecord* set = CurrentSnapSet(&count);
  for (int32_t i = 0; set != nullptr && i < count; ++i) {
    CGObj* o = set[i].object.Get();
    if (o != nullptr && !IsConstructionObject(o)) return &set[i];
  }
  return nullptr;
}

// Null until SetSurfacePointOps is called; until then adding or removing a surface point just
// beeps.
const SurfacePointOps* gSurfacePointOps = nullptr;
// A patch surface's point insertion failing past its patch count.
constexpr int32_t kModelErrPatchIndex = 33;

// A surface takes the point in a copy that replaces it (one undo step).
ScriptResult InsertSurfacePoint(CGModel* model, SnapRecord* record) {
  CGObj* object = record->object.Get();
  const SurfacePointOps* ops = gSurfacePointOps;
  if (ops == nullptr || ops->insert == nullptr) {
    pBeeper(10);
    return ScriptLong(0);
  }
  // The insertion is tried on a clone that isn't in the tree yet, so a failure only has to delete
  // the clone and the object stays as it was.
  auto* copy = dynamic_cast<CGObj*>(object->CloneTree());
  if (copy == nullptr) return ScriptLong(0);
  copy->linkFlags = object->linkFlags & ~(kLinkFixed | kLinkInternal | 0x8);
  int32_t index = -1;
  const int32_t result = ops->insert(copy, record->index, record->t, record->v, record->point, &index);
  if (result <= 0) {
    copy->DeleteTree();
    // Without a patch count the value is -1, which keeps the error from being posted. With 4
    // patches, a record index of 5 posts it and an index of 4 doesn't.
    const int32_t patches = ops->patchCount != nullptr ? ops->patchCount(object) : -1;
    if (patches >= 0 && patches < record->index) PostModelError(kModelErrPatchIndex);
    return ScriptLong(result);
  }
  RecordReplaceObjectUndo(copy, object, 1);
  PutCopyInPlace(object, copy);
  // The snap record is pointed at the copy, because the object it named has just left the tree and
  // a following word may use the same snap.
  record->object = copy;
  model->RedrawModel();
  return ScriptLong(result);
}

ScriptResult AddControlPointWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  SnapRecord* record = model != nullptr ? FirstEditableRecord() : nullptr;
  if (record == nullptr) {
    pBeeper(10);
    return ScriptLong(0);
  }
  CGObj* object = record->object.Get();
  if (IsRoot(model, object)) {
    PostError(kErrTools, kToolErrAddPointRoot);
    return ScriptLong(0);
  }
  // This test comes before the split into surfaces and curves, so it covers both kinds.
  if (IsAnimatedObject(object)) {
    pBeeper(10);
    PostError(kErrViews, kAnimErrAddPointAnimated);
    return ScriptLong(0);
  }
  if (record->surface != 0) return InsertSurfacePoint(model, record);
  const ControlPointOps* points = GetControlPointOps();
  // Motion paths take their points elsewhere.
  if (record->surface != 0 || IsInternal(object) || !IsCurveObject(object) || points == nullptr ||
      points->insert == nullptr) {
    pBeeper(10);
    return ScriptLong(0);
  }
  const double t = record->t;
  if (object->GetTag() == MakeTag("LINE")) {
    // A line has no points to insert between: it becomes a two-point polyline
    // first, and the swap and the new point are one undo step.
    const CurveServices* curves = GetCurveServices();
    CGObj* poly = curves != nullptr && curves->lineAsPolyline != nullptr ? curves->lineAsPolyline(object) : nullptr;
    if (poly == nullptr) {
      pBeeper(10);
      return ScriptLong(0);
    }
    BeginBlockUndo(kUndoUpdateTextId);
    object->linkFlags &= ~kLinkFixed;
    RecordReplaceObjectUndo(poly, object, 1);
    PutCopyInPlace(object, poly);
    const int32_t index = points->insert(poly, 0, 0, t, 0.0, record->point);
    // The point has its own record besides the swap, and only when the insertion gave an index,
    // since there is otherwise no point to take back.
    if (index >= 0) RecordControlPointUndo(poly, 0, 0, t, 0.0, record->point, index);
    EndBlockUndo();
    record->object = poly;
    model->RedrawModel();
    return ScriptLong(index >= 0 ? 1 : 0);
  }
  if (object->GetTag() == kTagBezierTag) {
    // A Bezier curve takes the point in a copy that replaces it.
    auto* copy = dynamic_cast<CGObj*>(object->CloneTree());
    if (copy == nullptr) return ScriptLong(0);
    if (points->insert(copy, 0, 0, t, 0.0, record->point) < 0) {
      copy->DeleteTree();
      return ScriptLong(0);
    }
    object->linkFlags &= ~kLinkFixed;
    RecordReplaceObjectUndo(copy, object, 1);
    PutCopyInPlace(object, copy);
    model->RedrawModel();
    return ScriptLong(1);
  }
  // Other curves take the point in place, without a copy. The undo record therefore holds the
  // parameter, the position and the resulting index instead of a replaced object.
  const int32_t index = points->insert(object, 0, 0, t, 0.0, record->point);
  if (index < 0) return ScriptLong(0);
  RecordControlPointUndo(object, 0, 0, t, 0.0, record->point, index);
  model->RedrawModel();
  return ScriptLong(1);
}

ScriptResult RemoveControlPointWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  int32_t count = 0;
  SnapRecord* set = model != nullptr ? CurrentSnapSet(&count) : nullptr;
  CGObj* object = set != nullptr && count > 0 ? set[0].object.Get() : nullptr;
  // Only a snap on a vertex will do, because the record's index then names the point to remove.
  // The null test on the left also guards the access to set[0], as object is null whenever the set
  // is missing or empty.
  if (object == nullptr || set[0].kind != kSnapVertex) {
    pBeeper(10);
    return ScriptLong(0);
  }
  if (IsConstructionObject(object)) {
    PostError(kErrTools, kToolErrRemovePointConstruction);
    return ScriptLong(0);
  }
  if (IsAnimatedObject(object)) {
    pBeeper(10);
    PostError(kErrViews, kAnimErrRemovePointAnimated);
    return ScriptLong(0);
  }
  if (IsRoot(model, object)) {
    PostError(kErrTools, kToolErrRemovePointRoot);
    return ScriptLong(0);
  }
  // The point goes from a copy that replaces the object as one undo step.
  CGObj* copy = nullptr;
  bool removed = false;
  if (set[0].surface != 0) {
    const SurfacePointOps* ops = gSurfacePointOps;
    copy = ops != nullptr && ops->remove != nullptr ? dynamic_cast<CGObj*>(object->CloneTree()) : nullptr;
    if (copy == nullptr) {
      pBeeper(10);
      return ScriptLong(0);
    }
    copy->linkFlags = object->linkFlags & ~(kLinkFixed | kLinkInternal | 0x8);
    removed = ops->remove(copy, set[0].index) != 0;
  } else {
    const CurveServices* curves = GetCurveServices();
    // Motion paths lose their points elsewhere.
    if (IsInternal(object) || !IsCurveObject(object) || curves == nullptr ||
        curves->deleteControlPoint == nullptr) {
      pBeeper(10);
      return ScriptLong(0);
    }
    copy = dynamic_cast<CGObj*>(object->CloneTree());
    if (copy == nullptr) return ScriptLong(0);
    copy->linkFlags &= ~(kLinkFixed | kLinkInternal | 0x8);
    removed = curves->deleteControlPoint(copy, set[0].index) != 0;
  }
  // The swap is recorded and made only when the point is really gone. Otherwise the copy was never
  // attached, so it is deleted here and the original remains in the tree.
  if (removed) {
    RecordReplaceObjectUndo(copy, object, 1);
    PutCopyInPlace(object, copy);
  } else {
    copy->DeleteTree();
  }
  model->DeselectAllObjs();
  model->RedrawModel();
  return ScriptLong(removed ? 1 : 0);
}

ScriptResult SetStartWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  // An error that is still pending stops the word before it touches the snap or the tree.
  if (model == nullptr || ErrAnyPending()) return ScriptLong(0);
  SnapRecord* record = FirstEditableRecord();
  if (record == nullptr || record->surface != 0) {
    pBeeper(10);
    return ScriptLong(0);
  }
  CGObj* object = record->object.Get();
  const CurveServices* curves = GetCurveServices();
  if (IsRoot(model, object) || !IsCurveObject(object) || curves == nullptr || curves->setStartParam == nullptr)
    return ScriptLong(0);
  auto* copy = dynamic_cast<CGObj*>(object->CloneTree());
  if (copy == nullptr) return ScriptLong(0);
  copy->linkFlags = object->linkFlags & ~(kLinkFixed | kLinkInternal | 0x8);
  // As with the control points, the change is tried on the clone first; a result of 0 throws the
  // clone away and nothing is recorded.
  if (curves->setStartParam(copy, record->t) == 0) {
    copy->DeleteTree();
    return ScriptLong(0);
  }
  RecordReplaceObjectUndo(copy, object, 1);
  PutCopyInPlace(object, copy);
  if (model->selection != nullptr) copy->SelectObj(1);
  model->RedrawModel();
  return ScriptLong(1);
}

// The strings are the names scripts call, so renaming one breaks the scripts that use it. Binding
// and unbinding both take their entries from this table, which keeps the two in step.
const ScriptNativeBinding kBindings[] = {
    {"ConstructionLine", ConstructionLineWord},
    {"MakeDefaultConstrs", MakeDefaultConstrsWord},
    {"TrimObject", TrimObjectWord},
    {"BreakObjects", BreakObjectsWord},
    {"MakeFillet", MakeFilletWord},
    {"AddControlPoint", AddControlPointWord},
    {"RemoveControlPoint", RemoveControlPointWord},
    {"SetStart", SetStartWord},
};

}  // namespace

void BindConstructionWords() { BindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
void UnbindConstructionWords() { UnbindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }

// The table is kept by pointer and not copied, so it must outlive its use here. The previous one
// is returned so that a caller can put it back later, and null switches surface point editing off.
const SurfacePointOps* SetSurfacePointOps(const SurfacePointOps* ops) {
  const SurfacePointOps* previous = gSurfacePointOps;
  gSurfacePointOps = ops;
  return previous;
}
const SurfacePointOps* GetSurfacePointOps() { return gSurfacePointOps; }
