/*
 * Converts points, vectors, planes and matrices between an object's local space, the world, the
 * current view and the screen, and fills the curve services table with these functions. World
 * conversions compute the object's matrix at the time of the call; screen conversions multiply it
 * by the scaled view matrix and then apply the renderer's centre and perspective. Points are row
 * vectors, so a product a x b applies a first. Where a matrix cannot be inverted the identity
 * takes its place, so callers get finite numbers rather than an error.
 */
#include "curves/ObjectConversions.h"

#include <algorithm>
#include <cmath>

#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/services/CurveServices.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"

namespace {



// Holds the object locked for a read unless the caller already does.
struct ReadLock {
  // A null object here means the caller already holds the lock, so the destructor leaves that lock
  // alone.
  explicit ReadLock(const CGObj* o) : object(ObjLocked(o) ? nullptr : o) {
    if (object != nullptr) ObjLock(object);
  }
  ~ReadLock() {
    if (object != nullptr) ObjUnlock(object);
  }
  const CGObj* object;
};

const CGView* CurrentView() {
  auto* model = dynamic_cast<CGModel*>(CurrentModel());
  return model != nullptr ? dynamic_cast<const CGView*>(model->currentView) : nullptr;
}

// The current view's world-to-view matrix scaled by (72, -72, -72), and its inverse.
void WorldToViewSpace(double* m, double* inverse) {
  double v[16];
  MatIdent(4, v);
  if (const CGView* view = CurrentView()) MatCopy(4, view->viewMatrix, v);
  const double s[16] = {72, 0, 0, 0, 0, -72, 0, 0, 0, 0, -72, 0, 0, 0, 0, 1};
  // View first, then the scale, so the factor 72 acts on view coordinates. MatInvert answers
  // non-zero when it fails.
  MatMul4(v, s, m);
  if (inverse != nullptr && MatInvert(4, m, inverse) != 0) MatIdent(4, inverse);
}

}  // namespace

void TransformPoint3(const double* p, const double* m, double* out) {
  // The result is collected in r because writing out directly would spoil p when both are the same
  // array.
  double r[3];
  for (int k = 0; k < 3; ++k) r[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
  std::copy(r, r + 3, out);
}

void ViewDirectionInWorld(double* out) {
  double m[16], inverse[16];
  WorldToViewSpace(m, inverse);
  double len = 0.0;
  for (int k = 0; k < 3; ++k) {
    // Row 2 of the inverse is where the view's z axis lands in the world, still carrying the
    // scale, so it is brought to unit length. Without a view the row is (0, 0, -1/72), which gives
    // (0, 0, -1).
    out[k] = inverse[8 + k];
    len += out[k] * out[k];
  }
  len = std::sqrt(len);
  for (int k = 0; k < 3; ++k) out[k] = len > 0.0 ? out[k] / len : (k == 2 ? 1.0 : 0.0);
}

void ObjViewSpaceMatrices(CGObj* object, double* matrix, double* inverse) {
  ReadLock lock(object);
  double world[16], toView[16];
  ComputeWorldMatrix(object, world);
  WorldToViewSpace(toView, nullptr);
  MatMul4(world, toView, matrix);
  if (inverse != nullptr && MatInvert(4, matrix, inverse) != 0) MatIdent(4, inverse);
}

namespace {

// The object's place in the world through its chain of local matrices, which is
// what the view-space matrices hold once they are up to date.
void WorldMatrixOf(CGObj* object, double* out) {
  ReadLock lock(object);
  ComputeWorldMatrix(object, out);
}

}  // namespace

// Without a current view there is no world to convert into: the identity, and 0 so
// that a caller can tell.
int32_t ObjGetLocalToWorldMatrix(CGObj* object, double* out) {
  if (CurrentView() == nullptr) {
    MatIdent(4, out);
    return 0;
  }
  WorldMatrixOf(object, out);
  return 1;
}

int32_t ObjGetWorldToLocalMatrix(CGObj* object, double* out) {
  if (CurrentView() == nullptr) {
    MatIdent(4, out);
    return 0;
  }
  double world[16];
  WorldMatrixOf(object, world);
  // A world matrix without an inverse still answers 1, with the identity; 0 is kept for the
  // missing view.
  if (MatInvert(4, world, out) != 0) MatIdent(4, out);
  return 1;
}

int32_t ObjLocalToWorld(CGObj* object, const double* p, double* out) {
  double m[16];
  WorldMatrixOf(object, m);
  TransformPoint3(p, m, out);
  return 1;
}

int32_t ObjWorldToLocal(CGObj* object, const double* p, double* out) {
  double m[16], world[16];
  WorldMatrixOf(object, world);
  if (MatInvert(4, world, m) != 0) MatIdent(4, m);
  TransformPoint3(p, m, out);
  return 1;
}

// The difference of two converted points, which cancels the translation: with a matrix that moves
// by 10 in x, the vector (1, 0, 0) gives 11 - 10 = 1.
int32_t ObjLocalVectorToWorld(CGObj* object, const double* v, double* out) {
  const double origin[3] = {0, 0, 0};
  double a[3], b[3];
  ObjLocalToWorld(object, v, a);
  ObjLocalToWorld(object, origin, b);
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
  return 1;
}

int32_t ObjWorldVectorToLocal(CGObj* object, const double* v, double* out) {
  const double origin[3] = {0, 0, 0};
  double a[3], b[3];
  ObjWorldToLocal(object, v, a);
  ObjWorldToLocal(object, origin, b);
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
  return 1;
}

int32_t ObjWorldPlaneToLocal(CGObj* object, const double* plane, double* out) {
  const double m = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
  if (FpRSign(m) == 0) {
    std::fill(out, out + 4, 0.0);
    return 1;
  }
  // The point of the plane nearest the world origin stands in for its constant. For (0, 0, 2, -6)
  // the length is 2, scale is 6 / 4 = 1.5 and the point is (0, 0, 3). The constant is then rebuilt
  // from the converted point and normal, which is not brought to unit length.
  const double scale = -plane[3] / m / m;
  const double nearest[3] = {plane[0] * scale, plane[1] * scale, plane[2] * scale};
  double p[3], n[3];
  ObjWorldToLocal(object, nearest, p);
  ObjWorldVectorToLocal(object, plane, n);
  out[0] = n[0];
  out[1] = n[1];
  out[2] = n[2];
  out[3] = -(n[0] * p[0] + n[1] * p[1] + n[2] * p[2]);
  return 1;
}

int32_t ObjLocalToScreen(CGObj* object, const double* p, int16_t* out) {
  const Renderer* r = CurrentRendererRecord();
  if (CurrentModel() == nullptr || r == nullptr) return 0;
  double m[16], v[3];
  ObjViewSpaceMatrices(object, m, nullptr);
  TransformPoint3(p, m, v);
  // In perspective a point at or before the near limit has no usable image, so it is refused and
  // out stays unset. A parallel view has no such limit.
  if (r->parallel == 0 && FpCmp(v[2], r->nearLimit) <= 0) return 0;
  PerspectivePoint(v);
  // Clamped before the cast, since a double outside the int16_t range has no defined conversion.
  const double x = std::clamp(v[0], -kScreenLimit, kScreenLimit);
  const double y = std::clamp(v[1], -kScreenLimit, kScreenLimit);
  out[0] = static_cast<int16_t>(x);
  out[1] = static_cast<int16_t>(y);
  return 1;
}

int32_t ObjScreenToLocal(CGObj* object, const int16_t* s, double* out) {
  const Renderer* r = CurrentRendererRecord();
  const double cx = r != nullptr ? r->centreX : 0.0, cy = r != nullptr ? r->centreY : 0.0;
  double m[16], inverse[16];
  ObjViewSpaceMatrices(object, m, inverse);
  // The point is placed at view depth 0, where the perspective factor is 1, so taking off the
  // centre is enough and no depth correction is needed.
  const double v[3] = {s[0] - cx, s[1] - cy, 0.0};
  TransformPoint3(v, inverse, out);
  return 1;
}

int32_t ObjScreenToLocalRay(CGObj* object, const int16_t* s, double* origin, double* second) {
  const Renderer* r = CurrentRendererRecord();
  if (CurrentModel() == nullptr || r == nullptr) return 0;
  const double x = s[0] - r->centreX, y = s[1] - r->centreY;
  const double z0 = std::max(std::fabs(x), std::fabs(y));
  double m[16], inverse[16];
  ObjViewSpaceMatrices(object, m, inverse);
  double* outs[2] = {origin, second};
  for (int i = 0; i < 2; ++i) {
    double v[3] = {x, y, z0 + 1000.0 * i};
    if (r->parallel == 0 && r->eyeDistance != 0.0) {
      // The inverse of the perspective factor, so that both points project back onto the screen
      // point. With eye distance 500 and (x, y) = (100, 50), z0 is 100 and f is 600 / 500 = 1.2,
      // giving (120, 60, 100); the second point, at depth 1100, uses f = 3.2.
      const double f = (r->eyeDistance + v[2]) / r->eyeDistance;
      v[0] *= f;
      v[1] *= f;
    }
    TransformPoint3(v, inverse, outs[i]);
  }
  return 1;
}

void ObjPostMultLocal(CGObj* object, const double* matrix) {
  const bool lock = !ObjLocked(object);
  if (lock) ObjLock(object);
  // With row vectors the new matrix acts after the existing local one, that is, in the parent's
  // space.
  MatMul4(object->localMatrix, matrix, object->localMatrix);
  if (lock) ObjUnlock(object);
}

void InstallObjectConversions(CurveServices* s) {
  s->localToWorld = ObjLocalToWorld;
  s->worldToLocal = ObjWorldToLocal;
  s->localToScreen = ObjLocalToScreen;
  s->screenToLocal = ObjScreenToLocal;
  s->localVectorToWorld = ObjLocalVectorToWorld;
  s->worldVectorToLocal = ObjWorldVectorToLocal;
  s->worldPlaneToLocal = ObjWorldPlaneToLocal;
  s->screenToLocalRay = ObjScreenToLocalRay;
  s->getLocalToWorldMatrix = ObjGetLocalToWorldMatrix;
  s->getWorldToLocalMatrix = ObjGetWorldToLocalMatrix;
  // Fixed answers of the object base: mode 1 for any hit, a refusal beep for point selection, and
  // a reversal that changes nothing.
  s->snapModeForHit = [](CGObj*, int32_t) { return int32_t{1}; };
  s->postMultLocal = ObjPostMultLocal;
  s->selectFirstPoint = [](CGObj*, const int32_t*) { pBeeper(kBeepRefused); };
  s->selectNextPoint = [](CGObj*, const int32_t*) { pBeeper(kBeepRefused); };
  s->reverseDirection = [](CGObj*) {};
  s->isReversable = [](CGObj*) { return int32_t{1}; };
}
