/*
 * Gives curve objects their common behaviour: creation in a parent's frame, the record in a
 * document, the tie to an owning object, handle edits, offsetting, planarity and mirroring. A
 * curve counts as held while kLinkInternal is set, and curveOwner with ownerRole then decide how
 * edits, deletion and labels behave. Reading leaves an id in curveOwnerRef, which ResolveRefs must
 * turn into a pointer once the parent links exist. Geometric work goes through virtual operations
 * such as PointAt, GetNormal and TransformGeometry, so a derived class supplies the shape.
 */
#include "curves/CCurve.h"

#include <cstring>

#include <cmath>

#include "core/AnimationServices.h"
#include "curves/GeomHelpers.h"
#include "curves/ObjectConversions.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/objects/ObjectRecord.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"

namespace {

int32_t (*gKeyDown)(int32_t) = nullptr;

double Length3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The result is built in r first, so out may be one of the inputs; OffsetByDistance relies on this
// when it passes n as both.
void Cross(const double* a, const double* b, double* out) {
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

// 0 stands for no reference: a null object and one that is not a CGLink both give it, and
// ResolveRefs never matches an owner on 0.
uint32_t RefOf(const CObject* o) {
  const auto* link = dynamic_cast<const CGLink*>(o);
  return link != nullptr ? link->refId : 0;
}

}  // namespace

void SetCurveKeyTest(int32_t (*keyDown)(int32_t)) { gKeyDown = keyDown; }
bool CurveKeyDown(int32_t key) { return gKeyDown != nullptr && gKeyDown(key) != 0; }

// With no parent the view-space matrices come from the model root. A parent that is not a CGObj,
// or a curve that is itself the reference, takes the identity inverse instead.
void CCurve::InitCurve(TNode* parent) {
  InitGeoObj(parent);
  ObjLock(this);
  CGObj* reference = dynamic_cast<CGObj*>(parent);
  if (parent == nullptr) reference = ModelObjectRoot();
  if (reference != nullptr && reference != this) {
    double m[16];
    reference->GetViewSpaceMatrix(m);
    SetViewSpaceMatrix(m);
    reference->GetViewSpaceInverse(m);
    SetViewSpaceInverse(m);
  } else {
    MatIdent(4, viewInverse);
  }
  MatIdent(4, localMatrix);
  ObjUnlock(this);
}

void CCurve::Delete() {
  // Kept for an owner that will dispose it; with no owner (a document that failed to
  // read, or one that named an owner it did not have) nothing else ever would.
  if ((linkFlags & kLinkFixed) != 0 && Held() && curveOwner != nullptr) return;
  linkFlags &= ~kLinkFixed;
  CGObj::Delete();
}

int32_t CCurve::WriteCurveRecord(int32_t mode) {
  if (WriteObjectRecord(this, mode) != 0) return 1;
  const int32_t fields[3] = {curveFlags, static_cast<int32_t>(RefOf(curveOwner)), ownerRole};
  return WriteLongs(fields, 3) != 0 ? 1 : 0;
}

// The owner is known only by id at this point, so the pointer stays null until ResolveRefs. The
// fields are assigned after all three longs have arrived, so a short record leaves them as they
// were.
int32_t CCurve::ReadCurveRecord(int32_t mode) {
  if (ReadObjectRecord(this, mode) != 0) return 1;
  int32_t fields[3];
  if (ReadLongs(fields, 3) != 0) return 1;
  curveFlags = fields[0];
  curveOwner = nullptr;
  curveOwnerRef = static_cast<uint32_t>(fields[1]);
  ownerRole = fields[2];
  return 0;
}

int32_t CCurve::Write(int32_t mode) { return WriteCurveRecord(mode); }
int32_t CCurve::Read(int32_t mode) { return ReadCurveRecord(mode); }

void CCurve::ResolveRefs() {
  CGObj::ResolveRefs();
  if (!Held()) return;
  if (ownerRole == kRoleMotionPath) {
    if (parent == nullptr) return;
    // The track that names the curve takes it back; without one it is a free curve.
    if (const MotionPathServices* paths = GetMotionPathServices();
        paths != nullptr && paths->relinkPathCurve != nullptr && paths->relinkPathCurve(this) != 0) {
      curveOwnerRef = 0;
      return;
    }
    ownerRole = 0;
    // kLinkFixed goes too, otherwise the freed curve would keep a mark that belongs to held ones.
    linkFlags &= ~(kLinkInternal | kLinkFixed);
    curveOwner = nullptr;
    curveOwnerRef = 0;
    return;
  }
  // A live owner pointer outranks the stored id. For example, a stored id of 12 under a parent
  // numbered 12 makes that parent the owner; under a parent numbered 7 the curve loses its owner
  // and is no longer held.
  const uint32_t named = curveOwner != nullptr ? RefOf(curveOwner) : curveOwnerRef;
  // An owner that is the parent already (a copy's owner took it back) stays, though
  // neither has been numbered by a write.
  if (curveOwner != nullptr && curveOwner == parent) {
    curveOwnerRef = 0;
    return;
  }
  if (parent != nullptr && named != 0 && RefOf(parent) == named) {
    curveOwner = parent;
  } else {
    curveOwner = nullptr;
    linkFlags &= ~kLinkInternal;
  }
  curveOwnerRef = 0;
}

void CCurve::SetObjOpen(int32_t flag) {
  // A held curve stays open while its owner is open for point editing.
  if (flag == 0 && Held() && ownerRole != kRoleMotionPath) {
    if (auto* owner = dynamic_cast<CGObj*>(curveOwner); owner != nullptr && owner->IsObjOpen() != 0) return;
  }
  CGObj::SetObjOpen(flag);
}

void CCurve::NoteOwnerBeforeChange() {
  if (Held()) curveFlags |= kCurveShapeChanged;
}

// The shape flag is set before the point moves. For a motion path the object notified afterwards
// is the parent, which the path animates, not curveOwner.
void CCurve::SetPoint(const int32_t* part, const double* point) {
  NoteOwnerBeforeChange();
  CGObj::SetPoint(part, point);
  if (Held() && ownerRole == kRoleMotionPath) {
    if (auto* animated = dynamic_cast<CGObj*>(parent)) ModelNotifyObjChanged(animated);
  }
}

void CCurve::ApplyDeltaChange(const double* delta, int32_t flags) {
  if (Held() && ownerRole == kRoleMotionPath) return;
  NoteOwnerBeforeChange();
  CGObj::ApplyDeltaChange(delta, flags);
}

void CCurve::TransformPoint(const int32_t* part, const double* matrix) {
  CGObj::TransformPoint(part, matrix);
  double v[16], w[16], t[16];
  ObjViewSpaceMatrices(this, v, w);
  // Clearing the translation rows leaves the view matrices to turn and scale the change only;
  // matrix keeps its own translation.
  for (double* m : {v, w}) m[12] = m[13] = m[14] = 0.0;
  MatMul4(v, matrix, t);
  MatMul4(t, w, t);
  double p[3] = {0, 0, 0}, q[3];
  GetPoint(part, p);
  TransformPoint3(p, t, q);
  // Bit k locks local axis k, so lockFlags 5 restores x and z and lets only y move. The result
  // then goes through the virtual SetPoint, so a derived class stores it its own way.
  for (int k = 0; k < 3; ++k)
    if ((lockFlags & (1 << k)) != 0) q[k] = p[k];
  SetPoint(part, q);
}

void CCurve::SelectFirstPoint(const int32_t*) { pBeeper(kBeepRefused); }

int32_t CCurve::HitControlPoint(int32_t hit, int32_t* outPart) {
  if (open == 0) return 0;
  // The handle is cleared before the test, so a miss on an open curve leaves no current handle.
  currentHandle[0] = currentHandle[1] = 0;
  int16_t screen[2];
  // hit packs two 16-bit screen coordinates, taken apart in memory order.
  std::memcpy(screen, &hit, sizeof screen);
  double p[3], t;
  int32_t index;
  if (SnapToVertex(screen, p, &t, &index) == 0) return 0;
  currentHandle[0] = kHandlePoint;
  currentHandle[1] = index;
  if (outPart != nullptr) {
    outPart[0] = kHandlePoint;
    outPart[1] = index;
  }
  return 1;
}
void CCurve::SelectNextPoint(const int32_t*) { pBeeper(kBeepRefused); }
void CCurve::ApplyDeformation() { PostError(kErrTools, kToolErrNoDeform); }

void CCurve::GetNormal(double* out) { out[0] = out[1] = out[2] = 0.0; }

void CCurve::Reverse() { NoteOwnerBeforeChange(); }

// Moves the frame and counter-shifts both box corners: with v = (2, 0, 0), a box from x = 0 to 5
// becomes -2 to 3. The points are not touched here.
void CCurve::ShiftOrigin(const double* v) {
  for (int k = 0; k < 3; ++k) {
    localMatrix[12 + k] += v[k];
    bounds[k] -= v[k];
    bounds[k + 3] -= v[k];
  }
}

CCurve* CCurve::OffsetByDistance(double d) {
  double t = 0.1, p[3] = {0, 0, 0}, dv[3] = {0, 0, 0}, n[3] = {0, 0, 0};
  PointAt(t, p);
  DerivativeAt(t, 1, 1, dv);
  GetNormal(n);
  if (FpRSign(Length3(n)) == 0) return nullptr;
  for (int retry = 0; FpRSign(Length3(dv)) == 0 && retry < 50; ++retry) {
    t += 0.01;
    DerivativeAt(t, 1, 1, dv);
  }
  // A straight curve has no plane of its own, so the view direction picks one. With e = (0, 0, 1)
  // and dv = (1, 0, 0), n becomes (0, 0, -1) and dv x n is (0, 1, 0): the offset runs across the
  // line as seen on screen.
  if (IsStraight() != 0) {
    double e[3];
    ViewDirectionInWorld(e);
    Cross(e, dv, n);
    Cross(n, dv, n);
  }
  double q[3] = {p[0], p[1], p[2]};
  if (d != 0.0) {
    double o[3];
    Cross(dv, n, o);
    const double len = Length3(o);
    // If the line points along the view, len is 0 and q stays on the curve.
    if (len > 0.0)
      for (int k = 0; k < 3; ++k) q[k] += o[k] * d / len;
  }
  return OffsetThroughPoint(q);
}

int32_t CCurve::InsertControlPoint(double, int32_t* index) {
  PostError(kErrTools, kToolErrNoInsert);
  if (index != nullptr) *index = -1;
  return 0;
}

int32_t CCurve::DeleteControlPoint(int32_t) {
  PostError(kErrTools, kToolErrNoDelete);
  return 0;
}

// Compares normals by the absolute cosine, so opposite directions also match, then tests the
// single point at t = 0, which is enough once the planes are parallel. That second test is not
// divided by ln, so it measures a distance only for a unit normal. A curve without a normal
// answers 0.
int32_t CCurve::LiesInPlane(const double* plane) {
  double n[3] = {0, 0, 0};
  GetNormal(n);
  const double ln = Length3(plane), lm = Length3(n);
  if (ln == 0.0 || lm == 0.0) return 0;
  const double c = std::fabs(plane[0] * n[0] + plane[1] * n[1] + plane[2] * n[2]) / (ln * lm);
  if (FpRSign(1.0 - c) != 0) return 0;
  double p[3] = {0, 0, 0};
  PointAt(0.0, p);
  return FpRSign(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]) == 0 ? 1 : 0;
}

void CCurve::MirrorInPlane(const double* plane) {
  if (plane == nullptr) return;
  double local[4], r[16];
  if (WorldPlaneToLocal(plane, local) == 0) return;
  if (!(VectMag(3, local) > 0.0)) return;
  MatMirrorPlane(local, r);
  ObjLock(this);
  // The reflection's translation is split off and folded into the frame l, leaving r purely linear
  // for the points.
  const double v[3] = {r[12], r[13], r[14]};
  r[12] = r[13] = r[14] = 0.0;
  double l[16];
  MatPreTranslate(4, localMatrix, v, l);
  // The new frame: the reflected x and y axes, z their cross product, each as long
  // as the old axis, so that the frame keeps its hand and its scale.
  double f[16];
  MatIdent(4, f);
  for (int row = 0; row < 2; ++row) {
    VectXformVect(3, r + 4 * row, l, f + 4 * row);
    VectNormalize(3, f + 4 * row, VectMag(3, l + 4 * row), f + 4 * row);
  }
  VectCross(f, f + 4, f + 8);
  VectNormalize(3, f + 8, VectMag(3, l + 8), f + 8);
  for (int k = 0; k < 3; ++k) f[12 + k] = l[12 + k];
  double inverseL[16], product[16], c[16];
  if (MatInvert(4, l, inverseL) != 0) {
    ObjUnlock(this);
    return;
  }
  // c is the inverse of f * l^-1, that is l * f^-1, so r * c followed by f equals r followed by l.
  // With an identity frame and the plane x = 3, f is diag(-1, 1, -1) moved by 6 and the geometry
  // is diag(1, 1, -1): point (1, 0, 2) is stored as (1, 0, -2) and appears at (5, 0, 2).
  MatMul4(f, inverseL, product);
  if (MatInvert(4, product, c) != 0) {
    ObjUnlock(this);
    return;
  }
  // Nothing of the curve is written before this line, so a frame that cannot be inverted leaves it
  // unchanged.
  std::memcpy(localMatrix, f, sizeof f);
  double geometry[16];
  MatMul4(r, c, geometry);
  const double back[3] = {-v[0], -v[1], -v[2]};
  double childChange[16];
  // Putting -v in front undoes the earlier split, giving old frame times inverse new frame;
  // applied to a child's matrix, it cancels the parent's change.
  MatPreTranslate(4, c, back, childChange);
  ObjUnlock(this);
  UpdateObjMatrix(this);
  for (TNode* n = firstChild; IsNodeLink(n); n = n->next) {
    if (auto* child = dynamic_cast<CGObj*>(n)) {
      double m[16];
      MatMul4(child->localMatrix, childChange, m);
      std::memcpy(child->localMatrix, m, sizeof m);
      UpdateObjMatrix(child);
    }
  }
  TransformGeometry(geometry);
  objFlags |= kObjChangedAndDirty;
}

void CCurve::DrawIdLabel() {
  CGObj::DrawIdLabel();
  auto* owner = dynamic_cast<CGObj*>(curveOwner);
  if (!Held() || owner == nullptr || ownerRole == kRoleMotionPath || owner->GetTag() == MakeTag("AXIS")) return;
  // The owner's label is drawn under the owner's own view matrix, so the push and pop must stay
  // paired around it.
  Rdr(&RenderServices::pushMatrix);
  Rdr(&RenderServices::concatMatrix, static_cast<const double*>(owner->viewMatrix));
  owner->DrawIdLabel();
  Rdr(&RenderServices::popMatrix);
}

int32_t CCurve::IsAttributeEnabled(const int32_t* key) const {
  if (key == nullptr || key[0] != 15) return CGObj::IsAttributeEnabled(key);
  const int32_t id = key[1];
  if (id >= 2591 && id <= 2598) return 0;
  const bool sourceKey = id == 2599 || id == 2600 || id == 2602 || id == 2604 || id == 2605 || id == 2606;
  if (!sourceKey) return CGObj::IsAttributeEnabled(key);
  if (ownerRole != kRoleImplicitSource) return 0;
  // A curve that is no longer held drops the role here, so a mere query can change ownerRole.
  if (!Held()) {
    ownerRole = 0;
    return 0;
  }
  // Key 2604 needs a closed curve; the cast is there because IsClosed is not const.
  if (id == 2604 && const_cast<CCurve*>(this)->IsClosed() == 0) return 0;
  return 1;
}
