#include "curves/CurveEditServices.h"

#include <cmath>
#include <vector>

#include "curves/CLine.h"
#include "curves/CPolygon.h"
#include "curves/CPolyline.h"
#include "curves/CRect.h"
#include "model/services/CurveServices.h"
#include "model/document/ModelServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

CCurve* AsCurve(CGObj* object) { return dynamic_cast<CCurve*>(object); }

// Rectangles and regular polygons give themselves up for a polyline when cut; the
// words cut their working copies instead, so the shapes never reach a cut here.
bool CutsInPlace(CCurve* curve) {
  return curve != nullptr && dynamic_cast<CRectangle*>(curve) == nullptr && dynamic_cast<CNgon*>(curve) == nullptr;
}

// A piece the curve placed beside itself leaves the tree again: whoever asked places
// it, once.
CGObj* Loose(CCurve* piece) {
  if (piece != nullptr && piece->parent != nullptr) piece->Detach(nullptr, nullptr);
  return piece;
}

CGObj* EditCopy(CGObj* object) {
  CCurve* curve = AsCurve(object);
  if (curve == nullptr || ErrAnyPending()) return nullptr;
  CCurve* copy = nullptr;
  if (auto* rect = dynamic_cast<CRectangle*>(curve)) {
    copy = rect->AsPolyline(nullptr);
  } else if (auto* ngon = dynamic_cast<CNgon*>(curve)) {
    copy = ngon->ToPolyline();
  } else {
    return dynamic_cast<CGObj*>(curve->Clone());
  }
  if (copy == nullptr) return nullptr;
  if (ErrAnyPending()) {
    copy->Delete();
    return nullptr;
  }
  // The polyline stands in the shape's place: its frame, its view and its name.
  double m[16];
  curve->GetViewSpaceMatrix(m);
  copy->SetViewSpaceMatrix(m);
  curve->GetViewSpaceInverse(m);
  copy->SetViewSpaceInverse(m);
  copy->SetName(curve->GetNameText());
  copy->linkFlags |= curve->linkFlags & kLinkConstruction;
  return copy;
}

CGObj* LineAsPolyline(CGObj* object) {
  auto* line = object != nullptr && object->GetTag() == kTagLine ? dynamic_cast<CLine*>(object) : nullptr;
  if (line == nullptr || ErrAnyPending()) return nullptr;
  auto* poly = CObject::New<CPolyLine>();
  if (poly == nullptr) return nullptr;
  poly->InitPolyline(nullptr);
  MatCopy(4, line->localMatrix, poly->localMatrix);
  poly->AddPoint(line->start);
  poly->AddPoint(line->end);
  if (ErrAnyPending()) {
    poly->Delete();
    return nullptr;
  }
  double m[16];
  line->GetViewSpaceMatrix(m);
  poly->SetViewSpaceMatrix(m);
  line->GetViewSpaceInverse(m);
  poly->SetViewSpaceInverse(m);
  poly->SetName(line->GetNameText());
  return poly;
}

CGObj* TrimBetween(CGObj* object, double lo, double hi, double c) {
  CCurve* curve = AsCurve(object);
  if (!CutsInPlace(curve) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(c)) return nullptr;
  return Loose(curve->TrimBetween(lo, hi, c));
}

CGObj* SplitAt(CGObj* object, double t) {
  CCurve* curve = AsCurve(object);
  if (!CutsInPlace(curve) || !std::isfinite(t)) return nullptr;
  return Loose(curve->SplitAt(t));
}

CPolyLine* AsPolyline(CGObj* object) {
  return object != nullptr && object->GetTag() == kTagPolyline ? dynamic_cast<CPolyLine*>(object) : nullptr;
}

// Whether point i of a meets point j of b, in the world.
bool Meet(CPolyLine* a, int32_t i, CPolyLine* b, int32_t j) {
  double p[3], q[3];
  a->LocalToWorld(a->Pt(i), p);
  b->LocalToWorld(b->Pt(j), q);
  return FpRSign(VectDist(3, p, q)) == 0;
}

// from's points after its first go onto the end of to.
void AppendPoints(CPolyLine* to, CPolyLine* from) {
  for (int32_t i = 1; i < from->pointCount; ++i) {
    double world[3], local[3];
    from->LocalToWorld(from->Pt(i), world);
    to->WorldToLocal(world, local);
    to->AddPoint(local);
  }
  to->objFlags |= kObjChangedAndDirty;
}

int32_t JoinPolylines(CGObj* a, CGObj* b) {
  CPolyLine* first = AsPolyline(a);
  CPolyLine* second = AsPolyline(b);
  if (first == nullptr || second == nullptr || first == second || first->pointCount < 1 ||
      second->pointCount < 1)
    return 0;
  if (Meet(first, first->pointCount - 1, second, 0)) {
    AppendPoints(first, second);
    return 1;
  }
  if (Meet(first, 0, second, second->pointCount - 1)) {
    AppendPoints(second, first);
    return 2;
  }
  return 0;
}

int32_t SetStartParam(CGObj* object, double t) {
  CCurve* curve = AsCurve(object);
  if (curve == nullptr || !std::isfinite(t)) return 0;
  return curve->SetStartParam(t) != 0 ? 1 : 0;
}

int32_t DeleteControlPoint(CGObj* object, int32_t index) {
  CCurve* curve = AsCurve(object);
  if (curve == nullptr) return 0;
  return curve->DeleteControlPoint(index) != 0 ? 1 : 0;
}

// Whether node lies at or below top.
bool Within(const TNode* node, const TNode* top) {
  for (; node != nullptr; node = node->parent)
    if (node == top) return true;
  return false;
}

// The children keep their order under the destination; curves an object holds
// (its profiles, its trims) stay with it.
void MoveChildObjects(CGObj* from, CGObj* to) {
  if (from == nullptr || to == nullptr || from == to) return;
  std::vector<TNode*> children;
  for (TNode* c = from->firstChild; IsNodeLink(c); c = c->next) children.push_back(c);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    TNode* child = *it;
    auto* curve = dynamic_cast<CCurve*>(child);
    if (curve != nullptr && curve->Held()) continue;
    // A destination inside the child would hang the child below itself.
    if (Within(to, child)) continue;
    child->Detach(nullptr, nullptr);
    child->Attach(to, 1);
  }
}

// The new curve takes the old one's place with the object that holds it: a track's
// motion path, or a surface's profile.
void ReplaceOwnedCurve(CGObj* oldObject, CGObj* newObject) {
  auto* old = dynamic_cast<CCurve*>(oldObject);
  auto* fresh = dynamic_cast<CCurve*>(newObject);
  if (old == nullptr || fresh == nullptr || old == fresh || !old->Held() || old->curveOwner == nullptr) return;
  if (old->ownerRole == kRoleMotionPath) {
    if (const TrackPathOps* tracks = GetTrackPathOps(); tracks != nullptr && tracks->setShownPath != nullptr)
      tracks->setShownPath(old->curveOwner, fresh);
    if (fresh->parent == nullptr && old->parent != nullptr) fresh->Attach(old->parent, 1);
    old->linkFlags &= ~(kLinkFixed | kLinkInternal);
    if (old->parent != nullptr) old->Detach(nullptr, nullptr);
    fresh->curveOwner = old->curveOwner;
    fresh->linkFlags |= kLinkInternal | kLinkFixed;
  } else {
    if (auto* owner = dynamic_cast<CGObj*>(old->curveOwner)) {
      owner->ReplaceProfileCurve(old, fresh);
      ModelNotifyObjChanged(owner);
    }
    old->linkFlags &= ~(kLinkFixed | kLinkInternal);
  }
  fresh->curveFlags |= kCurveShapeChanged;
}

}  // namespace

void InstallCurveEditServices(CurveServices* services) {
  services->editCopy = &EditCopy;
  services->lineAsPolyline = &LineAsPolyline;
  services->trimBetween = &TrimBetween;
  services->splitAt = &SplitAt;
  services->joinPolylines = &JoinPolylines;
  services->setStartParam = &SetStartParam;
  services->deleteControlPoint = &DeleteControlPoint;
  services->moveChildObjects = &MoveChildObjects;
  services->replaceOwnedCurve = &ReplaceOwnedCurve;
}
