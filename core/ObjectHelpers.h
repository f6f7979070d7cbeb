#pragma once
// Small helpers that many subsystems share: the test for a pending error that stops
// an operation, the view-space matrix of an object from its parent's, the marking of
// a subtree's object flags, a tolerance scaled to an object's size, and a byte copy.
//
// The matrices, bounds and flags belong to the geometric objects of the scene model,
// which installs their accessors here when it starts; until then the helpers that
// need them change nothing (and the tolerance is not scaled).

#include <cstdint>

class TNode;

// 1 when an error of class 1 (memory), 11 (model) or 14 is pending, else 0.
int32_t ErrorPending();

// The object's view-space matrix becomes its local matrix times its parent's
// view-space matrix, and its inverse is stored with it (the identity for a singular
// matrix). Nothing for an object without a parent.
void UpdateObjectTransform(TNode* object);

// For the node, every following sibling and all their descendants, children before
// parents: objFlags becomes value, or (orIn non-zero) objFlags |= value.
void MarkSubtree(TNode* node, int32_t value, int32_t orIn);

// tolerance x s x e, at most 1: e the largest extent of the object's bounding box
// (1 when it is not positive), s the length of the first row of its local-to-world
// matrix (1 when 0).
double ObjectRelativeTolerance(double tolerance, TNode* object);

// Copies length bytes one by one from the first upward; nothing when length is not
// positive.
void BlockCopy(void* destination, const void* source, int32_t length);

// What the helpers ask of a geometric object. Matrices are 4x4, row by row.
struct ObjectHelperOps {
  void (*getLocalMatrix)(TNode* object, double* matrix);
  void (*getViewSpaceMatrix)(TNode* object, double* matrix);
  void (*setViewSpaceMatrix)(TNode* object, const double* matrix);
  void (*setViewSpaceInverse)(TNode* object, const double* matrix);
  void (*getLocalToWorldMatrix)(TNode* object, double* matrix);
  // The bounding box: three minima and three maxima.
  void (*getBounds)(TNode* object, double* minimum, double* maximum);
  // The node's object flags; null for a node that has none.
  int32_t* (*objFlags)(TNode* node);
};
// Answers the table it replaces; null removes it.
const ObjectHelperOps* SetObjectHelperOps(const ObjectHelperOps* ops);
