/*
 * Makes an offset copy of a curve from the profile set, either through a point or at a distance,
 * and adds it to the current model. The script words check their arguments and call the two Make
 * functions, which take the set, put the curves back one by one and try them in order until one
 * copy is in the model. The set is reached through a table installed from outside, so without that
 * table the words answer 0. Both functions reset and then fill the same result number.
 */
#include "curves/OffsetWords.h"

#include <cmath>
#include <iterator>

#include "core/BlockUndo.h"
#include "core/ObjectHelpers.h"
#include "curves/CCurve.h"
#include "model/objects/CGLink.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

const CurveSetAccess* gSets = nullptr;
// The object number of the copy the last offset word made.
int32_t gOffsetResult = 0;

bool TakeProfileSet(std::vector<CCurve*>* curves) {
  curves->clear();
  return gSets != nullptr && gSets->take != nullptr && gSets->take(0, curves);
}

void PutBack(CCurve* curve) {
  if (gSets != nullptr && gSets->add != nullptr) gSets->add(curve, 0);
}

// Puts a copy made by a curve operation into the model under its object root, as one
// step of its own; false (the copy deleted) without a model to take it.
bool AddToModel(CCurve* copy) {
  // Takes over the copy in either case: on false it is already deleted, and the caller must not
  // touch it again.
  CGObj* root = ModelObjectRoot();
  if (CurrentModel() == nullptr || root == nullptr) {
    copy->Delete();
    return false;
  }
  copy->Attach(root, kAttachLast);
  ObjLock(copy);
  ObjLock(root);
  // The view matrices are built from the copy's local matrix and the root's view matrix, so they
  // need the attachment above and both objects locked.
  double view[16], inverse[16];
  MatMul4(copy->localMatrix, root->viewMatrix, view);
  copy->SetViewSpaceMatrix(view);
  if (MatInvert(4, view, inverse) != 0) MatIdent(4, inverse);
  copy->SetViewSpaceInverse(inverse);
  ObjUnlock(root);
  ObjUnlock(copy);
  UpdateObjectTransform(copy);
  AddBlockUndoStep(copy, 0, ReAttachStep, DetachAgainStep, nullptr, kUndoTextAdd, 0, 0);
  copy->Activate();
  RefreshCurrentModel();
  return true;
}

ScriptResult MakeOffsetObjWord(ScriptCall& call) {
  double point[3], distance = 0.0;
  // The distance reads 0 unless a copy is made.
  if (!call.SetReals(1, &distance, 1) || !call.GetCoordinates(0, point, 3)) return ScriptLong(0);
  // The first SetReals has also shown that argument 1 can be written, so a call with a bad
  // argument stops before a copy exists.
  const int32_t result = MakeOffsetThroughPoint(point, &distance);
  call.SetReals(1, &distance, 1);
  return ScriptLong(result);
}

ScriptResult MakeDistOffsetObjWord(ScriptCall& call) {
  double distance = 0.0;
  if (!call.RealIn(0, -kScriptCoordinateLimit, kScriptCoordinateLimit, &distance)) return ScriptLong(0);
  return ScriptLong(MakeOffsetByDistance(distance));
}

const ScriptNativeBinding kOffsetWords[] = {
    {"MakeOffsetObj", MakeOffsetObjWord},
    {"MakeDistOffsetObj", MakeDistOffsetObjWord},
};

}  // namespace

const CurveSetAccess* SetCurveSetAccess(const CurveSetAccess* access) {
  // Just the pointer is kept, so the table must outlive its use here.
  const CurveSetAccess* old = gSets;
  gSets = access;
  return old;
}

int32_t MakeOffsetThroughPoint(const double* point, double* distance) {
  gOffsetResult = 0;
  if (distance != nullptr) *distance = 0.0;
  std::vector<CCurve*> curves;
  if (!TakeProfileSet(&curves)) return 0;
  CCurve* source = nullptr;
  CCurve* copy = nullptr;
  // Taking the set emptied it, so the loop runs on after a copy is made, just to put the remaining
  // curves back in their order. A curve that yields no copy, or whose copy finds no model, lets
  // the next one try.
  for (CCurve* curve : curves) {
    PutBack(curve);
    if (copy != nullptr || curve == nullptr) continue;
    CCurve* made = curve->OffsetThroughPoint(point);
    if (made == nullptr || !AddToModel(made)) continue;
    copy = made;
    source = curve;
    gOffsetResult = made->objNumber;
  }
  if (copy != nullptr && ModelObjectRoot() != nullptr && distance != nullptr) {
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, t[3] = {0, 0, 0}, n[3] = {0, 0, 0}, ab[3], c[3];
    // The distance is measured at the start of both curves: from the copy's first point to the
    // tangent line of the source there.
    copy->PointAt(0.0, a);
    source->PointAt(0.0, b);
    source->DerivativeAt(0.0, 1, 1, t);
    double dist = PointLineDist(b, t, a);
    source->GetNormal(n);
    // For a source running along x with normal z and a copy at y = 2, the cross product is (0, 0,
    // 2); its dot product with the normal is positive, so the distance reads -2.
    VectSub(3, a, b, ab);
    VectCross(t, ab, c);
    // Left of the source's direction, seen from its normal, reads negative.
    if (VectDot(3, c, n) > 0.0) dist = -dist;
    *distance = std::isfinite(dist) ? dist : 0.0;
  }
  return gOffsetResult;
}

int32_t MakeOffsetByDistance(double distance) {
  gOffsetResult = 0;
  std::vector<CCurve*> curves;
  if (!TakeProfileSet(&curves) || curves.empty() || !std::isfinite(distance)) return 0;
  for (CCurve* curve : curves) {
    PutBack(curve);
    // Once a copy exists the remaining curves are just put back.
    if (gOffsetResult != 0 || curve == nullptr) continue;
    CCurve* made = curve->OffsetByDistance(distance);
    if (made != nullptr && AddToModel(made)) gOffsetResult = made->objNumber;
  }
  return gOffsetResult;
}

void BindOffsetWords() { BindScriptNatives(kOffsetWords, static_cast<int32_t>(std::size(kOffsetWords))); }

void UnbindOffsetWords() { UnbindScriptNatives(kOffsetWords, static_cast<int32_t>(std::size(kOffsetWords))); }
