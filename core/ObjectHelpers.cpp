/*
 * Serves scene nodes through gOps, a table of accessors that is kept by address and so must
 * outlive its installation. Each helper that needs an accessor tests for it first: transforms and
 * marks are skipped without it, while the tolerance keeps a factor of 1. ErrorPending and
 * BlockCopy do not use the table.
 */
#include "core/ObjectHelpers.h"

#include <algorithm>

#include "core/TNode.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Vect.h"

namespace {

const ObjectHelperOps* gOps = nullptr;

void Mark(TNode* node, int32_t value, int32_t orIn) {
  int32_t* flags = gOps != nullptr && gOps->objFlags != nullptr ? gOps->objFlags(node) : nullptr;
  if (flags == nullptr) return;
  if (orIn != 0) {
    *flags |= value;
  } else {
    *flags = value;
  }
}

}  // namespace

int32_t ErrorPending() {
  for (int32_t errClass : {kErrMemory, kErrModel, kErrTranslator}) {
    if (ErrGet(errClass) != 0) return 1;
  }
  return 0;
}

void UpdateObjectTransform(TNode* object) {
  if (object == nullptr || !IsNodeLink(object->parent)) return;
  const ObjectHelperOps* ops = gOps;
  if (ops == nullptr || ops->getLocalMatrix == nullptr || ops->getViewSpaceMatrix == nullptr ||
      ops->setViewSpaceMatrix == nullptr || ops->setViewSpaceInverse == nullptr) {
    return;
  }
  TNode* parent = object->parent;
  ObjLock(object);
  ObjLock(parent);
  Matrix4 local, parentView, view, inverse;
  ops->getLocalMatrix(object, local);
  ops->getViewSpaceMatrix(parent, parentView);
  // The parent's matrix is taken as it is stored, so in a tree the parents must be updated before
  // their children.
  MatMul4(local, parentView, view);
  ops->setViewSpaceMatrix(object, view);
  // The inversion's result is not tested; the identity put here first is what gets stored for a
  // singular matrix.
  MatIdent(4, inverse);
  MSMatInvert(view, inverse);
  ops->setViewSpaceInverse(object, inverse);
  ObjUnlock(parent);
  ObjUnlock(object);
}

void MarkSubtree(TNode* node, int32_t value, int32_t orIn) {
  if (!IsNodeLink(node)) return;
  // Post-order without recursion, so a deep tree cannot exhaust the stack; the walk
  // never climbs above the node's own parent.
  TNode* stop = node->parent;
  TNode* n = node;
  for (;;) {
    while (IsNodeLink(n->firstChild)) n = n->firstChild;
    // Marks n, then moves to its next sibling or, after the last one, up to the parent, whose
    // children are then all done. For A with children B and C and a sibling D the order is B, C,
    // A, D.
    for (;;) {
      Mark(n, value, orIn);
      if (IsNodeLink(n->next)) {
        n = n->next;
        break;
      }
      n = n->parent;
      if (n == stop || !IsNodeLink(n)) return;
    }
  }
}

double ObjectRelativeTolerance(double tolerance, TNode* object) {
  double extent = 1.0;
  double scale = 1.0;
  if (object != nullptr && gOps != nullptr && gOps->getBounds != nullptr) {
    double minimum[3] = {0, 0, 0}, maximum[3] = {0, 0, 0};
    gOps->getBounds(object, minimum, maximum);
    double largest = std::max({maximum[0] - minimum[0], maximum[1] - minimum[1], maximum[2] - minimum[2]});
    if (largest > 0.0) extent = largest;
  }
  if (object != nullptr && gOps != nullptr && gOps->getLocalToWorldMatrix != nullptr) {
    Matrix4 m;
    MatIdent(4, m);
    gOps->getLocalToWorldMatrix(object, m);
    double length = VectMag(3, m);
    if (length != 0.0) scale = length;
  }
  double result = tolerance * scale * extent;
  return result > 1.0 ? 1.0 : result;
}

void BlockCopy(void* destination, const void* source, int32_t length) {
  if (destination == nullptr || source == nullptr) return;
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  // The upward order shows when the blocks overlap: copying three bytes of "abcd" one place up
  // gives "aaaa".
  for (int32_t i = 0; i < length; ++i) to[i] = from[i];
}

const ObjectHelperOps* SetObjectHelperOps(const ObjectHelperOps* ops) {
  const ObjectHelperOps* previous = gOps;
  gOps = ops;
  return previous;
}
