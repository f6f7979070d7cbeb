// The editing transforms of geometric objects: a view-space change applied to the
// local matrix, moving an object's origin, and transforming an object while its
// children stay where they are. Matrices are row-vector 4x4s (p' = p x M).
#include <cmath>

#include "model/objects/CGObj.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"

namespace {

CGObj* ParentObj(const CGObj* object) {
  return IsNodeLink(object->parent) ? dynamic_cast<CGObj*>(object->parent) : nullptr;
}

void ClearTranslation(double* m) { m[12] = m[13] = m[14] = 0.0; }

struct ObjLockGuard {
  explicit ObjLockGuard(const void* o) : object(o) { ObjLock(object); }
  ~ObjLockGuard() { ObjUnlock(object); }
  const void* object;
};

}  // namespace

void CGObj::SetLocalMatrixLimited(const double* m) {
  double copy[16];
  MatCopy(4, m, copy);
  LimitLocalMatrix(copy);
}

void CGObj::ApplyDeltaChange(const double* delta, int32_t flags) {
  if ((linkFlags & kLinkTransformLocked) != 0 && lockFlags == 0) return;
  CGObj* up = ParentObj(this);
  if (up == nullptr) return;
  SetObjFlagsTree(kObjChanged, 0);
  InvalidateObj();  // the old screen area

  double next[16];
  {
    ObjLockGuard lock(this);
    double p[16], pi[16], d[16];
    MatCopy(4, up->viewMatrix, p);
    MatCopy(4, up->viewInverse, pi);
    if ((flags & kDeltaAboutViewOrigin) == 0) {
      // The change in the parent's orientation about the object's own origin: it
      // rotates and scales in place and moves by the change's translation only.
      ClearTranslation(p);
      ClearTranslation(pi);
      MatMul4(p, delta, d);
      MatMul4(d, pi, d);
      MatMul4(localMatrix, d, next);
      for (int i = 12; i < 15; ++i) next[i] = localMatrix[i] + d[i];
    } else {
      MatMul4(p, delta, d);
      MatMul4(d, pi, d);
      MatMul4(localMatrix, d, next);
    }
  }
  // A degenerate result changes nothing.
  if (std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]) < 1e-35) {
    SetObjFlagsTree(kObjChanged, 1);
    return;
  }
  if ((flags & kDeltaLimited) != 0) {
    // SetLocalMatrix marks the new area.
    SetLocalMatrixLimited(next);
  } else {
    {
      ObjLockGuard lock(this);
      MatCopy(4, next, localMatrix);
    }
    if (lockFlags != 0) SetRangesToCurrent(lockFlags, 1);
    // The new screen area is due as well, so that the window repaints the object
    // where it now is and not only where it was.
    InvalidateObj();
  }
  SetObjFlagsTree(kObjChanged, 1);
  WorkPlaneFollowObject(this);
}

void CGObj::MoveOriginBy(const double* vector) {
  ObjLockGuard lock(this);
  double d[3] = {0.0, 0.0, 0.0};
  WorldVectorToLocal(vector, d);
  MatPreTranslate(4, localMatrix, d, localMatrix);
  double view[16];
  MatPreTranslate(4, viewMatrix, d, view);
  SetViewSpaceMatrix(view);
  // The position ranges follow the new origin.
  for (int i = 0; i < 3; ++i) ranges[i] = ranges[i + 3] = localMatrix[12 + i];
  double back[16];
  MatIdent(4, back);
  back[12] = -d[0];
  back[13] = -d[1];
  back[14] = -d[2];
  TransformGeometry(back);
  objFlags |= kObjChangedAndDirty;
  for (TNode* node = firstChild; IsNodeLink(node); node = node->next) {
    if (auto* child = dynamic_cast<CGObj*>(node)) MatMul4(child->localMatrix, back, child->localMatrix);
  }
}

void CGObj::TransformObj(const double* matrix) {
  ObjLockGuard lock(this);
  const bool hasChildren = IsNodeLink(firstChild);
  double oldInverse[16];
  if (hasChildren && MSMatInvert(localMatrix, oldInverse) != 0) MatIdent(4, oldInverse);
  MatMul4(localMatrix, matrix, localMatrix);
  if (CGObj* up = ParentObj(this)) {
    double view[16];
    MatMul4(localMatrix, up->viewMatrix, view);
    SetViewSpaceMatrix(view);
  }
  if (!hasChildren) return;
  double change[16], keep[16];
  MatMul4(localMatrix, oldInverse, change);
  if (MSMatInvert(change, keep) != 0) return;
  for (TNode* node = firstChild; IsNodeLink(node); node = node->next) {
    if (auto* child = dynamic_cast<CGObj*>(node)) MatMul4(child->localMatrix, keep, child->localMatrix);
  }
}
