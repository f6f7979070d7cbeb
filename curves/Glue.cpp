/*
 * Joins curves whose ends meet on the screen into single curves, so the outcome depends on the
 * current view. GlueCurveList drives a run: it passes trims to their own handler, moves the
 * children of the listed curves out, notes every object's place and then feeds the list to
 * GlueAddCurve. That merges each curve's world data into the shared entry table, and GlueFinish
 * turns the surviving entries back into scene objects. RestoreUntouchedPlaces and RecordConsumed
 * then settle tree order and undo. The run state lives in file-level variables, and nothing
 * happens unless InitGlueEntries has been called first.
 */
#include "curves/Glue.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/ObjectHelpers.h"
#include "curves/BezierEval.h"
#include "curves/CBezier.h"
#include "curves/CPoints.h"
#include "curves/CPolyline.h"
#include "curves/CurveEdit.h"
#include "curves/GeomHelpers.h"
#include "curves/PolylineTool.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

// Largest pixel distance, inclusive, at which CloseIfEndsMeet still treats a curve's two ends as
// one point.
constexpr int32_t kCloseReach = 4;
constexpr int32_t kMaxEntries = 0x7fff;  // the count is a signed 16-bit number

// One entry: joined curve data in world coordinates and the curve it still stands
// for (none once it holds data joined from several curves).
struct GlueEntries {
  // False until InitGlueEntries and again after FreeGlueEntries; GlueCurveList returns at once
  // while it is false.
  bool live = false;
  // Parallel to source: index e in both describes one entry, so every push, swap and removal has
  // to be done on both. The table owns the handles held here.
  std::vector<MemHandle> data;
  std::vector<CCurve*> source;
};
GlueEntries gEntries;
// The curves joined into others, with their places in the tree before the glue: the
// undo step lists them in that order, so that undoing it puts them back as they were.
std::vector<std::pair<int32_t, CCurve*>> gConsumed;
// Null until SetGlueTrimCurves installs a handler; trims are then only taken out of the list and
// stay as they are.
GlueTrimCurvesFn gGlueTrims = nullptr;
// Each listed object with its GetNodeIndex value from before anything was detached. Consume and
// RestoreUntouchedPlaces look places up here.
std::vector<std::pair<CGObj*, int32_t>> gPlaces;

bool IsConstruction(const CGObj* o) { return (o->linkFlags & kLinkConstruction) != 0; }
bool IsHeld(const CGObj* o) { return (o->linkFlags & kLinkInternal) != 0; }

// Fails for an unusable lock, empty data or a point that does not project. The buffer has room for
// the largest dimension and starts zeroed, so coordinates the curve lacks stay 0. The lock ends
// before the projection.
bool EndOnScreen(MemHandle h, double t, int16_t* pixel) {
  double p[kCurveMaxDimension] = {};
  {
    CurveDataLock lock(h);
    if (!lock.Valid() || lock->Count() < 1) return false;
    EvalCurvePoint(*lock, t, p);
  }
  return WorldToScreenPoint(p, pixel) != 0;
}

// Parameters are 0 for a start and 1 for an end. Two ends that lie apart in space still meet if
// their pixels are within kGlueReach; an end that cannot be projected meets nothing.
bool EndsMeet(MemHandle a, double ta, MemHandle b, double tb) {
  int16_t pa[2], pb[2];
  return EndOnScreen(a, ta, pa) && EndOnScreen(b, tb, pb) && ScreenPointDist(pa, pb) <= kGlueReach;
}

bool DataClosed(MemHandle h) {
  CurveDataLock lock(h);
  return lock.Valid() && lock->Count() > 1 && IsCurveDataClosed(*lock);
}

int32_t DataDegree(MemHandle h) {
  CurveDataLock lock(h);
  return lock.Valid() ? lock->Degree() : 0;
}

void ReverseData(MemHandle h) {
  CurveDataLock lock(h);
  ReverseCurveData(*lock);
}

// Both data of one degree before they are joined.
void MatchDegrees(MemHandle* a, MemHandle* b) {
  // The lower degree is raised to the higher, because AppendCurveData refuses data of different
  // degrees. A cubic against a quintic is raised by 5 - 3 = 2. Handles go in by address, so
  // callers must store them back.
  const int32_t da = DataDegree(*a), db = DataDegree(*b);
  if (da < db) ElevateCurveDegree(a, db - da);
  if (db < da) ElevateCurveDegree(b, da - db);
}

void AttachUnderRoot(CGObj* o) {
  // An object that already has a parent is left where it is, which makes a second call harmless.
  if (CGObj* root = ModelObjectRoot(); root != nullptr && o->parent == nullptr) o->Attach(root, kAttachLast);
}

// The object's world matrix becomes its local one, for a move to the object root.
void TakeWorldMatrix(CGObj* o) {
  double w[16];
  if (o->GetLocalToWorldMatrix(w) != 0) std::copy(w, w + 16, o->localMatrix);
}

// Declared ahead because GlueAddCurve and GlueAddChildren call each other.
void GlueAddCurve(CGObj* object);

void GlueAddChildren(CGObj* c, TNode* formerParent) {
  std::vector<CGObj*> children;
  // The children are gathered first, since detaching one while walking the sibling links would
  // break the walk.
  for (TNode* n = c->firstChild; IsNodeLink(n); n = n->next)
    if (auto* o = dynamic_cast<CGObj*>(n)) children.push_back(o);
  for (CGObj* child : children) {
    child->Detach(nullptr, nullptr);
    double m[16];
    // The child's matrix is multiplied by its parent's, so it keeps its position once the parent
    // is no longer above it.
    MatMul4(child->localMatrix, c->localMatrix, m);
    std::copy(m, m + 16, child->localMatrix);
    if (formerParent != nullptr) child->Attach(formerParent, kAttachLast);
    if (dynamic_cast<CCurve*>(child) != nullptr && !IsHeld(child) && !IsConstruction(child)) GlueAddCurve(child);
  }
}

// Queues a curve for the undo step once, however many entries it goes on to join; the caller's
// flag remembers that it was queued.
void Consume(CCurve* curve, bool* consumed) {
  if (*consumed) return;
  *consumed = true;
  // A curve without a noted place gets the largest value and so sorts behind all the others.
  int32_t place = 0x7fffffff;
  for (const auto& [o, index] : gPlaces)
    if (o == curve) place = index;
  gConsumed.emplace_back(place, curve);
}

// Must run after RestoreUntouchedPlaces, which still reads both lists that are cleared here.
void RecordConsumed() {
  std::stable_sort(gConsumed.begin(), gConsumed.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [place, curve] : gConsumed) AddGlueSourceUndo(curve, place);
  gConsumed.clear();
  gPlaces.clear();
}

// The curves of the list that joined nothing were taken out and put back at the end;
// those that stood under the root go back to their own places among the objects
// the glue did not touch, so that undo, which puts the joined pieces back at their
// places, gives the order of before.
void RestoreUntouchedPlaces(const std::vector<CGObj*>& atRoot) {
  CGObj* root = ModelObjectRoot();
  if (root == nullptr) return;
  std::vector<std::pair<int32_t, CGObj*>> untouched;
  std::vector<int32_t> consumedPlaces;
  for (const auto& [o, place] : gPlaces) {
    if (std::find(atRoot.begin(), atRoot.end(), o) == atRoot.end()) continue;
    const bool consumed = std::any_of(gConsumed.begin(), gConsumed.end(),
                                      [o = o](const auto& entry) { return entry.second == o; });
    if (consumed)
      consumedPlaces.push_back(place);
    else if (o->parent == root)
      untouched.emplace_back(place, o);
  }
  // Ascending order matters: each attach relies on the lower places being filled already.
  std::sort(untouched.begin(), untouched.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  // All are taken out before any goes back, so that the indices below are not shifted by untouched
  // curves still waiting at the end.
  for (const auto& entry : untouched) entry.second->Detach(nullptr, nullptr);
  for (const auto& [place, o] : untouched) {
    // The place drops by the number of joined curves that stood before it. With A, B, C, D at 0 to
    // 3 and A and C joined, B goes to 1 - 1 = 0 and D to 3 - 2 = 1.
    const auto before = std::count_if(consumedPlaces.begin(), consumedPlaces.end(), [p = place](int32_t c) { return c < p; });
    o->Attach(root, place - static_cast<int32_t>(before));
  }
}

// Takes one curve out of the tree and merges its data with every entry it can reach, leaving a
// single entry for the result. Point objects, construction objects and non-curves are passed over
// silently, while a held curve posts an error.
void GlueAddCurve(CGObj* object) {
  auto* c = dynamic_cast<CCurve*>(object);
  if (c == nullptr || dynamic_cast<CPoints*>(object) != nullptr || IsConstruction(c)) return;
  if (IsHeld(c)) {
    PostError(kErrTools, kToolErrGlueHeld);
    return;
  }
  const bool sweep = (c->curveFlags & kCurveSweepPath) != 0;
  // From here on d belongs to this function: each early return must release it, until it is pushed
  // into the table.
  MemHandle d = c->ToBezierData();
  if (d == 0) return;
  RemoveDegenerateSegments(&d);
  if (ErrGet(kErrMemory) != 0 || !MemHandleValid(d)) {
    if (MemHandleValid(d)) ReleaseCurveData(d);
    return;
  }
  if (CurveDataLock(d)->Count() < 2) {
    ReleaseCurveData(d);
    return;
  }
  TNode* formerParent = c->parent;
  double world[16];
  // Read before Detach, while the parents that contribute to the world matrix are still linked.
  const bool hasWorld = c->GetLocalToWorldMatrix(world) != 0;
  c->Detach(nullptr, nullptr);
  if (formerParent != ModelObjectRoot() && hasWorld) std::copy(world, world + 16, c->localMatrix);
  GlueAddChildren(c, formerParent);

  bool consumed = false;
  bool joined = true;
  // After each join d has new ends, so the scan starts again from the first entry. It stops when
  // no entry meets d or when d has closed on itself.
  while (joined && !DataClosed(d)) {
    joined = false;
    for (size_t e = 0; e < gEntries.data.size(); ++e) {
      MemHandle entry = gEntries.data[e];
      if (DataClosed(entry)) continue;
      MemHandle result = 0;
      MatchDegrees(&entry, &d);
      // MatchDegrees may have changed the handle, and the entry has to stay valid even if the ends
      // turn out not to meet.
      gEntries.data[e] = entry;
      // Four cases cover the end pairings. The entry keeps its direction and only d is ever
      // reversed. With an entry from P to Q and d from R to Q, the ends meet at 1 and 1: d becomes
      // Q to R and the result runs P, Q, R.
      if (EndsMeet(d, 0, entry, 1)) {
        if (AppendCurveData(&entry, d)) result = entry;
      } else if (EndsMeet(d, 1, entry, 1)) {
        ReverseData(d);
        if (AppendCurveData(&entry, d)) result = entry;
      } else if (EndsMeet(d, 1, entry, 0)) {
        if (AppendCurveData(&d, entry)) result = d;
      } else if (EndsMeet(d, 0, entry, 0)) {
        ReverseData(d);
        if (AppendCurveData(&d, entry)) result = d;
      } else {
        continue;
      }
      if (result == 0) continue;  // no room to join them: both stay as they are
      Consume(c, &consumed);
      // The entry still stood for one whole curve, which is now used up as well. Entries joined
      // earlier have a null source, their curves having been queued already.
      if (CCurve* s = gEntries.source[e]) {
        bool entryConsumed = false;
        Consume(s, &entryConsumed);
      }
      d = result;
      // The joined entry leaves the table, the last one filling its slot, so that d is not
      // compared with data it now contains. Order in the table is not kept.
      gEntries.data[e] = gEntries.data.back();
      gEntries.source[e] = gEntries.source.back();
      gEntries.data.pop_back();
      gEntries.source.pop_back();
      joined = true;
      break;
    }
  }
  if (static_cast<int32_t>(gEntries.data.size()) >= kMaxEntries) {
    // No room for another entry: the curve keeps its own shape.
    ReleaseCurveData(d);
    if (!consumed) AttachUnderRoot(c);
    PostError(kErrTools, kToolErrNoMemory);
    return;
  }
  gEntries.data.push_back(d);
  // A curve that joined nothing remains the source, so GlueFinish can keep the original object
  // instead of building a new one.
  gEntries.source.push_back(consumed ? nullptr : c);
  // A sweep path's entry is swapped to the front, where GlueFinish begins.
  if (sweep) {
    std::swap(gEntries.data.front(), gEntries.data.back());
    std::swap(gEntries.source.front(), gEntries.source.back());
  }
}

// The result's frame: at its start point, its z axis the curve's normal unless it is
// straight; the world shape stays.
void FrameCurveAtStart(CCurve* r) {
  // The view matrices are brought in line with the object root first, before the curve is asked
  // for its normal and start point.
  CGObj* root = ModelObjectRoot();
  if (root != nullptr) {
    double m[16];
    root->GetViewSpaceInverse(m);
    r->SetViewSpaceInverse(m);
    MatMul4(r->localMatrix, root->viewMatrix, m);
    r->SetViewSpaceMatrix(m);
  }
  double f[16];
  MatIdent(4, f);
  if (r->IsStraight() == 0) {
    double n[3] = {0, 0, 0}, toFrame[16];
    r->GetNormal(n);
    // A vanishing normal gives no direction, so the frame keeps the identity axes.
    if (FpRSign(VectMag(3, n)) != 0) {
      MatFromNormal(nullptr, n, toFrame);
      MatTranspose(4, toFrame, f);
    }
  }
  double start[3] = {0, 0, 0};
  r->PointAt(0.0, start);
  for (int k = 0; k < 3; ++k) f[12 + k] = start[k];
  double inverseLocal[16], product[16], change[16];
  if (MatInvert(4, r->localMatrix, inverseLocal) != 0) return;
  // The change works out as the old local matrix times the inverse of the new frame, which cancels
  // the new frame when it is applied. With an identity local matrix and a start at (5, 0, 0), the
  // points move by -5 and the frame moves them back by 5.
  MatMul4(f, inverseLocal, product);
  if (MatInvert(4, product, change) != 0) return;
  std::copy(f, f + 16, r->localMatrix);
  r->TransformGeometry(change);
  UpdateObjectTransform(r);
}

// Turns each entry into an object in the scene and empties the table. With a callback, attaching
// the object is left to the callback; without one it goes under the object root.
void GlueFinish(GlueCallback callback, void* datum) {
  CGObj* root = ModelObjectRoot();
  for (size_t e = 0; e < gEntries.data.size(); ++e) {
    MemHandle data = gEntries.data[e];
    if (CCurve* s = gEntries.source[e]) {
      // This curve joined nothing, so its own geometry is still right and the converted copy is
      // dropped.
      ReleaseCurveData(data);
      s->SetObjOpen(0);
      CloseIfEndsMeet(s);
      if (callback != nullptr) {
        callback(s, datum);
      } else {
        double start[3] = {0, 0, 0}, m[16];
        s->PointAt(0.0, start);
        if (s->GetLocalToWorldMatrix(m) != 0) {
          // The offset from the object's origin to the curve's start, both in world coordinates;
          // the origin is moved there.
          const double v[3] = {start[0] - m[12], start[1] - m[13], start[2] - m[14]};
          s->MoveOriginBy(v);
        }
        AttachUnderRoot(s);
      }
      continue;
    }
    CCurve* result = nullptr;
    bool straight = false;
    int32_t dimension = 3, degree = 3, count = 0, rational = 0;
    {
      CurveDataLock lock(data);
      straight = (lock->Flags() & kCurveFlagStraight) != 0;
      dimension = lock->Dimension();
      degree = lock->Degree();
      count = lock->Count();
      rational = lock->Rational();
    }
    if (straight) {
      // The polyline is built from the data but does not take the handle over, hence the release.
      // The Bezier branch below hands the handle to the new object instead.
      result = PolylineFromCurveData(data);
      ReleaseCurveData(data);
    } else {
      auto* curve = CObject::New<CBezier>();
      if (curve != nullptr) {
        curve->curveData = data;
        curve->InitBezier(callback == nullptr ? root : nullptr, dimension, degree, count, rational);
        // The joined data is in world coordinates, so the local matrix must be the identity until
        // FrameCurveAtStart gives the curve its own frame.
        MatIdent(4, curve->localMatrix);
        result = curve;
      } else {
        ReleaseCurveData(data);
      }
    }
    if (result == nullptr) {
      PostError(kErrTools, kToolErrGlueNoResult);
      continue;
    }
    if (callback == nullptr) AttachUnderRoot(result);
    FrameCurveAtStart(result);
    CloseIfEndsMeet(result);
    if (callback != nullptr) callback(result, datum);
    SetGlueResultUndo(result);
  }
  gEntries.data.clear();
  gEntries.source.clear();
}

void AttachGlueResult(CCurve* curve, void*) {
  AttachUnderRoot(curve);
  curve->objFlags |= kObjChangedAndDirty;
}

void CollectSelectedCurves(std::vector<CGObj*>* list) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->selection == nullptr) return;
  // The selection is copied before it is acted on, because deselecting the non-curves changes the
  // very set being walked.
  std::vector<CGObj*> selected;
  model->selection->ForEachSelected(
      [](CGObj* o, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(o); }, &selected);
  for (CGObj* o : selected) {
    if (dynamic_cast<CCurve*>(o) != nullptr)
      list->push_back(o);
    else
      ModelDeselectObj(o);
  }
}

ScriptResult GlueWord(ScriptCall&) {
  GlueSelected();
  return {};
}

// Binding and unbinding both pass this table, so a word added here is registered and removed
// together with the rest.
const ScriptNativeBinding kGlueWords[] = {
    {"Glue", GlueWord},
};

}  // namespace

// Handles still in the table are not released here, so FreeGlueEntries has to come first if a
// table is in use.
void InitGlueEntries() {
  gEntries = {};
  gEntries.live = true;
}

void FreeGlueEntries() {
  for (MemHandle h : gEntries.data) ReleaseCurveData(h);
  gEntries = {};
}

// Appends b to a, a's end meeting b's start. On success b is released and *a holds the joined
// curve; on failure b still belongs to the caller. Degree and dimension must match, and both need
// at least one segment.
bool AppendCurveData(MemHandle* a, MemHandle b) {
  if (a == nullptr || *a == 0 || b == 0) return false;
  EnsureJointParams(a);
  EnsureJointParams(&b);
  int32_t na, nb, sa, sb, k;
  bool corner = true;
  std::vector<double> tableA, tableB;
  std::vector<int32_t> corners;  // joint indices of the joined curve
  {
    CurveDataLock la(*a), lb(b);
    if (!la.Valid() || !lb.Valid()) return false;
    const CurveData& ra = *la;
    const CurveData& rb = *lb;
    if (ra.Degree() != rb.Degree() || ra.Dimension() != rb.Dimension() || ra.Segments() < 1 || rb.Segments() < 1)
      return false;
    na = ra.Count();
    nb = rb.Count();
    sa = ra.Segments();
    sb = rb.Segments();
    k = ra.Dimension();
    double da[2 * kCurveMaxDimension], db[2 * kCurveMaxDimension];
    CurveDerivatives(ra, 1.0, 1, da);
    CurveDerivatives(rb, 0.0, 1, db);
    const double ma = VectMag(k, da + k), mb = VectMag(k, db + k);
    // The joint is smooth only if both tangents point the same way, that is, the cosine of their
    // angle is 1 within tolerance. If either tangent is zero the direction is unknown and the
    // joint counts as a corner.
    if (ma > 0.0 && mb > 0.0) corner = FpRSign(1.0 - VectDot(k, da + k, db + k) / (ma * mb)) != 0;
    // The result counts as straight only if both parts were.
    if ((rb.Flags() & kCurveFlagStraight) == 0) ra.SetFlags(ra.Flags() & ~kCurveFlagStraight);
    // Corners are stored as parameters, which lose their meaning when the joint table is
    // recomputed for the longer curve. They are therefore held as joint indices meanwhile. With 2
    // segments in a and 3 in b, a's joint 1 stays 1, the meeting point is 2 and b's joint 1
    // becomes 3.
    tableA.assign(ra.JointTable(), ra.JointTable() + sa + 1);
    tableB.assign(rb.JointTable(), rb.JointTable() + sb + 1);
    // The corners by joint index.
    for (int32_t i = 0; i < ra.CornerCount() && ra.CornerHandle() != 0; ++i) {
      const double p = CornerParamAt(ra, i);
      for (int32_t j = 1; j < sa; ++j)
        if (FpCmp(tableA[j], p) == 0) corners.push_back(j);
    }
    if (corner) corners.push_back(sa);
    for (int32_t i = 0; i < rb.CornerCount() && rb.CornerHandle() != 0; ++i) {
      const double p = CornerParamAt(rb, i);
      for (int32_t j = 1; j < sb; ++j)
        if (FpCmp(tableB[j], p) == 0) corners.push_back(j + sa);
    }
  }
  // The meeting point is shared: two cubic segments of 4 points each give 4 + 4 - 1 = 7 points and
  // 2 segments.
  const int32_t n = na + nb - 1, s = sa + sb;
  if (n > 0x7fff) return false;
  // Done with no lock held, since growing the block may move it; both curves are locked afresh
  // afterwards.
  if (MemHandleResize(a, CurveDataSizeWithTable(n, k, s)) != 0) {
    ResetErrorHandler(kErrMemory);
    PostError(kErrTools, kToolErrNoMemory);
    return false;
  }
  {
    CurveDataLock la(*a), lb(b);
    const CurveData& ra = *la;
    // b's first point overwrites a's last one, so any gap left by the pixel tolerance closes at
    // b's position.
    VectCopy(nb * k, lb->Points(), ra.Point(na - 1));
    ra.SetCount(n);
    ra.SetJointFlag(1);
    ComputeJointParams(ra, ra.Points(), s, ra.JointTable());
    ra.SetCornerCount(0);
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    // Each index is turned back into a parameter from the new table, so this has to follow
    // ComputeJointParams.
    for (const int32_t j : corners) AddCornerParam(ra, ra.JointTable()[j]);
  }
  ReleaseCurveData(b);
  return true;
}

// Closes a curve whose two ends lie within kCloseReach pixels by moving the last point onto the
// first. Curves that are neither Bezier curves nor polylines, or that hold no data, are left
// alone.
void CloseIfEndsMeet(CCurve* k) {
  if (k == nullptr) return;
  double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
  k->PointAt(0.0, a);
  k->PointAt(1.0, b);
  int16_t pa[2], pb[2];
  if (WorldToScreenPoint(a, pa) == 0 || WorldToScreenPoint(b, pb) == 0 || ScreenPointDist(pa, pb) > kCloseReach)
    return;
  if (auto* curve = dynamic_cast<CBezier*>(k); curve != nullptr && curve->curveData != 0) {
    {
      CurveDataLock lock(curve->curveData);
      if (lock->Count() < 2) return;
      VectCopy(lock->Dimension(), lock->Point(0), lock->Point(lock->Count() - 1));
    }
    curve->curveFlags |= kCurveEndsJoined;
    double ta[3] = {0, 0, 0}, tb[3] = {0, 0, 0};
    // The tangents are taken after the last point has moved, so they belong to the closed shape.
    // Only when they nearly agree is the closure smoothed; otherwise the corner remains.
    curve->DerivativeAt(0.0, 1, 1, ta);
    curve->DerivativeAt(1.0, 1, -1, tb);
    if (VectAngle(ta, tb) * 360.0 / M_PI < 5.0) SmoothCurveClosure(curve->curveData, &curve->curveFlags);
    curve->objFlags |= kObjChangedAndDirty;
    return;
  }
  if (auto* line = dynamic_cast<CPolyLine*>(k); line != nullptr && line->points != 0) {
    int32_t n = 0;
    line->GetPointCount(&n);
    double first[3];
    if (n > 1 && line->GetIndexedPoint(first, 0) != 0) line->SetIndexedPoint(first, n - 1);
  }
}

// The previous handler is returned so that a caller can put it back later.
GlueTrimCurvesFn SetGlueTrimCurves(GlueTrimCurvesFn glue) {
  const GlueTrimCurvesFn previous = gGlueTrims;
  gGlueTrims = glue;
  return previous;
}

// Moves the trims from one list to the other. Null entries stay in the list, and the order of what
// remains may change.
void TakeTrimCurves(std::vector<CGObj*>* list, std::vector<CGObj*>* trims) {
  const TypeTag trim = MakeTag("TRIM");
  for (size_t i = 0; i < list->size();) {
    CGObj* o = (*list)[i];
    if (o == nullptr || !ObjectDerivesFrom(o, trim)) {
      ++i;
      continue;
    }
    trims->push_back(o);
    // The last element takes the freed place, which is looked at again.
    (*list)[i] = list->back();
    list->pop_back();
  }
}

void GlueCurveList(std::vector<CGObj*>* list, GlueCallback callback, void* datum) {
  if (!gEntries.live || list == nullptr) return;
  // Trims are joined in their surface's parameters, not on the screen, by the code
  // that knows trims; they never join ordinary curves.
  std::vector<CGObj*> trims;
  TakeTrimCurves(list, &trims);
  if (!trims.empty() && gGlueTrims != nullptr) gGlueTrims(&trims);
  CGObj* root = ModelObjectRoot();
  // The children of the curves move under the object root; loose curves among them
  // are glued too.
  for (size_t i = 0; i < list->size(); ++i) {
    CGObj* o = (*list)[i];
    if (o == nullptr || (dynamic_cast<CCurve*>(o) == nullptr && !IsConstruction(o))) continue;
    std::vector<CGObj*> children;
    for (TNode* n = o->firstChild; IsNodeLink(n); n = n->next)
      if (auto* child = dynamic_cast<CGObj*>(n)) children.push_back(child);
    for (CGObj* child : children) {
      // The world matrix has to be taken before Detach, while the parent still counts towards it.
      TakeWorldMatrix(child);
      child->Detach(nullptr, nullptr);
      if (root != nullptr) child->Attach(root, kAttachLast);
      if (dynamic_cast<CCurve*>(child) != nullptr && !IsHeld(child) && !IsConstruction(child) &&
          std::find(list->begin(), list->end(), child) == list->end())
        list->push_back(child);
    }
  }
  if (ErrGet(kErrMemory) != 0) {
    ResetErrorHandler(kErrMemory);
    PostError(kErrTools, kToolErrNoMemory);
    return;
  }
  BeginGlueUndo();
  for (MemHandle h : gEntries.data) ReleaseCurveData(h);
  gEntries.data.clear();
  gEntries.source.clear();
  gConsumed.clear();
  gPlaces.clear();
  std::vector<CGObj*> atRoot;
  // All places are noted before the first curve is detached, since every detach shifts the indices
  // of the siblings behind it.
  for (CGObj* o : *list) {
    if (o == nullptr) continue;
    gPlaces.emplace_back(o, GetNodeIndex(o));
    if (root != nullptr && o->parent == root) atRoot.push_back(o);
  }
  for (CGObj* o : *list) GlueAddCurve(o);
  GlueFinish(callback, datum);
  // Comes after GlueFinish, which has put the untouched curves back under the root, and before
  // RecordConsumed, which clears the lists.
  RestoreUntouchedPlaces(atRoot);
  RecordConsumed();
  EndGlueUndo();
}

void GlueSelectedCurves(GlueCallback callback, void* datum) {
  std::vector<CGObj*> list;
  CollectSelectedCurves(&list);
  GlueCurveList(&list, callback, datum);
}

void GlueSelected() {
  std::vector<CGObj*> list;
  CollectSelectedCurves(&list);
  // The list is reversed, so the curve collected last becomes the first entry and the others join
  // onto it.
  std::reverse(list.begin(), list.end());
  GlueCurveList(&list, AttachGlueResult, nullptr);
  // A memory error left over from the run is cleared and reported as a geometry tool error
  // instead.
  if (ErrGet(kErrMemory) != 0) {
    ResetErrorHandler(kErrMemory);
    PostError(kErrTools, kToolErrNoMemory);
  }
  RefreshCurrentModel();
}

void BindGlueWords() { BindScriptNatives(kGlueWords, static_cast<int32_t>(std::size(kGlueWords))); }
void UnbindGlueWords() { UnbindScriptNatives(kGlueWords, static_cast<int32_t>(std::size(kGlueWords))); }
