/*
 * Passes editing queries to the installed table, answering 0 where an entry is missing, and works
 * out which parts of a transform changed. Both what-record functions split their matrices through
 * the same helper, so they share one axis order.
 */
#include "model/services/EditHooks.h"

#include <cmath>

#include "model/editing/CGSelect.h"
#include "platform/korvath/Rotation.h"

namespace {

const EditHookOps* gOps = nullptr;
const uint8_t kOrder[3] = {0, 1, 2};

void Split(const double* m, double* angles, double* translation, double* scale) {
  MatDecompose(m, kOrder, angles, translation, scale);
}

}  // namespace

const EditHookOps* SetEditHookOps(const EditHookOps* ops) {
  const EditHookOps* previous = gOps;
  gOps = ops;
  return previous;
}
const EditHookOps* GetEditHookOps() { return gOps; }

int32_t EditOptionKeyDown() { return gOps != nullptr && gOps->optionKeyDown != nullptr ? gOps->optionKeyDown() : 0; }
int32_t EditIsAutoKeying() { return gOps != nullptr && gOps->isAutoKeying != nullptr ? gOps->isAutoKeying() : 0; }
int32_t EditAnimateVisibility() {
  return gOps != nullptr && gOps->animateVisibility != nullptr ? gOps->animateVisibility() : 0;
}

// Compares the two decompositions part by part. A move of 2 along y alone gives what = {1, 0, 1,
// 0, 0, 0}.
void AutoKeyWhatFromChange(const double* before, const double* after, int32_t* what) {
  double a0[3], t0[3], s0[3], a1[3], t1[3], s1[3];
  Split(before, a0, t0, s0);
  Split(after, a1, t1, s1);
  what[0] = RealsEqual(3, t0, t1) ? 0 : 1;
  for (int k = 0; k < 3; ++k) what[1 + k] = RealsEqual(1, t0 + k, t1 + k) ? 0 : 1;
  what[4] = RealsEqual(3, a0, a1) ? 0 : 1;
  what[5] = RealsEqual(3, s0, s1) ? 0 : 1;
}

// The change matrix is measured against the identity, so no second matrix is needed.
void AutoKeyWhatFromDelta(const double* change, int32_t* what) {
  double a[3], t[3], s[3];
  Split(change, a, t, s);
  what[0] = (t[0] != 0.0 || t[1] != 0.0 || t[2] != 0.0) ? 1 : 0;
  for (int k = 0; k < 3; ++k) what[1 + k] = t[k] != 0.0 ? 1 : 0;
  what[4] = (a[0] != 0.0 || a[1] != 0.0 || a[2] != 0.0) ? 1 : 0;
  // Unchanged scale is 1, not 0, unlike the angles and the translation; an identity change
  // therefore leaves all six flags 0.
  what[5] = (s[0] != 1.0 || s[1] != 1.0 || s[2] != 1.0) ? 1 : 0;
}
